#include "Expressions/fmxQXReportSampleFieldObjects.h"

#include <cmath>
#include <memory>

#include "Expressions/fmxQXReportTypes.h"
#include "Expressions/fmxQXReportValueFormat.h"
#include "Graphics/Bitmap.h"
#include "Graphics/Picture.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXUtils.h"
#include "Rtl/Streams.h"
#include "Rtl/SysUtils.h"
#include "Visualizers/fmxQXReportShapes.h"

namespace qx {

namespace {

const char16_t* const kUnits[] = {u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine"};
const char16_t* const kTeens[] = {u"ten",     u"eleven",  u"twelve",    u"thirteen", u"fourteen",
                                  u"fifteen", u"sixteen", u"seventeen", u"eighteen", u"nineteen"};
const char16_t* const kTens[] = {u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy", u"eighty", u"ninety"};

String TrimWords(String S) {
  S = Trim(S);
  if (!S.empty() && S.back() == u',') S.pop_back();
  return S;
}

// The words of a magnitude (no sign); the empty text for 0.
String MagnitudeWords(std::uint64_t N) {
  struct TGroup {
    std::uint64_t Size;
    const char16_t* Word;
  };
  static const TGroup kGroups[] = {
      {1000000000ull, u" billion, "}, {1000000ull, u" million, "}, {1000ull, u" thousand, "}};
  String R;
  bool Grouped = false;
  for (const TGroup& G : kGroups)
    if (N >= G.Size) {
      R += MagnitudeWords(N / G.Size) + G.Word;
      N %= G.Size;
      Grouped = true;
    }
  if (N >= 100) {
    R += MagnitudeWords(N / 100) + u" hundred";
    N %= 100;
    Grouped = true;
  }
  if (N > 0 && Grouped) R = TrimWords(R) + u" and ";
  if (N >= 20) {
    R += String(kTens[N / 10 - 2]) + u" ";
    N %= 10;
  }
  if (N >= 10) R += kTeens[N - 10];
  else if (N >= 1) R += kUnits[N - 1];
  return TrimWords(R);
}

std::unique_ptr<TQXReportCustomFieldObject>* Objects() {
  static std::unique_ptr<TQXReportCustomFieldObject> Items[5];
  return Items;
}
const char16_t* const kWords[5] = {u"num2words", u"length", u"star", u"uppercase", u"imageinfo"};

}  // namespace

String NumberToEnglishWords(std::int64_t N) {
  const std::uint64_t Magnitude = N < 0 ? 0 - static_cast<std::uint64_t>(N) : static_cast<std::uint64_t>(N);
  String Words = MagnitudeWords(Magnitude);
  if (Words.empty()) return u"zero";
  return N < 0 ? u"minus " + Words : Words;
}

// --- num2words ---------------------------------------------------------------------------------

TQXReportFieldType TQXReportNumberToWordsFieldObject::GetFieldType(const String&, TQXReportFieldType InputFieldType,
                                                                   bool) {
  return InputFieldType == qxrftInteger || InputFieldType == qxrftFloat ? qxrftText : qxrftUnknown;
}

bool TQXReportNumberToWordsFieldObject::GetValue(const String&, String&, Variant& Value, std::unique_ptr<TStream>&,
                                                 int&, void*&, bool) {
  if (Value.IsOrdinal()) {
    Value = NumberToEnglishWords(Value.OrdinalValue());
    return true;
  }
  if (!Value.IsDouble()) return false;
  const double X = Value.DoubleValue();
  // Beyond 2^63 the integer part has no 64-bit value.
  if (!std::isfinite(X) || std::fabs(X) >= 9223372036854775808.0) return false;
  std::int64_t Whole = static_cast<std::int64_t>(std::trunc(X));
  double Hundredths = std::nearbyint((std::fabs(X) - std::fabs(std::trunc(X))) * 100);
  if (Hundredths >= 100) {
    // 3.999 is four, not three point one hundred.
    Hundredths = 0;
    if (X < 0 ? Whole == INT64_MIN : Whole == INT64_MAX) return false;
    Whole += X < 0 ? -1 : 1;
  }
  String Words = NumberToEnglishWords(Whole);
  if (X < 0 && Whole == 0) Words = u"minus " + Words;
  const auto F = static_cast<std::int64_t>(Hundredths);
  if (F > 0) Words += (F < 10 ? u" point zero " : u" point ") + NumberToEnglishWords(F);
  Value = Words;
  return true;
}

// --- length and uppercase ------------------------------------------------------------------------

TQXReportFieldType TQXReportTextLengthFieldObject::GetFieldType(const String&, TQXReportFieldType InputFieldType,
                                                                bool) {
  return InputFieldType == qxrftText ? qxrftInteger : qxrftUnknown;
}

bool TQXReportTextLengthFieldObject::GetValue(const String&, String&, Variant& Value, std::unique_ptr<TStream>&, int&,
                                              void*&, bool) {
  const std::size_t Length = VarIsClearOrNull(Value) ? 0 : VarToUStr(Value).size();
  Value = static_cast<std::int32_t>(std::min<std::size_t>(Length, INT32_MAX));
  return true;
}

TQXReportFieldType TQXReportUpperCaseFieldObject::GetFieldType(const String&, TQXReportFieldType InputFieldType,
                                                               bool) {
  return InputFieldType == qxrftText ? qxrftText : qxrftUnknown;
}

bool TQXReportUpperCaseFieldObject::GetValue(const String&, String&, Variant& Value, std::unique_ptr<TStream>&, int&,
                                             void*&, bool) {
  Value = AnsiUpperCase(VarIsClearOrNull(Value) ? String() : VarToUStr(Value));
  return true;
}

// --- star ----------------------------------------------------------------------------------------

bool ParseStarOptions(const String& Format, TQXReportStarOptions& Options) {
  Options = TQXReportStarOptions();
  String Text = AnsiLowerCase(Format);
  bool Ok = true;
  while (!Trim(Text).empty()) {
    String Item;
    ExtractNextItem(Text, Item);
    if (Item.empty()) continue;
    const std::size_t Eq = Item.find(u'=');
    if (Eq == String::npos) {
      Ok = false;
      continue;
    }
    const String Word = Item.substr(0, Eq), Val = Item.substr(Eq + 1);
    std::int32_t N = 0;
    if (Word == u"size" || Word == u"middlepercent" || Word == u"rotation") {
      if (!TryStrToInt(Val, N)) {
        Ok = false;
        continue;
      }
      if (Word == u"size") {
        if (N < 1 || N > QXReportMaxStarSize) return false;
        Options.Size = N;
      } else if (Word == u"middlepercent") {
        if (N < 1 || N > 99) return false;
        Options.MiddlePercent = N;
      } else {
        Options.RotationAngle = N;
      }
    } else if (Word == u"color" || Word == u"linecolor") {
      TAlphaColor C = 0;
      if (!StringToColor(Val, C)) return false;
      (Word == u"color" ? Options.Color : Options.LineColor) = C;
    } else if (Word == u"gradient") {
      Options.Gradient = Val != u"0";
    } else {
      Ok = false;
    }
  }
  return Ok;
}

TQXReportFieldType TQXReportStarFieldObject::GetFieldType(const String&, TQXReportFieldType InputFieldType,
                                                          bool AllowBlobs) {
  if (InputFieldType != qxrftInteger) return qxrftUnknown;
  // The bitmap is stored as PNG, the one format that keeps its transparency everywhere (a
  // bitmap file of a fully transparent star reads back black in common decoders).
  return AllowBlobs ? qxrftPng : qxrftInteger;
}

bool TQXReportStarFieldObject::GetValue(const String&, String& FormatStr, Variant& Value,
                                        std::unique_ptr<TStream>& Stream, int&, void*&, bool AllowBlobs) {
  if (!AllowBlobs) return true;
  TQXReportStarOptions O;
  const bool Parsed = ParseStarOptions(FormatStr, O);
  FormatStr.clear();
  if (!Parsed) return false;
  const TQXGraphicHandler& Handler = QXGraphicHandler();
  std::unique_ptr<TBitmap> Bitmap = Handler.CreateBitmap(O.Size, O.Size, true);
  const std::int64_t N = std::min<std::int64_t>(Value.IsOrdinal() ? Value.OrdinalValue() : Value.ToInt64(), 50);
  if (N > 2) {
    TAlphaColor Line = O.LineColor;
    if (Line == 0) Line = O.Color == 0 ? 0xFF000000 : (O.Gradient ? O.Color : QX_ChangeColorLuminance(O.Color, 0.5));
    const auto GI = QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
    TQXCanvasScope Scope(*GI, &Handler.GetBitmapCanvas(*Bitmap), false);
    TQXFMXCanvas* C = Scope.Get();
    GI->SetPen(C, Line, 1, psSolid);
    GI->SetBrush(C, O.Color, 255);
    const auto S = static_cast<float>(O.Size);
    if (O.Gradient)
      GI->SetGradientBrush(C, QX_ChangeColorLuminance(O.Color, 2.0), TRectF(0, 0, S, S), O.Color, true, 255, 255);
    DrawShape(*GI, C, qxrshStar, TRectF(1, 1, S - 1, S - 1), O.MiddlePercent, static_cast<int>(N), O.RotationAngle);
  }
  auto Out = std::make_unique<TMemoryStream>();
  Bitmap->SaveToPNGStream(*Out);
  Out->SetPosition(0);
  Stream = std::move(Out);
  return true;
}

// --- imageinfo -------------------------------------------------------------------------------------

TQXReportFieldType TQXReportImageInfoFieldObject::GetFieldType(const String&, TQXReportFieldType InputFieldType,
                                                               bool) {
  return InputFieldType == qxrftBlob || (InputFieldType >= qxrftGraphic && InputFieldType <= qxrftMetafile)
             ? qxrftText
             : qxrftUnknown;
}

bool TQXReportImageInfoFieldObject::GetValue(const String&, String&, Variant& Value,
                                             std::unique_ptr<TStream>& Stream, int&, void*&, bool) {
  if (!Stream) return false;
  Stream->SetPosition(0);
  const std::unique_ptr<TQXGraphicFM> Picture = QXGraphicHandler().CreateGraphicFromStream(*Stream);
  Stream->SetPosition(0);
  if (Picture && !Picture->IsEmpty())
    Value = u"[Image " + IntToStr(Picture->GetWidth()) + u"\u00D7" + IntToStr(Picture->GetHeight()) + u"]";
  else
    Value = String(u"[Not an image]");
  return true;
}

// --- start-up ------------------------------------------------------------------------------------

void QXInit_fmxQXReportSampleFieldObjects() {
  auto* Items = Objects();
  Items[0] = std::make_unique<TQXReportNumberToWordsFieldObject>();
  Items[1] = std::make_unique<TQXReportTextLengthFieldObject>();
  Items[2] = std::make_unique<TQXReportStarFieldObject>();
  Items[3] = std::make_unique<TQXReportUpperCaseFieldObject>();
  Items[4] = std::make_unique<TQXReportImageInfoFieldObject>();
  for (int i = 0; i < 5; ++i) QXReportPluginManager()->RegisterFieldObject(kWords[i], Items[i].get());
}

void QXFinal_fmxQXReportSampleFieldObjects() {
  auto* Items = Objects();
  for (int i = 4; i >= 0; --i) {
    if (Items[i]) QXReportPluginManager()->UnRegisterFieldObject(kWords[i], Items[i].get());
    Items[i].reset();
  }
}

}  // namespace qx
