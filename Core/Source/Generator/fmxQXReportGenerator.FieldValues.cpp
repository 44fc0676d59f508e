// Field values: the type check between a value's kind and the kind a type word asks for,
// conversion by source kind, formatting with colours, and insertion as text, picture or
// document at the field's place (a text item or a string). .Fields.cpp has parsed the field.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Expressions/fmxQXReportValueFormat.h"
#include "Generator/fmxQXReportFieldInsert.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Rtl/DateUtils.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/MaskUtils.h"
#include "Rtl/SysUtils.h"

namespace qx {

// --- the target ------------------------------------------------------------------------------

void TQXFieldTarget::InsertText(const String& Text, bool MultiLine, TAlphaColor Color) {
  if (Text.empty()) return;
  TQXReportDataProvider* provider = Generator.GetDataProvider();
  // Both branches are lvalues, so an unquoted value is not copied.
  const bool quote = IsDataValue && LiteralQuote && provider;
  String quoted;
  if (quote) quoted = provider->QuoteLiteralValue(Text, LiteralQuote);
  const String& text = quote ? quoted : Text;
  if (Capture && IsDataValue) {
    ++Capture->Count;
    Capture->Text = Text;
    Capture->Length = text.size();
  }
  if (IsString()) {
    const int at = std::clamp(Offset, 1, static_cast<int>(S.size()) + 1);
    Insert(text, S, at);
    Offset = at + static_cast<int>(text.size());
    return;
  }
  // A value of one line, in the text item's own colours, goes into that item in place: what
  // the general routines below end up doing for it, without finding the item again.
  TQXTextItemInfo* item = nullptr;
  if (ItemNo >= 0 && ItemNo < Data->ItemCount()) {
    TCustomQXItemInfo* it = Data->GetItem(ItemNo);
    if (it->IsText()) item = it->AsText();
  }
  if (item && MultiLine) {
    StringView t(text);
    if (t.front() == 0xFEFF) t.remove_prefix(1);
    if (t.empty()) return;
    const bool oneLine =
        std::none_of(t.begin(), t.end(), [](Char c) { return c <= u'\r' && (c == u'\r' || c == u'\n' || c == u'\t'); });
    if (oneLine) {
      item->InsertText(Offset, t);
      const int len = static_cast<int>(item->GetText().size());
      Offset = std::min(std::max(Offset, 1), len + 1 - static_cast<int>(t.size())) + static_cast<int>(t.size());
      return;
    }
  } else if (item && Color == 0 && Data->GetStyle().TextStyles.Count() > 0) {
    item->InsertText(Offset, text);
    Offset = std::max(Offset, 1) + static_cast<int>(text.size());
    return;
  }
  if (MultiLine) {
    InsertMultilineText(Data, ItemNo, Offset, text);
  } else {
    InsertSingleLineText(Data, ItemNo, Offset, text, Color, 0);
  }
}

void TQXFieldTarget::InsertError(int TextIndex, const String& Name) {
  Generator.InsertErrorMsg(Data, ItemNo, Offset, Generator.GetErrorText(Generator.GenerationTexts().GetText(TextIndex), Name),
                           S);
}

bool TQXFieldTarget::Report(TQXReportGeneratorError Code, const String& RelatedText) {
  return Generator.ShowError(Code, Session, RelatedText);
}

// --- the type check --------------------------------------------------------------------------

namespace {
bool IsDateKind(TQXReportFieldType T) { return T >= qxrftDateTime && T <= qxrftTime; }
bool IsCountKind(TQXReportFieldType T) { return T >= qxrftMinutes && T <= qxrftMilliseconds; }
bool IsStreamKind(TQXReportFieldType T) { return T >= qxrftBlob && T <= qxrftMetafile; }
bool IsMemoKind(TQXReportFieldType T) { return T >= qxrftBlob && T <= qxrftUnicodeMemo; }
bool IsDocumentKind(TQXReportFieldType T) { return T >= qxrftDocument && T <= qxrftMarkdown; }
bool IsPictureKind(TQXReportFieldType T) { return T >= qxrftGraphic && T <= qxrftMetafile; }
}  // namespace

bool TCustomQXReportGenerator::AdjustFieldTypes(TQXReportFieldType& SourceType, TQXReportFieldType& RequestedType,
                                                bool) {
  if (RequestedType == qxrftUnknown) {
    RequestedType = SourceType;
    return true;
  }
  if (RequestedType == qxrftText) {
    SourceType = qxrftText;
    return true;
  }
  if (RequestedType == SourceType) return true;
  const TQXReportFieldType R = RequestedType;
  bool accepted = false;
  switch (SourceType) {
    case qxrftUnknown:
    case qxrftBoolean: accepted = true; break;
    case qxrftText:
      accepted = R == qxrftInteger || R == qxrftFloat || R == qxrftBoolean || IsDateKind(R) || IsCountKind(R);
      break;
    case qxrftInteger: accepted = R == qxrftFloat || R == qxrftBoolean || IsCountKind(R); break;
    case qxrftFloat: accepted = R == qxrftInteger || R == qxrftBoolean; break;
    default:
      if (IsDateKind(SourceType)) {
        accepted = IsDateKind(R);
        if (accepted) SourceType = R;
      } else if (IsCountKind(SourceType)) {
        accepted = true;
      } else if (IsStreamKind(SourceType)) {
        accepted = IsStreamKind(R);
        if (accepted) SourceType = R;
      }
  }
  if (accepted) return true;
  RequestedType = SourceType;
  return false;
}

namespace {
/// CanBeConvertedToText for a field whose kind the caller has asked for already.
bool TextReadable(TQXReportQueryProcessor* QueryProcessor, TQXReportFieldHandle Field, TQXReportFieldType type) {
  if (type >= qxrftBitmap && type <= qxrftMetafile) return false;
  if (type != qxrftBlob) return true;
  std::unique_ptr<TStream> stream = QueryProcessor->GetAsStream(Field);
  if (!stream) return true;
  std::uint8_t head[16] = {};
  stream->SetPosition(0);
  const std::int64_t n = stream->Read(head, sizeof head);
  return DetectGraphicKind(head, static_cast<std::size_t>(std::max<std::int64_t>(n, 0))) == gkUnknown;
}
}  // namespace

bool TCustomQXReportGenerator::CanBeConvertedToText(TQXReportQueryProcessor* QueryProcessor,
                                                    TQXReportFieldHandle Field) {
  return TextReadable(QueryProcessor, Field, QueryProcessor->GetFieldType(Field));
}

// --- formatting and inserting by requested type ---------------------------------------------

namespace {

const String& GenText(const TQXFieldTarget& T, int Index) { return T.Generator.GenerationTexts().GetText(Index); }

/// "Report 14": a conversion the table lacks.
bool ReportNoConversion(TQXFieldTarget& T, const String& RelatedText) {
  return T.Report(qxrgeInvalidTypeCast, RelatedText);
}

bool InsertTextValue(TQXFieldTarget& T, const String& Format, const String& Text, bool SingleLine) {
  if (Format.empty())
    T.InsertText(Text, !SingleLine, 0);  // as it is, not through a copy
  else
    T.InsertText(FormatMaskText(Format, Text), !SingleLine, 0);
  return true;
}

bool InsertIntValue(TQXFieldTarget& T, const String& RelatedText, const String& Format, std::int64_t Value) {
  TAlphaColor pos = 0, neg = 0, zero = 0;
  TQXReportIntValueFormat style = qxrivfDecimal;
  std::int32_t digits = 1;
  bool useFormat = !Format.empty();
  if (useFormat && !ProcessIntFormatString(Format, pos, neg, zero, style, digits)) {
    if (!T.Report(qxrgeInvalidFormatString, RelatedText)) return false;
    useFormat = false;
    pos = neg = zero = 0;
  }
  const TAlphaColor color = Value < 0 ? neg : Value > 0 ? pos : zero;
  T.InsertText(useFormat ? GetIntString(style, digits, Value) : IntToStr(Value), false, color);
  return true;
}

/// A float format taken apart: the pattern for FormatFloat, the colours and the separators.
struct TFloatFormat {
  bool Parsed = false;
  String Format;  // with the global separators below, what it was parsed from
  Char GlobalThousand = 0, GlobalDecimal = 0;
  String Pattern;
  TAlphaColor Pos = 0, Neg = 0, Zero = 0;
  Char Thousand = 0, Decimal = 0;
  bool Valid = false;
};

/// The parse of Format under the global separators. A report repeats a few formats for every
/// record, so the last few parses of the thread are kept and handed out again for the same
/// format; the result is valid until the next call.
const TFloatFormat& ParseFloatFormat(const String& Format, const TFormatSettings& Global) {
  thread_local std::array<TFloatFormat, 4> kept;
  thread_local std::size_t next = 0;  // the one to replace: the oldest
  thread_local std::size_t last = 0;  // the one found last: a column repeats its format
  auto same = [&](const TFloatFormat& f) {
    return f.Parsed && f.GlobalThousand == Global.ThousandSeparator && f.GlobalDecimal == Global.DecimalSeparator &&
           f.Format.size() == Format.size() &&
           std::memcmp(f.Format.data(), Format.data(), Format.size() * sizeof(Char)) == 0;
  };
  if (same(kept[last])) return kept[last];
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (same(kept[i])) {
      last = i;
      return kept[i];
    }
  last = next;
  TFloatFormat& f = kept[next];
  next = (next + 1) % kept.size();
  f.Parsed = false;  // until it is whole again
  f.Format = Format;
  f.GlobalThousand = f.Thousand = Global.ThousandSeparator;
  f.GlobalDecimal = f.Decimal = Global.DecimalSeparator;
  f.Pattern = Format;
  f.Valid = ProcessFloatFormatString(f.Pattern, f.Pos, f.Neg, f.Zero, f.Thousand, f.Decimal);
  f.Parsed = true;
  return f;
}

/// The thread's text for a formatted value, which keeps its room from field to field, so that
/// a value longer than a short string is not allocated each time. A value formatted while
/// another is being inserted (by a handler the insertion calls) gets a text of its own.
class TFormattedText {
 public:
  TFormattedText() : FText(Busy() ? FOwn : Shared()) {
    if (&FText != &FOwn) Busy() = true;
  }
  ~TFormattedText() {
    if (&FText != &FOwn) Busy() = false;
  }
  TFormattedText(const TFormattedText&) = delete;
  TFormattedText& operator=(const TFormattedText&) = delete;
  String& Text() { return FText; }

 private:
  static String& Shared() {
    thread_local String text;
    return text;
  }
  static bool& Busy() {
    thread_local bool busy = false;
    return busy;
  }
  String FOwn;  // before FText: bound to it when the thread's text is taken
  String& FText;
};

bool InsertFloatValue(TQXFieldTarget& T, const String& RelatedText, const String& Format, double Value) {
  const TFormatSettings& global = FormatSettings();
  const TFloatFormat* parsed = Format.empty() ? nullptr : &ParseFloatFormat(Format, global);
  // The report may run a handler that parses formats itself: parsed is not read after it.
  const bool useFormat = parsed && parsed->Valid;
  if (parsed && !useFormat && !T.Report(qxrgeInvalidFormatString, RelatedText)) return false;
  const TAlphaColor pos = useFormat ? parsed->Pos : 0, neg = useFormat ? parsed->Neg : 0,
                    zero = useFormat ? parsed->Zero : 0;
  const Char thousand = useFormat ? parsed->Thousand : global.ThousandSeparator;
  const Char decimal = useFormat ? parsed->Decimal : global.DecimalSeparator;
  // A copy of the settings (dozens of texts) only for a format that names its own separators;
  // held by pointer, so that the common case sets up no room for one.
  std::unique_ptr<TFormatSettings> own;
  if (thousand != global.ThousandSeparator || decimal != global.DecimalSeparator) {
    own = std::make_unique<TFormatSettings>(global);
    own->ThousandSeparator = thousand;
    own->DecimalSeparator = decimal;
  }
  const TFormatSettings& settings = own ? *own : global;
  const TAlphaColor color = Value < -1e-8 ? neg : Value > 1e-8 ? pos : zero;
  TFormattedText formatted;
  String& text = formatted.Text();
  try {
    if (useFormat) FormatFloatInto(text, parsed->Pattern, Value, settings);
    else text = FloatToStr(Value, settings);
  } catch (const Exception&) {
    text = FloatToStr(Value, settings);
    if (!T.Report(qxrgeInvalidFormatString, RelatedText)) return false;
  }
  T.InsertText(text, false, color);
  return true;
}

bool InsertBooleanValue(TQXFieldTarget& T, const String& RelatedText, const String& Format, bool Value) {
  TAlphaColor trueColor = 0, falseColor = 0;
  String trueText = GenText(T, qxrgtiTrue), falseText = GenText(T, qxrgtiFalse);
  if (!Format.empty() &&
      !ProcessBooleanFormatString(Format, GenText(T, qxrgtiTrue), GenText(T, qxrgtiFalse), trueColor, falseColor,
                                  trueText, falseText)) {
    if (!T.Report(qxrgeInvalidFormatString, RelatedText)) return false;
  }
  T.InsertText(Value ? trueText : falseText, false, Value ? trueColor : falseColor);
  return true;
}

bool InsertDateTimeValue(TQXFieldTarget& T, const String& Format, TQXReportFieldType Kind, TDateTime Value) {
  TFormattedText formatted;
  String& text = formatted.Text();
  if (!Format.empty()) {
    if (Kind == qxrftDate) {
      Value = DateOf(Value);  // numerically: a text round trip would move two-digit years
    } else if (Kind == qxrftTime || IsCountKind(Kind)) {
      // Only what the long time format shows survives, as the platform's time text does.
      TDateTime t;
      Value = TryStrToTime(TimeToStr(TimeOf(Value)), t) ? t : TimeOf(Value);
    }
    FormatDateTimeInto(text, Format, Value, FormatSettings());
  } else if (Kind == qxrftDate) {
    text = DateToStr(Value);
  } else if (Kind == qxrftTime || IsCountKind(Kind)) {
    text = TimeToStr(Value);
  } else {
    text = DateTimeToStr(Value);
  }
  T.InsertText(text, true, 0);
  return true;
}

/// A count of minutes, seconds or milliseconds as a time of day; False for a negative count
/// or one of a whole day or more.
bool CountToTime(TDateTime& Time, std::int64_t Count, TQXReportFieldType Kind) {
  if (Count < 0) return false;
  const std::int64_t perDay = Kind == qxrftMinutes ? 1440 : Kind == qxrftSeconds ? 86400 : 86400000;
  if (Count >= perDay) return false;
  std::int64_t ms = Kind == qxrftMinutes ? Count * 60000 : Kind == qxrftSeconds ? Count * 1000 : Count;
  const int msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  const int sec = static_cast<int>(ms % 60);
  ms /= 60;
  const int min = static_cast<int>(ms % 60);
  const int hour = static_cast<int>(ms / 60);
  Time = EncodeTime(hour, min, sec, msec);
  return true;
}

// --- conversion by source kind ---------------------------------------------------------------

bool InsertTextAsType(TQXFieldTarget& T, const String& RelatedText, const String& Format,
                      TQXReportFieldType Requested, const String& Text) {
  auto unreadable = [&]() {
    // The raw text goes in as it is: a number format is no edit mask.
    T.InsertText(Text, true, 0);
    return T.Report(qxrgeFieldInvalidValue, u"{" + RelatedText + u"}:" + Text);
  };
  switch (Requested) {
    case qxrftText: return InsertTextValue(T, Format, Text, false);
    case qxrftInteger: {
      std::int32_t v;
      if (!TryStrToInt(Text, v)) return unreadable();
      return InsertIntValue(T, RelatedText, Format, v);
    }
    case qxrftFloat: {
      Variant v = Text;
      if (!VarToNumber(v, false)) return unreadable();
      const double d = v.IsDouble() ? v.DoubleValue() : static_cast<double>(v.OrdinalValue());
      return InsertFloatValue(T, RelatedText, Format, d);
    }
    case qxrftBoolean: {
      bool b;
      if (!QXReportEvaluateString(Text, b, GenText(T, qxrgtiTrue), GenText(T, qxrgtiFalse))) return unreadable();
      return InsertBooleanValue(T, RelatedText, Format, b);
    }
    default: return ReportNoConversion(T, RelatedText);
  }
}

bool InsertIntAsType(TQXFieldTarget& T, const String& RelatedText, const String& Format,
                     TQXReportFieldType Requested, std::int64_t Value) {
  switch (Requested) {
    case qxrftText: return InsertTextValue(T, Format, IntToStr(Value), true);
    case qxrftInteger: return InsertIntValue(T, RelatedText, Format, Value);
    case qxrftFloat: return InsertFloatValue(T, RelatedText, Format, static_cast<double>(Value));
    case qxrftBoolean: return InsertBooleanValue(T, RelatedText, Format, Value != 0);
    case qxrftMinutes:
    case qxrftSeconds:
    case qxrftMilliseconds: {
      TDateTime time;
      if (!CountToTime(time, Value, Requested)) return T.Report(qxrgeFieldInvalidValue, RelatedText);
      return InsertDateTimeValue(T, Format, Requested, time);
    }
    default: return ReportNoConversion(T, RelatedText);
  }
}

bool InsertFloatAsType(TQXFieldTarget& T, const String& RelatedText, const String& Format,
                       TQXReportFieldType Requested, double Value) {
  switch (Requested) {
    case qxrftText: return InsertTextValue(T, Format, FloatToStr(Value), true);
    case qxrftInteger: {
      std::int64_t v;
      // Not finite or beyond 64 bits: there is no integer to show.
      if (!TryRound(Value, v)) return ReportNoConversion(T, RelatedText);
      return InsertIntValue(T, RelatedText, Format, v);
    }
    case qxrftFloat: return InsertFloatValue(T, RelatedText, Format, Value);
    case qxrftBoolean: return InsertBooleanValue(T, RelatedText, Format, std::fabs(Value) > 1e-8);
    default: return ReportNoConversion(T, RelatedText);
  }
}

bool InsertBooleanAsType(TQXFieldTarget& T, const String& RelatedText, const String& Format,
                         TQXReportFieldType Requested, bool Value) {
  switch (Requested) {
    case qxrftText: return InsertTextValue(T, Format, Value ? GenText(T, qxrgtiTrue) : GenText(T, qxrgtiFalse), true);
    case qxrftInteger: return InsertIntValue(T, RelatedText, Format, Value ? 1 : 0);
    case qxrftFloat: return InsertFloatValue(T, RelatedText, Format, Value ? 1.0 : 0.0);
    case qxrftBoolean: return InsertBooleanValue(T, RelatedText, Format, Value);
    default: return ReportNoConversion(T, RelatedText);
  }
}

bool InsertDateTimeAsType(TQXFieldTarget& T, const String& Format, TQXReportFieldType Requested, TDateTime Value) {
  return InsertDateTimeValue(T, Format, Requested, Value);
}

/// A variant given to the conversion routine of the requested type (field objects).
bool InsertVariantByRequested(TQXFieldTarget& T, const String& RelatedText, const String& Format,
                              TQXReportFieldType Requested, const Variant& Value) {
  switch (Requested) {
    case qxrftText: return InsertTextAsType(T, RelatedText, Format, Requested, VarToUStr(Value));
    case qxrftInteger: return InsertIntAsType(T, RelatedText, Format, Requested, Value.ToInt64());
    case qxrftFloat: return InsertFloatAsType(T, RelatedText, Format, Requested, Value.ToDouble());
    case qxrftBoolean: return InsertBooleanAsType(T, RelatedText, Format, Requested, Value.ToBoolean());
    default: return InsertDateTimeAsType(T, Format, Requested, Value.ToDateTime());
  }
}

/// A stream as picture and/or document by Kind. A stream that gives neither shows the
/// invalid-value error; an invalid picture or document format is reported afterwards.
bool InsertStreamValue(TQXFieldTarget& T, const String& FieldText, const String& FieldName, TQXReportFieldType Kind,
                       TStream& Stream, const String& Format, TQXReportCustomFieldObject* FieldObject,
                       void* CustomData) {
  bool formatValid = true, done = false;
  auto asPicture = [&] {
    done = InsertGraphic(T.Data, T.ItemNo, T.Offset, Stream, Kind, Format, FieldObject, CustomData, formatValid);
  };
  auto asDocument = [&] {
    if (!T.Session || !T.Session->ReportHelper()) return;
    T.Session->ResetTempStyles();
    done = InsertDocument(T.Data, *T.Session->ReportHelper(), T.ItemNo, T.Offset, Stream, Kind, Format, formatValid);
  };
  if (IsMemoKind(Kind)) {
    asPicture();
    if (!done) asDocument();
  } else if (IsDocumentKind(Kind)) {
    asDocument();
  } else if (IsPictureKind(Kind)) {
    asPicture();
  }
  if (!done) {
    T.InsertError(qxrgtiInvalidFieldValue, FieldName);
    return T.Report(qxrgeFieldInvalidValue, FieldName);
  }
  if (!formatValid) return T.Report(qxrgeInvalidFormatString, FieldText);
  return true;
}

/// The value path of a field object. FieldData, the field's own data when it has any, is
/// what the object finds in its stream (at position 0); a stream that the object makes
/// replaces it for the insertion. Both are freed here.
bool InsertFieldObjectValue(TQXFieldTarget& T, TQXReportCustomFieldObject* FieldObject, const String& FieldName,
                            const String& TypeWord, TQXReportFieldType Requested, std::unique_ptr<TStream> FieldData,
                            const Variant& Value, const String& FieldText, const String& Format) {
  String format = Format;
  Variant value = Value;
  std::unique_ptr<TStream> made = std::move(FieldData);
  int styleNo = 0;
  void* customData = nullptr;
  const bool ok = FieldObject->GetValue(TypeWord, format, value, made, styleNo, customData, !T.IsString());
  struct TRelease {
    TQXReportCustomFieldObject* Obj;
    void*& Data;
    ~TRelease() {
      if (Data) Obj->FreeCustomData(Data);
    }
  } release{FieldObject, customData};
  TStream* stream = made.get();
  if (!ok || (IsStreamKind(Requested) && !stream)) {
    T.InsertError(qxrgtiTypeOrFormatError, TypeWord);
    return T.Report(qxrgeCustomFieldTypeError, FieldText);
  }
  if (Requested == qxrftUnknown) {
    T.InsertError(qxrgtiUnsupportedFieldType, FieldName);
    return T.Report(qxrgeFieldUnsupportedType, FieldName);
  }
  if (IsStreamKind(Requested)) {
    if (T.IsString()) return true;
    return InsertStreamValue(T, FieldText, FieldName, Requested, *stream, format, FieldObject, customData);
  }
  if (VarIsClearOrNull(value)) return true;
  return InsertVariantByRequested(T, FieldText, format, Requested, value);
}

/// The object's kind for a value; qxrftUnknown refuses it, which is reported: stop shows the
/// type-or-format error with FirstWord (when ShowInline) and ends the field (False,
/// Refused set); continue drops the object.
bool AskFieldObject(TQXFieldTarget& T, TQXReportCustomFieldObject*& FieldObject, const String& TypeWord,
                    TQXReportFieldType Source, TQXReportFieldType& Requested, const String& FieldText,
                    const String& FirstWord, bool ShowInline) {
  Requested = FieldObject->GetFieldType(TypeWord, Source, !T.IsString());
  if (Requested != qxrftUnknown) return true;
  FieldObject = nullptr;
  if (T.Report(qxrgeInvalidTypeCast, FieldText)) return true;
  if (ShowInline) T.InsertError(qxrgtiTypeOrFormatError, FirstWord);
  return false;
}

}  // namespace

// --- the value paths of the field kinds ------------------------------------------------------

bool QXInsertDataFieldValue(TQXFieldTarget& T, const String& FieldText, const String& FirstWord,
                            TQXReportQueryProcessor* QueryProcessor, TQXReportFieldHandle Field,
                            const String& FieldName, const String& TypeWord, TQXReportFieldType RequestedType,
                            TQXReportCustomFieldObject* FieldObject, const String& Format) {
  T.IsDataValue = true;
  try {
    const TQXReportFieldType fieldType = QueryProcessor->GetFieldType(Field);
    TQXReportFieldType source = fieldType;
    TQXReportFieldType requested = RequestedType;
    if (FieldObject) {
      if (!AskFieldObject(T, FieldObject, TypeWord, source, requested, FieldText, FirstWord, true)) return false;
      if (FieldObject) {
        if (T.IsString() && IsStreamKind(requested)) return true;
        if (QueryProcessor->IsFieldEmpty(Field)) return true;
        if (IsStreamKind(source)) {
          std::unique_ptr<TStream> stream = QueryProcessor->GetAsStream(Field);
          if (!stream) return true;
          return InsertFieldObjectValue(T, FieldObject, FieldName, TypeWord, requested, std::move(stream), Variant(),
                                        FieldText, Format);
        }
        return InsertFieldObjectValue(T, FieldObject, FieldName, TypeWord, requested, nullptr,
                                      QueryProcessor->GetAsVariant(Field, true), FieldText, Format);
      }
      requested = qxrftUnknown;  // the refused object is dropped: the value goes in its own kind
    }
    if (T.IsString() && IsStreamKind(source)) source = qxrftText;
    if (!T.Generator.AdjustFieldTypes(source, requested)) {
      if (!T.Report(qxrgeInvalidTypeCast, FieldText)) {
        T.InsertError(qxrgtiTypeOrFormatError, FirstWord);
        return false;
      }
    }
    if (QueryProcessor->IsFieldEmpty(Field)) return true;
    switch (source) {
      case qxrftUnknown:
        T.InsertError(qxrgtiUnsupportedFieldType, FieldName);
        return T.Report(qxrgeFieldUnsupportedType, FieldName);
      case qxrftText: {
        if (!TextReadable(QueryProcessor, Field, fieldType))
          return InsertTextAsType(T, FieldText, Format, requested, String());
        // The text is only read while it goes in: taken where the processor keeps it.
        if (const String* kept = QueryProcessor->PeekAsString(Field))
          return InsertTextAsType(T, FieldText, Format, requested, *kept);
        return InsertTextAsType(T, FieldText, Format, requested, QueryProcessor->GetAsString(Field));
      }
      case qxrftInteger:
        return InsertIntAsType(T, FieldText, Format, requested, QueryProcessor->GetAsInteger(Field));
      case qxrftFloat: return InsertFloatAsType(T, FieldText, Format, requested, QueryProcessor->GetAsFloat(Field));
      case qxrftBoolean:
        return InsertBooleanAsType(T, FieldText, Format, requested, QueryProcessor->GetAsBoolean(Field));
      default:
        if (IsDateKind(source) || IsCountKind(source))
          return InsertDateTimeValue(T, Format, requested, QueryProcessor->GetAsDateTime(Field));
        std::unique_ptr<TStream> stream = QueryProcessor->GetAsStream(Field);
        if (!stream) return true;
        return InsertStreamValue(T, FieldText, FieldName, source, *stream, Format, nullptr, nullptr);
    }
  } catch (const std::exception&) {
    T.IsDataValue = false;
    T.InsertError(qxrgtiInvalidFieldValue, FieldName);
    return T.Report(qxrgeFieldInvalidValue, FieldName);
  }
}

bool QXInsertVariantAsType(TQXFieldTarget& T, TQXReportFieldType SourceType, TQXReportFieldType RequestedType,
                           const String& FieldText, const String& FirstWord, const String& TypeWord,
                           TQXReportCustomFieldObject* FieldObject, bool& Inserted, const Variant& Value,
                           const String& Format) {
  Inserted = true;
  TQXReportFieldType source = SourceType, requested = RequestedType;
  if (FieldObject) {
    if (!AskFieldObject(T, FieldObject, TypeWord, source, requested, FieldText, FirstWord, true)) return false;
    if (FieldObject) {
      if (T.IsString() && IsStreamKind(requested)) return true;
      return InsertFieldObjectValue(T, FieldObject, FirstWord, TypeWord, requested, nullptr, Value, FieldText,
                                    Format);
    }
    requested = qxrftUnknown;
  }
  if (!T.Generator.AdjustFieldTypes(source, requested)) {
    if (!T.Report(qxrgeInvalidTypeCast, FieldText)) {
      T.InsertError(qxrgtiTypeOrFormatError, FirstWord);
      return false;
    }
  }
  if (VarIsClearOrNull(Value)) return true;
  switch (source) {
    case qxrftText: return InsertTextAsType(T, FieldText, Format, requested, VarToUStr(Value));
    case qxrftInteger: return InsertIntAsType(T, FieldText, Format, requested, Value.ToInt64());
    case qxrftFloat: return InsertFloatAsType(T, FieldText, Format, requested, Value.ToDouble());
    case qxrftBoolean: return InsertBooleanAsType(T, FieldText, Format, requested, Value.ToBoolean());
    default:
      if (IsDateKind(source) || IsCountKind(source))
        return InsertDateTimeAsType(T, Format, requested, Value.ToDateTime());
      Inserted = false;
      return true;
  }
}

bool QXInsertVariableValue(TQXFieldTarget& T, const String& FieldText, const String& Name, const String& Text,
                           TObject* Obj, bool AsObject, const String& Format) {
  if (!AsObject) return InsertTextAsType(T, FieldText, Format, qxrftText, Text);
  if (!T.IsString() && dynamic_cast<TQXGraphicFM*>(Obj)) {
    bool formatValid = true;
    InsertObject(T.Data, T.ItemNo, T.Offset, Obj, Format, formatValid);
    return formatValid || T.Report(qxrgeInvalidFormatString, FieldText);
  }
  T.InsertError(qxrgtiInvalidVariableValue, Name);
  return T.Report(qxrgeVariableUnsupportedObject, Name);
}

bool QXInsertAggregateValue(TQXFieldTarget& T, const String& FieldText, const String& FunctionName,
                            const String& TypeWord, TQXReportFieldType SourceType,
                            TQXReportFieldType RequestedType, TQXReportCustomFieldObject* FieldObject,
                            const Variant& Value, const String& Format) {
  (void)SourceType;
  if (FieldObject) {
    if (T.IsString() && IsStreamKind(RequestedType)) return true;
    return InsertFieldObjectValue(T, FieldObject, FunctionName, TypeWord, RequestedType, nullptr, Value, FieldText,
                                  Format);
  }
  if (RequestedType == qxrftText || !Value.IsNumeric())
    return InsertTextAsType(T, FieldText, Format, qxrftText, VarToUStr(Value));
  if (Value.IsOrdinal()) return InsertIntAsType(T, FieldText, Format, RequestedType, Value.OrdinalValue());
  return InsertFloatAsType(T, FieldText, Format, RequestedType, Value.DoubleValue());
}

}  // namespace qx
