// The shape item: properties, storage, sizing, painting and exports.
#include "Visualizers/fmxQXReportShapeItem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Quillon/QXData.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXUtils.h"
#include "Quillon/QXWriterContext.h"

namespace qx {

namespace {

// Implements a document item that draws one shape, stores itself as named lines and exports itself
// as a picture. Lengths stay in style units until Px turns them into pixels for a given
// resolution. Paint, PaintAt, Print and GetBitmap each work out a rectangle and meet in DoPaint,
// which draws background and shape; Paint and Print have PaintBorder draw the frame first. The
// HTML, RTF and OOXML writers start from GetBitmap. The initial values below serve both Init and
// ForEachLine, which leaves out lines equal to them.
constexpr TAlphaColor kColor = 0xFF638EC6, kStartColor = 0xFFFFFFFF, kLineColor = 0xFF000000;
// Initial width and height, a plain number of style units: it is not converted when the style
// counts in twips or EMU.
constexpr TQXStyleLength kSize = 48;

// Indexed by property id minus kFirstId, so the order must follow the ids exactly. An inserted or
// moved name would make stored lines set a different property.
constexpr const char16_t* kPropNames[] = {
    u"shapecolor",       u"startshapecolor",   u"linecolor",         u"linewidth",
    u"lineusesfillcolor", u"equalsides",       u"gradienttype",      u"backgroundopacity",
    u"shapeopacity",     u"shape",             u"pointcount",        u"middlepercent",
    u"startangle",       u"shapecoloropacity", u"startshapecoloropacity", u"linecoloropacity",
};
// The search in GetShapeItemPropId runs over this whole id range, so the table above needs one
// name for each id in it, 16 at present.
constexpr int kFirstId = qxsipShapeColor, kLastId = qxsipLineColorOpacity;

// Names of the frame's and the editor's own lines.
constexpr StringView kImageWidth = u"imagewidth", kImageHeight = u"imageheight", kAlt = u"alt";

std::uint32_t Alpha(TAlphaColor C) { return C >> 24; }
// Only the low byte of A counts: 128 turns 0xFF638EC6 into 0x80638EC6, while 256 gives alpha 0.
TAlphaColor WithAlpha(TAlphaColor C, std::int32_t A) { return (C & 0x00FFFFFFu) | (std::uint32_t(A) & 0xFF) << 24; }

// A length as device pixels at a resolution: the units' own rule, and at least one pixel (with
// its sign) for a length that is not 0.
double Px(const TQXStyle& Style, TQXStyleLength V, double Ppi) {
  double R;
  switch (Style.GetUnits()) {
    // Pixel units scale with the ratio of the two resolutions and keep their fraction. The other
    // units go through inches: 720 twips are half an inch, 48 pixels at 96 per inch.
    case qxstuPixels: R = double(V) * Ppi / Style.GetUnitsPixelsPerInch(); break;
    case qxstuTwips: R = FloatToCoord(double(V) / 1440 * Ppi); break;
    case qxstuEMU: R = FloatToCoord(double(V) / 914400 * Ppi); break;
    default: R = 0; break;
  }
  // Keeps thin lines and small gaps visible: 5 twips at 96 per inch come to a third of a pixel and
  // are raised to 1. A length of 0 stays 0.
  if (V != 0 && std::fabs(R) < 1) R = V > 0 ? 1 : -1;
  return R;
}

// The device resolution counts only when it is positive; otherwise, and without a device, the
// caller's resolution is used. PpiY does the same vertically, as the two may differ on a printer.
double PpiX(PQXScreenAndDevice PSaD, double Ppi) { return PSaD && PSaD->DevicePpiX > 0 ? PSaD->DevicePpiX : Ppi; }
double PpiY(PQXScreenAndDevice PSaD, double Ppi) { return PSaD && PSaD->DevicePpiY > 0 ? PSaD->DevicePpiY : Ppi; }

int RoundToInt(double V) {
  // NaN and infinities become 0 and large values stop at the int limits, because converting a
  // double outside the range of int is undefined behaviour.
  if (!std::isfinite(V)) return 0;
  return int(std::clamp(std::nearbyint(V), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The integer value of a stored line: an integer, or decimal text; colours may use the whole
// unsigned 32-bit range.
std::int64_t StoredInt(const TQXFValue& Value, bool IsColor) {
  std::int64_t V;
  if (const auto* S = std::get_if<String>(&Value))
    V = QXStrToIntW(*S);
  else
    V = QXFAsInt(Value);
  const std::int64_t Max = IsColor ? std::int64_t(UINT32_MAX) : INT32_MAX;
  // A colour may arrive as 4294967295 or as a negative signed number with the same bits. For other
  // properties anything above 2147483647 raises instead of wrapping round.
  if (V < INT32_MIN || V > Max) throw EQuillonError(u"Shape item property value out of range");
  return V;
}

// Relies on the three colour ids being consecutive. The alpha ids are not among them, so their
// values are read as plain numbers.
bool IsColorId(int Id) { return Id >= qxsipShapeColor && Id <= qxsipLineColor; }

}  // namespace

int GetShapeItemPropId(StringView Name) {
  // The comparison is exact, so a name in another letter case is not found.
  for (int I = 0; I <= kLastId - kFirstId; ++I)
    if (Name == kPropNames[I]) return kFirstId + I;
  return -1;
}

std::int32_t QX_QXColorToTColor(TAlphaColor Color, bool) {
  // Colour 0 means none and gets a value of its own, because dropping the alpha would make it
  // equal to black. QXShapeItemColorFromStored turns it back into 0.
  if (Color == 0) return 0x1FFFFFFF;
  // Red and blue change places and the alpha is lost: 0xFF638EC6 becomes 0x00C68E63. ForEachLine
  // writes the alpha as a separate line for that reason.
  return std::int32_t(BlueOf(Color) << 16 | GreenOf(Color) << 8 | RedOf(Color));
}

TAlphaColor QXShapeItemColorFromStored(std::uint32_t V) {
  if (V == 0x1FFFFFFF) return 0;
  // With a top byte of FF the lower 24 bits are an index into fixed colours, not a colour:
  // 0xFF000005 gives opaque white. An index without a case, such as 25, falls through to the
  // ordinary conversion below.
  if ((V & 0xFF000000u) == 0xFF000000u) {
    switch (V & 0x00FFFFFFu) {
      case 0: case 10: case 15: return 0xFFD3D3D3;
      case 1: case 7: case 8: case 9: case 18: case 19: case 23: return 0xFF000000;
      case 2: return 0xFF87CEEB;
      case 3: return 0xFFB0C4DE;
      case 4: case 22: case 30: return 0xFFDCDCDC;
      case 5: case 11: case 14: return 0xFFFFFFFF;
      case 6: case 17: case 21: return 0xFF696969;
      case 12: case 16: return 0xFFA9A9A9;
      case 13: case 29: return 0xFF0078FF;
      case 20: return 0xFFF5F5F5;
      case 24: return 0xFFFFFFE0;
      case 26: return 0xFF1E90FF;
      case 27: return 0xFFADD8E6;
      case 28: return 0xFFB0E0E6;
      default: break;
    }
  }
  // Swaps red and blue back and makes the result opaque: 0x00C68E63 becomes 0xFF638EC6. A
  // translucent colour gets its alpha from a later line.
  return 0xFF000000u | (V & 0xFF) << 16 | (V & 0xFF00) | (V >> 16 & 0xFF);
}

// --- properties ------------------------------------------------------------------------------

TQXShapeItemInfo::TQXShapeItemInfo()
    : TQXRectItemInfo(qxsShapeItem), FShapeProperties(std::make_unique<TQXReportShapeProperties>()) {
  // Init covers the item's own fields only; the shape properties start with the values their class
  // gives them.
  Init();
}

TQXShapeItemInfo::~TQXShapeItemInfo() = default;

// Reading a stored item relies on these values, since a line equal to its initial value is not
// written. Changing one changes how existing documents look.
void TQXShapeItemInfo::Init() {
  Color = kColor;
  StartColor = kStartColor;
  LineColor = kLineColor;
  LineWidth = 1;
  Width = kSize;
  Height = kSize;
  LineUsesFillColor = false;
  EqualSides = true;
  GradientType = qxgtNone;
  BackgroundOpacity = QXOpaque;
  Opacity = QXOpaque;
}

void TQXShapeItemInfo::Assign(const TPersistent* Source) {
  // Another kind of source, or the item itself, skips this block and goes straight to the base
  // class.
  if (const auto* S = dynamic_cast<const TQXShapeItemInfo*>(Source); S && S != this) {
    Color = S->Color;
    StartColor = S->StartColor;
    LineColor = S->LineColor;
    LineWidth = S->LineWidth;
    LineUsesFillColor = S->LineUsesFillColor;
    EqualSides = S->EqualSides;
    GradientType = S->GradientType;
    BackgroundOpacity = S->BackgroundOpacity;
    Opacity = S->Opacity;
    // Goes through the setter rather than the pointer, because each item owns its shape properties
    // through a unique_ptr.
    SetShapeProperties(S->GetShapeProperties());
    Width = S->Width;
    Height = S->Height;
    Alt = S->Alt;
    S->CopyRectTo(*this);
  }
  TQXRectItemInfo::Assign(Source);
}

std::unique_ptr<TCustomQXItemInfo> TQXShapeItemInfo::CloneItem() const {
  auto Copy = std::make_unique<TQXShapeItemInfo>();
  // Cloning depends entirely on Assign: a field added to the class but not copied there is lost in
  // every clone.
  Copy->Assign(this);
  return Copy;
}

void TQXShapeItemInfo::ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                                               bool Recursive) {
  TQXRectItemInfo::ConvertToDifferentUnits(Style, OldUnits, NewUnits, Recursive);
  // These three lengths belong to this class, so they are converted here after the base class has
  // handled its own. A new length field has to join the list, or it would change size when the
  // units change.
  for (TQXStyleLength* L : {&LineWidth, &Width, &Height})
    *L = TQXStyle::GetAsDifferentUnitsEx(*L, OldUnits, NewUnits);
}

bool TQXShapeItemInfo::GetExtraIntPropertyEx(int Id, std::int32_t& Value) const {
  const TQXReportShapeProperties& P = *FShapeProperties;
  switch (Id) {
    // Colours travel as the same 32 bits read as signed: 0xFF638EC6 is returned as -10252602, and
    // the setter casts it back unchanged.
    case qxsipShapeColor: Value = std::int32_t(Color); return true;
    case qxsipStartShapeColor: Value = std::int32_t(StartColor); return true;
    case qxsipLineColor: Value = std::int32_t(LineColor); return true;
    case qxsipLineWidth: Value = LineWidth; return true;
    case qxsipLineUsesFillColor: Value = LineUsesFillColor; return true;
    case qxsipEqualSides: Value = EqualSides; return true;
    case qxsipGradientType: Value = GradientType; return true;
    case qxsipBackgroundOpacity: Value = BackgroundOpacity; return true;
    case qxsipShapeOpacity: Value = Opacity; return true;
    case qxsipShape: Value = P.GetShape(); return true;
    case qxsipPointCount: Value = P.GetPointCount(); return true;
    case qxsipMiddlePercent: Value = P.GetMiddlePercent(); return true;
    // Angles are exchanged in hundredths of a degree to fit an integer: 22.5 becomes 2250. Finer
    // fractions are rounded away.
    case qxsipStartAngle: Value = RoundToInt(P.GetStartAngle() * 100); return true;
    case qxsipShapeColorOpacity: Value = std::int32_t(Alpha(Color)); return true;
    case qxsipStartShapeColorOpacity: Value = std::int32_t(Alpha(StartColor)); return true;
    case qxsipLineColorOpacity: Value = std::int32_t(Alpha(LineColor)); return true;
    default: return false;
  }
}

bool TQXShapeItemInfo::SetExtraIntPropertyEx(int Id, std::int32_t Value) {
  TQXReportShapeProperties& P = *FShapeProperties;
  switch (Id) {
    // Takes the whole ARGB value, alpha included, without the conversion from stored form. Callers
    // that hold a stored colour must run QXShapeItemColorFromStored first, as ReadQXFProperty
    // does.
    case qxsipShapeColor: Color = TAlphaColor(Value); return true;
    case qxsipStartShapeColor: StartColor = TAlphaColor(Value); return true;
    case qxsipLineColor: LineColor = TAlphaColor(Value); return true;
    case qxsipLineWidth: LineWidth = Value; return true;
    case qxsipLineUsesFillColor: LineUsesFillColor = Value != 0; return true;
    case qxsipEqualSides: EqualSides = Value != 0; return true;
    // The low byte is kept as it is: a value outside the enumeration draws no gradient.
    case qxsipGradientType: GradientType = static_cast<TQXGradientType>(Value & 0xFF); return true;
    case qxsipBackgroundOpacity: BackgroundOpacity = Value; return true;
    case qxsipShapeOpacity: Opacity = Value; return true;
    // Likewise for the shape: DrawShape draws nothing for a kind it does not know.
    case qxsipShape: P.SetShape(static_cast<TQXReportShape>(Value & 0xFF)); return true;
    case qxsipPointCount: P.SetPointCount(Value); return true;
    case qxsipMiddlePercent: P.SetMiddlePercent(Value); return true;
    case qxsipStartAngle: P.SetStartAngle(Value / 100.0); return true;
    // Changes the alpha and keeps the colour, so it has to come after the colour is set; setting
    // the colour afterwards replaces this alpha.
    case qxsipShapeColorOpacity: Color = WithAlpha(Color, Value); return true;
    case qxsipStartShapeColorOpacity: StartColor = WithAlpha(StartColor, Value); return true;
    case qxsipLineColorOpacity: LineColor = WithAlpha(LineColor, Value); return true;
    default: return false;
  }
}

bool TQXShapeItemInfo::GetExtraIntProperty(TQXItemIntProperty Prop, std::int32_t& Value) const {
  // Sizes pass in style units, not pixels. For another property the result is False and Value
  // keeps what it held.
  if (Prop == qxipImageWidth) Value = Width;
  else if (Prop == qxipImageHeight) Value = Height;
  else return false;
  return true;
}

bool TQXShapeItemInfo::SetExtraIntProperty(TQXItemIntProperty Prop, std::int32_t Value) {
  if (Prop == qxipImageWidth) Width = Value;
  else if (Prop == qxipImageHeight) Height = Value;
  else return false;
  return true;
}

bool TQXShapeItemInfo::GetExtraStrProperty(TQXItemStrProperty Prop, String& Value) const {
  // Unlike the integer getter, this one empties Value even when it returns False.
  Value.clear();
  if (Prop != qxspAltText) return false;
  Value = Alt;
  return true;
}

bool TQXShapeItemInfo::SetExtraStrProperty(TQXItemStrProperty Prop, const String& Value) {
  if (Prop != qxspAltText) return false;
  Alt = Value;
  return true;
}

TQXReformatKind TQXShapeItemInfo::GetExtraIntPropertyReformat(int Id) const {
  // Depends on the id order: everything from the shape colour to the start angle asks for a
  // reformat, while the three alpha ids after them, and foreign ids, do not.
  return Id >= kFirstId && Id <= qxsipStartAngle ? qxrkReformat : qxrkNone;
}

bool TQXShapeItemInfo::SetExtraCustomProperty(StringView Name, StringView Value) {
  const int Id = GetShapeItemPropId(Name);
  // An unknown name returns before the text is parsed, so its value may be any text.
  if (Id < 0) return false;
  std::int32_t V = QXStrToIntW(Value);
  // The text holds a colour in stored order: 13012579 is 0x00C68E63 and becomes 0xFF638EC6.
  if (IsColorId(Id)) V = std::int32_t(QXShapeItemColorFromStored(std::uint32_t(V)));
  return SetExtraIntPropertyEx(Id, V);
}

bool TQXShapeItemInfo::GetBoolValue(int Prop) const {
  // Adds two answers to those of the base class; other questions are passed on to it.
  return Prop == qxbvResizable || Prop == qxbvHasAltText || TQXRectItemInfo::GetBoolValue(Prop);
}

bool TQXShapeItemInfo::GetBoolValueEx(int Prop, const TQXStyle&) const { return Prop == qxbvxPrintsToBitmap; }

// --- native format -----------------------------------------------------------------------------

namespace {

// The lines of an item in order: every one that differs from its initial value. Colours come
// before their alpha lines, so reading gives an opaque colour first and its alpha afterwards.
template <typename F>
void ForEachLine(const TQXShapeItemInfo& I, F&& Line) {
  // Both GetQXFExtraPropertyCount and WriteQXFProperties walk through here, so the count matches
  // the lines written. A new line belongs in this function, with its counterpart in
  // ReadQXFProperty.
  auto Int = [&](StringView Name, std::int64_t V) { Line(Name, TQXFValue(V)); };
  if (I.VAlign != qxvaBaseline) Int(u"valign", I.VAlign);
  if (I.Padding != 0) Int(u"spacing", I.Padding);
  if (I.BorderWidth != 0) Int(u"borderwidth", I.BorderWidth);
  // The frame's colours are written as whole ARGB values, unlike the shape's three colours, and
  // ReadQXFProperty reads them back the same way.
  if (I.BorderColor != 0) Int(u"bordercolor", I.BorderColor);
  if (I.HSpacing != 0) Int(u"hspacing", I.HSpacing);
  if (I.VSpacing != 0) Int(u"vspacing", I.VSpacing);
  if (I.BackgroundColor != 0) Int(u"backgroundcolor", I.BackgroundColor);
  if (I.Hidden) Line(u"hidden", TQXFValue(true));
  const TQXReportShapeProperties& P = I.GetShapeProperties();
  // The whole ARGB value is compared, so a change of alpha alone also writes the colour:
  // 0x80638EC6 gives shapecolor 13012579 here and shapecoloropacity 128 further down.
  if (I.Color != kColor) Int(u"shapecolor", QX_QXColorToTColor(I.Color, false));
  if (I.StartColor != kStartColor) Int(u"startshapecolor", QX_QXColorToTColor(I.StartColor, false));
  if (I.LineColor != kLineColor) Int(u"linecolor", QX_QXColorToTColor(I.LineColor, false));
  if (I.LineWidth != 1) Int(u"linewidth", I.LineWidth);
  if (I.LineUsesFillColor) Int(u"lineusesfillcolor", 1);
  // True is the initial value, so the line exists only to say 0.
  if (!I.EqualSides) Int(u"equalsides", 0);
  if (I.GradientType != qxgtNone) Int(u"gradienttype", I.GradientType);
  if (I.BackgroundOpacity != QXOpaque) Int(u"backgroundopacity", I.BackgroundOpacity);
  if (I.Opacity != QXOpaque) Int(u"shapeopacity", I.Opacity);
  // Circle, 5 points and 50 per cent stand for the initial values of the shape properties. They
  // must agree with that class, as an omitted line leaves its value in place on reading.
  if (P.GetShape() != qxrshCircle) Int(u"shape", P.GetShape());
  if (P.GetPointCount() != 5) Int(u"pointcount", P.GetPointCount());
  if (P.GetMiddlePercent() != 50) Int(u"middlepercent", P.GetMiddlePercent());
  // Tested after rounding, so an angle of 0.004 degrees counts as 0 and writes no line.
  if (const int A = RoundToInt(P.GetStartAngle() * 100); A != 0) Int(u"startangle", A);
  if (I.Width != kSize) Int(kImageWidth, I.Width);
  if (I.Height != kSize) Int(kImageHeight, I.Height);
  if (!I.Alt.empty()) Line(kAlt, TQXFValue(I.Alt));
  // Colour 0 needs no alpha line, because its stored form is read back as 0, alpha included. An
  // opaque colour needs none, because reading makes it opaque anyway.
  if (I.Color != 0 && Alpha(I.Color) != 255) Int(u"shapecoloropacity", Alpha(I.Color));
  if (I.StartColor != 0 && Alpha(I.StartColor) != 255) Int(u"startshapecoloropacity", Alpha(I.StartColor));
  if (I.LineColor != 0 && Alpha(I.LineColor) != 255) Int(u"linecoloropacity", Alpha(I.LineColor));
}

}  // namespace

int TQXShapeItemInfo::GetQXFExtraPropertyCount() const {
  int N = 0;
  ForEachLine(*this, [&N](StringView, const TQXFValue&) { ++N; });
  return N;
}

void TQXShapeItemInfo::WriteQXFProperties(TQXFProperties& Props) const {
  // The base class writes first; the item's lines follow in the order of ForEachLine.
  TQXRectItemInfo::WriteQXFProperties(Props);
  ForEachLine(*this, [&Props](StringView Name, TQXFValue Value) { QXFAdd(Props, String(Name), std::move(Value)); });
}

bool TQXShapeItemInfo::ReadQXFProperty(const String& Name, const TQXFValue& Value) {
  // The item's own names are tried first, then size and alternative text, then the frame's lines,
  // and what is left goes to the base class.
  if (const int Id = GetShapeItemPropId(Name); Id >= 0) {
    std::int64_t V = StoredInt(Value, IsColorId(Id));
    // The cast to 32 unsigned bits makes both spellings of a colour equal: -16777211 and
    // 4278190085 are each 0xFF000005 and give white.
    if (IsColorId(Id)) V = std::int32_t(QXShapeItemColorFromStored(std::uint32_t(V)));
    return SetExtraIntPropertyEx(Id, std::int32_t(std::uint32_t(V)));
  }
  if (Name == kImageWidth) return SetExtraIntProperty(qxipImageWidth, std::int32_t(StoredInt(Value, false)));
  if (Name == kImageHeight) return SetExtraIntProperty(qxipImageHeight, std::int32_t(StoredInt(Value, false)));
  if (Name == kAlt) return SetExtraStrProperty(qxspAltText, QXFAsString(Value));
  // Lambdas, so that the value is parsed only once a name has matched. A line with an unknown name
  // reaches the base class without raising over its value here.
  auto Int = [&] { return std::int32_t(StoredInt(Value, false)); };
  auto Color = [&] { return TAlphaColor(std::uint32_t(StoredInt(Value, true))); };
  if (Name == u"valign") {
    const std::int32_t V = Int();
    // An alignment outside the known range falls back to the baseline, so that the enumeration
    // holds no undefined value.
    VAlign = V >= qxvaBaseline && V <= qxvaAbsMiddle ? static_cast<TQXVAlign>(V) : qxvaBaseline;
  } else if (Name == u"spacing") Padding = Int();
  else if (Name == u"borderwidth") BorderWidth = Int();
  else if (Name == u"bordercolor") BorderColor = Color();
  else if (Name == u"hspacing") HSpacing = Int();
  else if (Name == u"vspacing") VSpacing = Int();
  else if (Name == u"backgroundcolor") BackgroundColor = Color();
  else if (Name == u"hidden") Hidden = QXFAsBool(Value);
  else return TQXRectItemInfo::ReadQXFProperty(Name, Value);
  return true;
}

// --- sizing ------------------------------------------------------------------------------------

int TQXShapeItemInfo::GetImageWidth(const TQXStyle& Style, int Ppi) const { return RoundToInt(Px(Style, Width, Ppi)); }
// The size of the shape's area alone; padding, spacing and border are added by GetWidth and
// GetHeight.
int TQXShapeItemInfo::GetImageHeight(const TQXStyle& Style, int Ppi) const { return RoundToInt(Px(Style, Height, Ppi)); }

// Horizontal sizes use the device's X resolution and vertical ones its Y resolution, so the two
// results may differ for equal Width and Height.
int TQXShapeItemInfo::GetImageWidthEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int Ppi) const {
  return RoundToInt(Px(Style, Width, PpiX(PSaD, Ppi)));
}
int TQXShapeItemInfo::GetImageHeightEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int Ppi) const {
  return RoundToInt(Px(Style, Height, PpiY(PSaD, Ppi)));
}

float TQXShapeItemInfo::GetWidth(const TQXStyle& Style, int Ppi, int) const {
  // Size and border are converted separately, each with the one-pixel minimum, and the border is
  // counted for both sides. Converting the sum instead could give another total.
  return float(Px(Style, Width, Ppi) + 2 * Px(Style, GetBorderWidth(), Ppi));
}
float TQXShapeItemInfo::GetHeight(const TQXStyle& Style, int Ppi, int) const {
  return float(Px(Style, Height, Ppi) + 2 * Px(Style, GetBorderHeight(), Ppi));
}
float TQXShapeItemInfo::GetWidthEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int Ppi, int) const {
  // One resolution serves both terms, so that shape and border are measured alike on the device.
  const double R = PpiX(PSaD, Ppi);
  return float(Px(Style, Width, R) + 2 * Px(Style, GetBorderWidth(), R));
}
float TQXShapeItemInfo::GetHeightEx(const TQXStyle& Style, PQXScreenAndDevice PSaD, int Ppi, int) const {
  const double R = PpiY(PSaD, Ppi);
  return float(Px(Style, Height, R) + 2 * Px(Style, GetBorderHeight(), R));
}

// --- painting ----------------------------------------------------------------------------------

std::unique_ptr<TQXGraphicInterface> TQXShapeItemInfo::CreateGraphicInterface() {
  return QXGraphicInterfaceFactory().CreateDrawingGraphicInterface();
}

// Finds the largest centred box within R that looks square. With different resolutions across and
// down, that box is square in inches and not in pixels.
void TQXShapeItemInfo::EmbedSquare(const TRectF& R, TRectF& Box, PQXScreenAndDevice PSaD) {
  const double W = R.Width(), H = R.Height();
  double BW, BH;
  // With equal or unusable resolutions the shorter side in pixels decides.
  if (!PSaD || PSaD->DevicePpiX == PSaD->DevicePpiY || PSaD->DevicePpiX <= 0 || PSaD->DevicePpiY <= 0) {
    BW = BH = std::min(W, H);
  } else {
    // Kx and Ky are the sides in inches. 600 x 600 pixels at 300 by 600 per inch are 2 x 1 inches,
    // so the height stays 600, the width becomes 300, and the box is one inch each way.
    const double Rx = PSaD->DevicePpiX, Ry = PSaD->DevicePpiY, Kx = W / Rx, Ky = H / Ry;
    if (Kx < Ky) {
      BW = W, BH = RoundToInt(Ry * Kx);
      // Rounding may push the derived side just past the rectangle; the box is then fitted to the
      // other side.
      if (BH > H) BH = H, BW = RoundToInt(Rx * Ky);
    } else {
      BH = H, BW = RoundToInt(Rx * Ky);
      if (BW > W) BW = W, BH = RoundToInt(Ry * Kx);
    }
  }
  // What is left over is split evenly: a 300 wide box in a 600 wide rectangle starts 150 in.
  Box.Left = float(R.Left + (W - BW) / 2);
  Box.Top = float(R.Top + (H - BH) / 2);
  Box.Right = float(Box.Left + BW);
  Box.Bottom = float(Box.Top + BH);
}

void TQXShapeItemInfo::DoPaint(const TRectF& Rect, TCanvas* PlatformCanvas, TQXFMXCanvas* Canvas,
                               TQXGraphicInterface* GI, TQXItemDrawStates State, TQXColorMode ColorMode, bool DarkMode,
                               float SpacingX, float SpacingY, float LineWidthPix, const TQXStyle& Style,
                               const TCustomQuillon* Control, bool InPaintMethod) const {
  // Declared before the canvas scope on purpose: locals are destroyed in reverse order, so the
  // scope ends while the interface it refers to still exists.
  std::unique_ptr<TQXGraphicInterface> OwnGI;
  if (!GI) {
    OwnGI = CreateGraphicInterface();
    GI = OwnGI.get();
  }
  std::optional<TQXCanvasScope> Wrapped;
  if (!Canvas) {
    // A caller passes either a ready Canvas or a PlatformCanvas to be wrapped here; the wrapper
    // lasts until the end of the method.
    Wrapped.emplace(*GI, PlatformCanvas, InPaintMethod);
    Canvas = Wrapped->Get();
  }
  if (!Canvas) return;
  TRectF R = Rect;

  TAlphaColor Back;
  TQXOpacity BackOpacity;
  // Only an opaque selection replaces the background. With a translucent one the item's own
  // background is painted as usual.
  if (State.Contains(qxidsSelected) && Style.GetSelOpacity() >= QXOpaque) {
    Back = Style.GetSelectionColor(State.Contains(qxidsControlFocused), true);
    BackOpacity = QXOpaque;
  } else {
    Back = BackgroundColor;
    BackOpacity = BackgroundOpacity;
  }
  if (Back != 0 && BackOpacity > 0) {
    GI->SetPen(Canvas, 0, 1, psClear);
    GI->SetBrush(Canvas, QX_GetBackColor(Control, Back, ColorMode, DarkMode), GetPhysicalOpacity(BackOpacity));
    // Antialiasing is off for the rectangle to keep its edges sharp, and must be on again before
    // the curves and slanted lines of the shape.
    GI->SetAntialiasing(Canvas, false);
    GI->Rectangle(Canvas, R);
    GI->SetAntialiasing(Canvas, true);
  }

  // The padding is taken off after the background is painted, so the background covers it. If
  // nothing remains, the background is all that appears.
  R.Inflate(-SpacingX, -SpacingY);
  if (R.Right - R.Left <= 0.001f || R.Bottom - R.Top <= 0.001f) return;

  const bool Gradient = GradientType == qxgtVertical || GradientType == qxgtHorizontal;
  TAlphaColor Pen = LineColor;
  // A fill colour takes over even when LineColor is 0, so the outline then shows; in TQXShape a
  // LineColor of 0 hides it.
  if (LineUsesFillColor && Color != 0) Pen = Gradient ? Color : QX_ChangeColorLuminance(Color, 0.5);
  Pen = QX_GetColor(Control, Pen, ColorMode, DarkMode);
  // Tests the colour as the colour mode has left it, together with the stored width, since the
  // pixel width has been rounded by Px.
  if (Pen != 0 && LineWidth > 0)
    GI->SetPen(Canvas, Pen, LineWidthPix, psSolid);
  else
    GI->SetPen(Canvas, 0, LineWidthPix, psClear);
  const std::uint8_t Op = GetPhysicalOpacity(Opacity);
  GI->SetBrush(Canvas, QX_GetBackColor(Control, Color, ColorMode, DarkMode), Op);
  // The gradient replaces the plain brush only in these two modes. In the others the shape keeps
  // the single fill colour set above, already adapted to the mode.
  if ((ColorMode == qxcmColor || ColorMode == qxcmNoBackground) && Gradient)
    GI->SetGradientBrush(Canvas, QX_GetBackColor(Control, StartColor, ColorMode, DarkMode), R,
                         QX_GetBackColor(Control, Color, ColorMode, DarkMode), GradientType == qxgtVertical, Op, Op);
  const TQXReportShapeProperties& P = *FShapeProperties;
  DrawShape(*GI, Canvas, P.GetShape(), R, P.GetMiddlePercent(), P.GetPointCount(), P.GetStartAngle());
}

void TQXShapeItemInfo::PaintBorder(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State,
                                   const TQXDrawItem& DrawItem, TCustomQXData& Data, bool Printing,
                                   PQXScreenAndDevice PSaD, TQXColorMode ColorMode) {
  // The frame's own painting would fill the background opaque; the shape paints it at its
  // opacity, so the frame draws only its border here.
  struct TKeep {
    TAlphaColor& Field;
    TAlphaColor Value;
    // Puts the background colour back on leaving the method, even when PaintDef raises. Until then
    // the item itself is changed, so nothing may read its background during the call.
    ~TKeep() { Field = Value; }
  } Keep{BackgroundColor, BackgroundColor};
  BackgroundColor = 0;
  // State is a copy, so Paint still sees the selection when it calls DoPaint afterwards.
  State.Exclude(qxidsSelected);
  PaintDef(X, Y, Canvas, State, DrawItem, Data, Printing, PSaD, ColorMode, false);
}

void TQXShapeItemInfo::Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State,
                             const TQXDrawItem& DrawItem, TCustomQXData& Data, bool, bool) {
  // A hidden item draws neither frame nor shape, here and in Print.
  if (Hidden) return;
  PaintBorder(X, Y, Canvas, State, DrawItem, Data, false, nullptr, qxcmColor);
  const TQXStyle& Style = Data.GetStyle();
  const double Ppi = Data.GetRootProperties().GetRealDocumentPixelsPerInch();
  const double Sp = Px(Style, Padding, Ppi);
  TRectF R;
  // The rectangle starts inside border and spacing and includes the padding. With pixel units at
  // the same resolution, X 10, border 1, spacing 2, width 48 and padding 5 give 13 to 71; DoPaint
  // then insets the shape to 18 to 66.
  R.Left = float(X + Px(Style, BorderWidth, Ppi) + Px(Style, HSpacing, Ppi));
  R.Top = float(Y + Px(Style, BorderWidth, Ppi) + Px(Style, VSpacing, Ppi));
  R.Right = float(R.Left + Px(Style, Width, Ppi) + 2 * Sp);
  R.Bottom = float(R.Top + Px(Style, Height, Ppi) + 2 * Sp);
  // Background and shape both become square, as the reduced rectangle is what DoPaint receives.
  // Screen painting passes no device, so equal pixels are enough.
  if (EqualSides) EmbedSquare(TRectF(R), R, nullptr);
  DoPaint(R, nullptr, Canvas, &Style.GetGraphicInterface(), State, static_cast<TQXColorMode>(Data.GetColorMode()),
          Data.GetDarkMode(), float(Sp), float(Sp), float(Px(Style, LineWidth, Ppi)), Style, Data.GetParentControl(),
          true);
}

void TQXShapeItemInfo::PaintAt(TQXFMXCanvas* Canvas, const TRectF& Rect, TQXColorMode ColorMode, bool DarkMode,
                               const TQXStyle& Style, int Ppi, TCustomQuillon* Control, bool) {
  TRectF R = Rect;
  // Rect is taken to include the padding. No frame is drawn and no selection shown, so the caller
  // provides those if it wants them.
  if (EqualSides) EmbedSquare(Rect, R, nullptr);
  const float Sp = float(Px(Style, Padding, Ppi));
  DoPaint(R, nullptr, Canvas, &Style.GetGraphicInterface(), {}, ColorMode, DarkMode, Sp, Sp,
          float(Px(Style, LineWidth, Ppi)), Style, Control, true);
}

void TQXShapeItemInfo::Print(TQXFMXCanvas* Canvas, float X, float Y, float, bool Printing, bool, bool,
                             PQXScreenAndDevice PSaD, const TQXMultiDrawItemPart*, TQXColorMode ColorMode,
                             TCustomQXData& Data, const TQXDrawItem& DrawItem, int, bool) {
  if (Hidden) return;
  // A given device counts as printing even when the Printing flag is not set.
  PaintBorder(X, Y, Canvas, {}, DrawItem, Data, Printing || PSaD, PSaD, ColorMode);
  const TQXStyle& Style = Data.GetStyle();
  const double Doc = Data.GetRootProperties().GetRealDocumentPixelsPerInch();
  const double Rx = PpiX(PSaD, Doc), Ry = PpiY(PSaD, Doc);
  // Works inwards from the laid-out rectangle of the draw item, whereas Paint builds its rectangle
  // outwards from Width and Height.
  TRectF R(X, Y, X + DrawItem.Rect.Width(), Y + DrawItem.Rect.Height());
  R.Inflate(-float(Px(Style, BorderWidth, Rx) + Px(Style, HSpacing, Rx)),
            -float(Px(Style, BorderWidth, Ry) + Px(Style, VSpacing, Ry)));
  // The device is passed on so that equal sides are equal on paper when its two resolutions
  // differ.
  if (EqualSides) EmbedSquare(TRectF(R), R, PSaD);
  // Padding follows the resolution of its own direction; the line has a single width, which is
  // taken from the vertical one. Dark mode is off for print.
  DoPaint(R, nullptr, Canvas, &Style.GetGraphicInterface(), {}, ColorMode, false, float(Px(Style, Padding, Rx)),
          float(Px(Style, Padding, Ry)), float(Px(Style, LineWidth, Ry)), Style, Data.GetParentControl(), true);
}

bool TQXShapeItemInfo::PrintToBitmap(TBitmap& Bitmap, bool, TCustomQXData& Data, const TQXDrawItem&,
                                     const TQXMultiDrawItemPart*, TQXColorMode ColorMode, bool DarkMode) {
  const TQXStyle& Style = Data.GetStyle();
  TQXGraphicInterface& GI = Style.GetGraphicInterface();
  TQXCanvasScope Scope(GI, &QXGraphicHandler().GetBitmapCanvas(Bitmap), false);
  // The size of the bitmap decides the size of the shape; the item's Width and Height play no
  // part. Padding and line width are converted at the style's own pixels per inch.
  PaintAt(Scope.Get(), TRectF(0, 0, float(Bitmap.GetWidth()), float(Bitmap.GetHeight())), ColorMode, DarkMode, Style,
          Style.GetUnitsPixelsPerInch(), Data.GetParentControl(), false);
  return true;
}

std::unique_ptr<TBitmap> TQXShapeItemInfo::GetBitmap(const TQXStyle& Style, TAlphaColor BackColor, bool Transparent,
                                                     double Ppi, const TCustomQuillon* Control) const {
  const double Sp = Px(Style, Padding, Ppi);
  // The picture holds shape and padding. Border and outer spacing stay out, and the RTF and OOXML
  // writers add the border in their own terms.
  const double W = std::nearbyint(Px(Style, Width, Ppi) + 2 * Sp), H = std::nearbyint(Px(Style, Height, Ppi) + 2 * Sp);
  // A stored size of any magnitude must not turn into a huge allocation: beyond the limit the
  // picture is left out; below one pixel it is one pixel.
  if (!std::isfinite(W) || !std::isfinite(H) || W > QXMaxShapeBitmapSide || H > QXMaxShapeBitmapSide ||
      W * H > double(TBitmap::MaxPixels))
    return nullptr;
  const int BW = std::max(1, int(W)), BH = std::max(1, int(H));
  const TQXGraphicHandler& Handler = QXGraphicHandler();
  std::unique_ptr<TBitmap> Bitmap = Handler.CreateBitmap(BW, BH, Transparent);
  // Cleared first, so that with Transparent set, or without a background colour, the area round
  // the shape remains empty. BackColor is ignored for a transparent bitmap.
  Handler.FillBitmapGraphic(*Bitmap, 0);
  if (BackColor != 0 && !Transparent) Handler.FillBitmapGraphic(*Bitmap, BackColor);
  TRectF R(0, 0, float(BW), float(BH));
  if (EqualSides) EmbedSquare(TRectF(R), R, nullptr);
  // Without an interface and a wrapped canvas DoPaint creates its own, so the picture does not
  // depend on the style's graphic interface.
  DoPaint(R, &Handler.GetBitmapCanvas(*Bitmap), nullptr, nullptr, {}, qxcmColor, false, float(Sp), float(Sp),
          float(Px(Style, LineWidth, Ppi)), Style, Control, false);
  return Bitmap;
}

// --- exports -----------------------------------------------------------------------------------

namespace {

// The bitmap as a picture of the editor's preferred type 4 (PNG), else type 3 (bitmap file).
std::unique_ptr<TQXGraphicFM> AsPicture(const TBitmap& Bitmap) {
  const TQXGraphicHandler& Handler = QXGraphicHandler();
  for (TQXGraphicKind Kind : {gkPng, gkBitmap}) {
    auto G = Handler.CreateGraphicByType(Kind);
    // The try block is inside the loop, so an exception from PNG still leaves the bitmap type to
    // be tried. When both fail the result is null, and callers must be ready for it.
    try {
      if (G && Handler.AssignBitmap(*G, Bitmap)) return G;
    } catch (const Exception&) {
      // A failed conversion falls back to the next type.
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TQXGraphicFM> TQXShapeItemInfo::ExportPicture(const TQXStyle& Style, TAlphaColor Background) const {
  const auto Bitmap = GetBitmap(Style, QX_GetColor(nullptr, Background, qxcmNoBackground, false), false,
                                Style.GetUnitsPixelsPerInch(), nullptr);
  // Null for two reasons: the picture would be too large, or no type accepted the bitmap.
  return Bitmap ? AsPicture(*Bitmap) : nullptr;
}

bool TQXShapeItemInfo::SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData&, int) const {
  // Rendered at 96 pixels per inch, whatever the style's resolution, since an HTML pixel is 1/96
  // inch.
  const auto Bitmap = GetBitmap(Writer.GetStyle(), Writer.GetBackgroundColor(), false, 96, nullptr);
  if (!Bitmap) return true;  // too large to show: left out
  // When no picture type takes the bitmap, it is handed to the writer directly, so the shape still
  // appears.
  if (const auto Picture = AsPicture(*Bitmap))
    Writer.WriteImage(*Picture, Bitmap->GetWidth(), Bitmap->GetHeight(), Alt);
  else
    Writer.WriteBitmap(*Bitmap, Bitmap->GetWidth(), Bitmap->GetHeight(), Alt);
  return true;
}

void TQXShapeItemInfo::FillRTFTables(TQXRTFTables* Tables, TQXRTFListOverrideCounts*, const TCustomQXData&) const {
  // SaveRTF looks this colour up by index, so it has to be in the table by then. The condition
  // must stay the same as the one there.
  if (Tables && BorderWidth > 0 && BorderColor != 0) Tables->AddColor(BorderColor);
}

bool TQXShapeItemInfo::SaveRTF(TStream& Stream, const TCustomQXData& Data, int, int, TQXRTFSavingData& SavingData,
                               TQXRTFDocType, bool HiddenParent) const {
  const TQXStyle& Style = Data.GetStyle();
  const bool HiddenGroup = Hidden || HiddenParent;
  // Hidden text needs a group of its own; its closing brace at the end depends on the same flag.
  if (HiddenGroup) QXWrite(Stream, "{\\v");
  // The inner group limits the border to the picture, so that following text does not inherit it.
  QXWrite(Stream, "{");
  if (BorderWidth > 0 && BorderColor != 0)
    QXFWrite(Stream, "\\chbrdr\\brdrs\\brdrw%d\\brdrcf%d", QXGetAsTwipsEx(Style, BorderWidth),
             SavingData.GetTables().GetColorIndex(BorderColor));
  const auto Bitmap = GetBitmap(Style, QX_GetColor(nullptr, SavingData.GetBackgroundColor(), qxcmNoBackground, false),
                                false, Style.GetUnitsPixelsPerInch(), nullptr);
  if (Bitmap) {
    bool HasId = false;
    // An object id is requested only when there is a picture to carry it.
    const int Id = SavingData.GetRTFObjectId(HasId);
    const std::uint32_t Options = SavingData.GetRTFOptions();
    std::unique_ptr<TQXGraphicFM> Picture;
    // The conversion is done only if a picture format may be saved as it is. Otherwise, or when it
    // fails, the bitmap is written.
    if (Options & (qxrtfoSaveJpegAsJpeg | qxrtfoSavePngAsPng)) Picture = AsPicture(*Bitmap);
    if (Picture)
      QXSaveImageToRTF(Stream, Style, *Picture, 0, 0, Options, nullptr, 0xFFFFFFFF, Id, HasId);
    else
      QXSaveImageToRTF(Stream, Style, *Bitmap, 0, 0, Options, nullptr, 0xFFFFFFFF, Id, HasId);
  }
  QXWrite(Stream, "}");
  if (HiddenGroup) QXWrite(Stream, "}");
  return true;
}

bool TQXShapeItemInfo::SaveOOXML(TStream& Stream, const TCustomQXData& Data, int, TQXDocXSavingData& SavingData,
                                 bool) const {
  const TQXStyle& Style = Data.GetStyle();
  const auto Picture = ExportPicture(Style, SavingData.GetBackgroundColor());
  // Leaves before any counter moves or an image is registered, so an omitted shape leaves no gap
  // or dangling entry.
  if (!Picture) return true;
  // Turns pixels into style units at 96 per inch, because QXGetAsEMUEx expects style units: 48
  // pixels are 720 twips or 457200 EMU.
  auto ToUnits = [&Style](int Pixels) -> TQXStyleLength {
    switch (Style.GetUnits()) {
      case qxstuPixels: return Pixels;
      case qxstuTwips: return TQXStyleLength(std::lround(Pixels * 1440.0 / 96));
      case qxstuEMU: return TQXStyleLength(std::lround(Pixels * 914400.0 / 96));
      default: return 0;
    }
  };
  ++SavingData.PictureCounter;
  ++SavingData.DrawingIdCounter;
  // Built from the counter just raised and the real kind of the picture, as AsPicture may have
  // fallen back to another type. The name is used for the list, the stored bytes and the drawing.
  const String Name = u"img" + AsciiToString(std::to_string(SavingData.PictureCounter)) + u"." +
                      AsciiToString(GraphicKindFileExtension(Picture->GetKind()));
  std::vector<String>& Images = SavingData.GetCurCatalog().GetImages();
  // Must come before the relationship id is formed below, which is the position of this image in
  // the list: the third image gets prId3.
  Images.push_back(Name);
  SavingData.AddGraphic(StringToUtf8(Name), Picture->GetBytes());
  const TQXObjectExportProperties Props = GetObjectPropertiesForSaving(Data, qxsfDocX, SavingData.DrawingIdCounter);
  // The item's own id is taken only when it is a positive integer, so that a package never
  // holds two drawings with one id.
  try {
    const std::int32_t Id = QXStrToIntW(Props.Id);
    // Later drawings count on from the id taken: with the counter at 7, an id of 20 gives this
    // drawing 20 and the next one 21. Text that is no number raises, and the counter's value is
    // used.
    if (Id > 0) SavingData.DrawingIdCounter = Id;
  } catch (const EConvertError&) {
  }
  QX_SaveDocXImage(Stream, QX_MakeOOXMLStrW(Name), "prId" + std::to_string(Images.size()), Props.Description, u"",
                   QXGetAsEMUEx(Style, ToUnits(Picture->GetWidth())), QXGetAsEMUEx(Style, ToUnits(Picture->GetHeight())),
                   VAlign, QXGetAsEMUEx(Style, VSpacing), QXGetAsEMUEx(Style, HSpacing), SavingData.DrawingIdCounter,
                   QXGetAsEMUEx(Style, BorderWidth), BorderColor);
  return true;
}

std::string TQXShapeItemInfo::GetAdditionalOOXMLRunProperties(const TCustomQXData& Data, int,
                                                              TQXDocXSavingData&) const {
  if (BorderWidth <= 0 || BorderColor == 0) return {};
  // The width attribute is in eighths of a point and a point is 20 twips: 15 twips give 6.
  const long Sz = std::lround(QXGetAsTwipsEx(Data.GetStyle(), BorderWidth) * 8 / 20.0);
  return "<w:bdr w:val=\"single\" w:sz=\"" + std::to_string(Sz) + "\" w:space=\"0\" w:color=\"" +
         QX_GetColorHex(BorderColor, true) + "\"/>";
}

// --- registration ------------------------------------------------------------------------------

void QXInit_fmxQXReportShapeItem() { RegisterQuillonItemClass<TQXShapeItemInfo>(qxsShapeItem); }
// Uses the same style number as the registration, so the two must change together.
void QXFinal_fmxQXReportShapeItem() { UnRegisterQuillonItemClass(qxsShapeItem); }

}  // namespace qx
