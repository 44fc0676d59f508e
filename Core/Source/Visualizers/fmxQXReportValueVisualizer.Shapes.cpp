// The visualizers that draw shapes with DrawShape: the shape base, the coloured shape with
// its threshold items, and the shape repeater.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"
#include "Visualizers/fmxQXReportValueVisualizer.Private.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx {

namespace {
using viz::Larger1;
using viz::RoundEven;
using viz::TDrawing;

// The number a threshold stands for; False for an empty, null or non-numeric one, which then
// never applies and sorts first.
bool ThresholdOf(const Variant& V, long double& X) {
  // Empty and null values are turned away first, so an item whose Value was not filled in counts
  // as having no threshold.
  if (VarIsClearOrNull(V)) return false;
  // VarToNumber gets a copy, so the caller's variant keeps its value and type whatever the
  // conversion does.
  Variant Copy = V;
  // A Boolean is refused before any conversion is tried, so True cannot act as a threshold.
  if (V.IsBoolean() || !VarToNumber(Copy, false)) return false;
  try {
    X = Copy.ToDouble();
  } catch (...) {
    // A conversion that raises means "not a number" here; callers see only False and no exception
    // leaves this function.
    return false;
  }
  // NaN has no order, so letting it through would break the comparison in Sort. X may already hold
  // NaN when the result is False, so callers must read X only after True.
  return !std::isnan(X);
}
}  // namespace

// --- the shape base ---------------------------------------------------------------------------

TQXReportCustomShapeVisualizer::TQXReportCustomShapeVisualizer(TCollection* ACollection)
    : TQXReportCustomValueVisualizer(ACollection), FShapeProperties(std::make_unique<TQXReportShapeProperties>()) {}

TQXReportCustomShapeVisualizer::~TQXReportCustomShapeVisualizer() = default;

// The properties object belongs to this visualizer and is not replaced: Value is assigned into it
// and stays with the caller. Null and the object itself are ignored.
void TQXReportCustomShapeVisualizer::SetShapeProperties(const TQXReportShapeProperties* Value) {
  if (Value && Value != FShapeProperties.get()) FShapeProperties->Assign(Value);
}

// Takes over the fields of this level only from another shape visualizer, but passes any source on
// to the base, which handles the inherited part.
void TQXReportCustomShapeVisualizer::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportCustomShapeVisualizer*>(Source)) {
    FShapeProperties->Assign(S->FShapeProperties.get());
    Gradient = S->Gradient;
    LineUsesFillColor = S->LineUsesFillColor;
    ShapeScaleX = S->ShapeScaleX;
  }
  TQXReportCustomValueVisualizer::Assign(Source);
}

const TPropertyTable& TQXReportCustomShapeVisualizer::ClassProperties() {
  using V = TQXReportCustomShapeVisualizer;
  // The table is built on the first call and shared by all instances. It chains to the parent
  // class's table, and the derived visualizers below chain to this one in the same way.
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomValueVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Persistent(u"ShapeProperties", [](V& x) { return x.GetShapeProperties(); });
        b.Boolean(u"Gradient", &V::Gradient, [](V& x, bool v) { x.Gradient = v; }, true);
        b.Boolean(u"LineUsesFillColor", &V::LineUsesFillColor, [](V& x, bool v) { x.LineUsesFillColor = v; }, true);
        b.Integer(u"ShapeScaleX", &V::ShapeScaleX, [](V& x, int v) { x.ShapeScaleX = v; }, 100);
      });
  return *table;
}

// --- conditional items ------------------------------------------------------------------------

TQXConditionalShapePropertiesItem::TQXConditionalShapePropertiesItem(TCollection* ACollection)
    : TCollectionItem(ACollection) {}

// Unlike the visualizers' Assign, a matching source is handled completely here and the base is
// called only for a source of another type.
void TQXConditionalShapePropertiesItem::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TQXConditionalShapePropertiesItem*>(Source);
  if (!S) return TCollectionItem::Assign(Source);
  AlphaColor = S->AlphaColor;
  Value = S->Value;
  DeltaAngle = S->DeltaAngle;
}

void TQXConditionalShapePropertiesItem::DefineProperties(TFiler& Filer) {
  TCollectionItem::DefineProperties(Filer);
  // The colour is streamed by hand and so is absent from ClassProperties. It is written only when
  // it differs from 0xFFFFFFFF; a changed default must be changed here too, or items holding the
  // new default would be stored needlessly and those holding the old one lost.
  Filer.DefineProperty(
      u"Color", [this](TReader& R) { AlphaColor = ReadQXColorAsColor(R); },
      [this](TWriter& W) { WriteQXColorAsColor(W, AlphaColor); }, AlphaColor != 0xFFFFFFFF);
  // Opacity is kept inside AlphaColor, so it has to be read after the colour: the assignment in
  // the "Color" reader replaces the whole value, opacity included.
  Filer.DefineProperty(
      u"ColorOpacity", [this](TReader& R) { ReadQXColorOpacity(R, AlphaColor); },
      [this](TWriter& W) { WriteQXColorOpacity(W, AlphaColor); }, ColorHasOpacity(AlphaColor));
}

const TPropertyTable& TQXConditionalShapePropertiesItem::ClassProperties() {
  using I = TQXConditionalShapePropertiesItem;
  static const auto table = TPropertyTable::Build<I>(&TCollectionItem::ClassProperties(), [](TPropertyBuilder<I>& b) {
    b.Variant(u"Value", &I::Value, [](I& x, const Variant& v) { x.Value = v; });
    // An angle within 1e-8 of zero is not stored, so rounding noise left by calculations does not
    // end up in the document.
    b.Float(u"DeltaAngle", &I::DeltaAngle, [](I& x, double v) { x.DeltaAngle = v; }, 0)
        .NoDefault()
        .StoredWhen([](const I& x) { return std::fabs(x.DeltaAngle) > 1e-8; });
  });
  return *table;
}

TQXConditionalShapePropertiesCollection::TQXConditionalShapePropertiesCollection(TPersistent*)
    : TCollection(TCollectionItemClass::Of<TQXConditionalShapePropertiesItem>()) {}

// Returns the index of the first item whose threshold lies within 1e-8 of V, or -1 when there is
// none or V itself is not numeric. For V = 50, an item at 50.000000001 matches and one at
// 50.0000001 does not. Items without a numeric threshold are passed over.
int TQXConditionalShapePropertiesCollection::FindByValue(const Variant& V) const {
  long double X = 0;
  if (!ThresholdOf(V, X)) return -1;
  for (int i = 0; i < Count(); ++i) {
    long double Y = 0;
    if (ThresholdOf(GetItem(i)->Value, Y) && std::fabs(X - Y) < 1e-8L) return i;
  }
  return -1;
}

// Puts the items in ascending order of threshold, those without a numeric one in front: 50, null,
// 0 becomes null, 0, 50. FindConditionalShapeProperties scans from the end and relies on this
// order, but does not sort by itself.
void TQXConditionalShapePropertiesCollection::Sort() {
  struct TKey {
    bool Numeric;
    long double X;
    TQXConditionalShapePropertiesItem* Item;
  };
  // Thresholds are converted once, into a separate list. The item pointers in it stay valid while
  // SetIndex moves the items about in the collection.
  std::vector<TKey> Keys;
  for (int i = 0; i < Count(); ++i) {
    TKey K{false, 0, GetItem(i)};
    K.Numeric = ThresholdOf(K.Item->Value, K.X);
    Keys.push_back(K);
  }
  // Stable, so items with equal thresholds, and those without one, keep their relative order. That
  // matters for duplicates, because the later of two equal items is the one the lookup finds.
  std::stable_sort(Keys.begin(), Keys.end(), [](const TKey& A, const TKey& B) {
    // Numeric and non-numeric keys are separated before X is looked at; X has no meaning for a
    // non-numeric key. Two non-numeric keys compare as equal.
    if (A.Numeric != B.Numeric) return !A.Numeric;
    return A.Numeric && A.X < B.X;
  });
  BeginUpdate();
  // Indices are assigned from 0 upwards, so an item being moved comes from position i or later and
  // those already placed before it are not shifted. The update bracket makes the moves one change
  // of the collection.
  for (int i = 0; i < static_cast<int>(Keys.size()); ++i) Keys[static_cast<std::size_t>(i)].Item->SetIndex(i);
  EndUpdate();
}

// --- coloured shape ---------------------------------------------------------------------------

TQXReportColoredShapeVisualizer::TQXReportColoredShapeVisualizer(TCollection* ACollection)
    : TQXReportCustomShapeVisualizer(ACollection),
      FConditional(std::make_unique<TQXConditionalShapePropertiesCollection>(this)) {}

TQXReportColoredShapeVisualizer::~TQXReportColoredShapeVisualizer() = default;

// Like SetShapeProperties, assigns into the owned collection and leaves the argument with the
// caller; null and the collection itself are ignored.
void TQXReportColoredShapeVisualizer::SetConditionalShapeProperties(
    const TQXConditionalShapePropertiesCollection* Value) {
  if (Value && Value != FConditional.get()) FConditional->Assign(Value);
}

void TQXReportColoredShapeVisualizer::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportColoredShapeVisualizer*>(Source)) {
    FConditional->Assign(S->FConditional.get());
    AbsoluteValues = S->AbsoluteValues;
    MaxSize = S->MaxSize;
  }
  TQXReportCustomShapeVisualizer::Assign(Source);
}

void TQXReportColoredShapeVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                              TQXStyleUnits NewUnits) {
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  // MaxSize is a length in style units, so its number has to change along with the units to keep
  // the same size on the page. A new length field needs the same treatment here.
  MaxSize = TQXStyle::GetAsDifferentUnitsEx(MaxSize, OldUnits, NewUnits);
}

// Picks the colour and angle for X, which is a percentage or the value itself depending on
// AbsoluteValues. The last item with X >= threshold wins: with 0, 33 and 67, X = 50 fails 67 and
// takes 33, and exactly 67 takes 67. Below all thresholds, such as -5, the visualizer's own colour
// and start angle apply.
void TQXReportColoredShapeVisualizer::FindConditionalShapeProperties(long double X, TAlphaColor& Color,
                                                                     double& Angle) const {
  const double Start = GetShapeProperties()->GetStartAngle();
  for (int i = FConditional->Count() - 1; i >= 0; --i) {
    const TQXConditionalShapePropertiesItem* Item = FConditional->GetItem(i);
    long double T = 0;
    if (ThresholdOf(Item->Value, T) && X >= T) {
      Color = Item->AlphaColor;
      // An item's angle is relative: it is added to the start angle of the shape, so changing the
      // start angle turns the shapes of all items together.
      Angle = Item->DeltaAngle + Start;
      return;
    }
  }
  Color = GetAlphaColor();
  Angle = Start;
}

// The size the visualizer would take up within Size, margins included. No device is passed, and
// both dimensions are converted as horizontal lengths from the one PixelsPerInch.
TSizeF TQXReportColoredShapeVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                       int PixelsPerInch) const {
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  float W = Size.Width, H = Size.Height;
  // The margins are added to the limit because Size includes them while MaxSize applies to the
  // shape alone. Zero or less means no limit.
  if (MaxSize > 0) {
    W = std::min(W, Px(MaxSize) + 2 * Px(HMargin));
    H = std::min(H, Px(MaxSize) + 2 * Px(VMargin));
  }
  EmbedSquare(W, H, W, H, ShapeScaleX, nullptr);
  return {W, H};
}

void TQXReportColoredShapeVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                                   const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                                   PQXScreenAndDevice PSaD, float PixelsPerInch,
                                                   TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  // The scale can be set to any integer through its property, so it is raised to at least 1 before
  // EmbedSquare uses it. The corrected value stays in the visualizer.
  if (ShapeScaleX <= 0) ShapeScaleX = 1;
  long double Min = 0, Max = 0, V = 0;
  // Only qxrdmValue needs a real value; when GetMMV cannot supply one, the cell is left without a
  // shape. The other modes go on with Min, Max and V at zero and must not use them.
  if (DrawingMode == qxrdmValue && !GetMMV(Min, Max, V, Value, false, true)) return;
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), vm = Len(VMargin, false);
  // Margins are taken off both sides, and at least one pixel remains: a width of 100 with margins
  // of 2 gives 96, while a width of 3 would give -1 and becomes 1.
  float W = Larger1(MinCellSize.Width - 2 * hm), H = Larger1(MinCellSize.Height - 2 * vm);
  if (MaxSize > 0) {
    W = std::min(W, Len(MaxSize, true));
    H = std::min(H, Len(MaxSize, false));
  }
  // The size must be final before the next step, since GetVisualizerRect places a rectangle of
  // exactly this size inside R.
  EmbedSquare(W, H, W, H, ShapeScaleX, PSaD);
  const TRectF Box = GetVisualizerRect(R, W, H, hm, vm);

  // These defaults are what modes other than qxrdmValue draw with; in that mode the lookup
  // overwrites both.
  TAlphaColor Color = GetAlphaColor();
  double Angle = GetShapeProperties()->GetStartAngle();
  // Without AbsoluteValues the thresholds are percentages of the range: Min 20, Max 120 and V 70
  // give 50.
  if (DrawingMode == qxrdmValue)
    FindConditionalShapeProperties(AbsoluteValues ? V : (V - Min) * 100 / (Max - Min), Color, Angle);

  TDrawing D(Canvas, InPaintMethod);
  viz::SetPenAndBrush(*D.GI, D.C, GetLineAlphaColor(), Color, Gradient, LineUsesFillColor, DrawingMode, PSaD,
                      PixelsPerInch);
  // Has to follow SetPenAndBrush, because the gradient is derived from the brush colour set there.
  // Design mode is left out as it draws outlines without a fill.
  if (Gradient && DrawingMode != qxrdmDesign) viz::SetGradientFill(*D.GI, D.C, Box);
  const TQXReportShapeProperties& P = *GetShapeProperties();
  // Angle is passed instead of the start angle from the properties, as it already contains that
  // angle plus the item's delta.
  DrawShape(*D.GI, D.C, P.GetShape(), Box, P.GetMiddlePercent(), P.GetPointCount(), Angle);
}

const TPropertyTable& TQXReportColoredShapeVisualizer::ClassProperties() {
  using V = TQXReportColoredShapeVisualizer;
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomShapeVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Collection(u"ConditionalShapeProperties", [](V& x) { return x.GetConditionalShapeProperties(); });
        b.Boolean(u"AbsoluteValues", &V::AbsoluteValues, [](V& x, bool v) { x.AbsoluteValues = v; }, false);
        b.Integer(u"MaxSize", &V::MaxSize, [](V& x, int v) { x.MaxSize = v; }, 0);
      });
  return *table;
}

// --- shape repeater ---------------------------------------------------------------------------

TQXReportShapeRepeaterVisualizer::TQXReportShapeRepeaterVisualizer(TCollection* ACollection)
    : TQXReportCustomShapeVisualizer(ACollection) {
  // Replaces the inherited default colour. It fills the shapes that count as reached; the
  // remaining ones use AlphaColorEmpty.
  SetAlphaColor(0xFFF8CF39);
}

void TQXReportShapeRepeaterVisualizer::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportShapeRepeaterVisualizer*>(Source)) {
    RowCount = S->RowCount;
    ColCount = S->ColCount;
    Direction = S->Direction;
    Spacing = S->Spacing;
    Padding = S->Padding;
    MaxShapeSize = S->MaxShapeSize;
    AlphaColorEmpty = S->AlphaColorEmpty;
    LineAlphaColorEmpty = S->LineAlphaColorEmpty;
    BackgroundAlphaColor = S->BackgroundAlphaColor;
    OpacityEmpty = S->OpacityEmpty;
    BackgroundOpacity = S->BackgroundOpacity;
  }
  TQXReportCustomShapeVisualizer::Assign(Source);
}

void TQXReportShapeRepeaterVisualizer::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizer::DefineProperties(Filer);
  // The background pair's names are those stored documents carry.
  Filer.DefineProperty(
      u"ColorEmpty", [this](TReader& R) { AlphaColorEmpty = ReadQXColorAsColor(R); },
      [this](TWriter& W) { WriteQXColorAsColor(W, AlphaColorEmpty); }, AlphaColorEmpty != 0xFFC0C0C0);
  // The three colours of this class follow one pattern: each is stored only when it differs from
  // the default named in its condition, so that constant must stay equal to the field's initial
  // value.
  Filer.DefineProperty(
      u"LineColorEmpty", [this](TReader& R) { LineAlphaColorEmpty = ReadQXColorAsColor(R); },
      [this](TWriter& W) { WriteQXColorAsColor(W, LineAlphaColorEmpty); }, LineAlphaColorEmpty != 0xFF000000);
  Filer.DefineProperty(
      u"BackgroundColorEmpty", [this](TReader& R) { BackgroundAlphaColor = ReadQXColorAsColor(R); },
      [this](TWriter& W) { WriteQXColorAsColor(W, BackgroundAlphaColor); }, BackgroundAlphaColor != 0);
  // The opacity entries come after all three colours, because reading a colour overwrites the
  // opacity held in the same field.
  Filer.DefineProperty(
      u"ColorEmptyOpacity", [this](TReader& R) { ReadQXColorOpacity(R, AlphaColorEmpty); },
      [this](TWriter& W) { WriteQXColorOpacity(W, AlphaColorEmpty); }, ColorHasOpacity(AlphaColorEmpty));
  Filer.DefineProperty(
      u"LineColorEmptyOpacity", [this](TReader& R) { ReadQXColorOpacity(R, LineAlphaColorEmpty); },
      [this](TWriter& W) { WriteQXColorOpacity(W, LineAlphaColorEmpty); }, ColorHasOpacity(LineAlphaColorEmpty));
  Filer.DefineProperty(
      u"BackgroundColorOpacity", [this](TReader& R) { ReadQXColorOpacity(R, BackgroundAlphaColor); },
      [this](TWriter& W) { WriteQXColorOpacity(W, BackgroundAlphaColor); }, ColorHasOpacity(BackgroundAlphaColor));
}

void TQXReportShapeRepeaterVisualizer::ConvertToDifferentUnits(const TQXStyle& AQXStyle, TQXStyleUnits OldUnits,
                                                               TQXStyleUnits NewUnits) {
  // Row and column counts are plain numbers and stay as they are; only the three lengths below
  // depend on the units.
  TQXReportCustomValueVisualizer::ConvertToDifferentUnits(AQXStyle, OldUnits, NewUnits);
  Spacing = TQXStyle::GetAsDifferentUnitsEx(Spacing, OldUnits, NewUnits);
  Padding = TQXStyle::GetAsDifferentUnitsEx(Padding, OldUnits, NewUnits);
  MaxShapeSize = TQXStyle::GetAsDifferentUnitsEx(MaxShapeSize, OldUnits, NewUnits);
}

void TQXReportShapeRepeaterVisualizer::GetShapeRowCol(long long I, long long& Row, long long& Col) const {
  const long long nr = RowCount, nc = ColCount, N = nr * nc;
  switch (Direction) {
    case qxrbdRight: Row = I / nc; Col = I % nc; break;
    case qxrbdLeft: Row = (N - 1 - I) / nc; Col = (N - 1 - I) % nc; break;
    case qxrbdUp: Row = (N - 1 - I) % nr; Col = (N - 1 - I) / nr; break;
    case qxrbdDown: Row = I % nr; Col = I / nr; break;
  }
}

TSizeF TQXReportShapeRepeaterVisualizer::GetContentSize(const TSizeF& Size, const TQXStyle& AQXStyle,
                                                        int PixelsPerInch) const {
  // An empty grid takes no room; the check also keeps the divisions below from dividing by zero.
  if (RowCount < 1 || ColCount < 1) return {0, 0};
  const float Ppi = static_cast<float>(PixelsPerInch);
  auto Px = [&](TQXStyleLength L) { return LengthToDevicePixels(L, AQXStyle, nullptr, Ppi, true); };
  const float hm = Px(HMargin), vm = Px(VMargin), sp = Px(Spacing);
  const float nc = static_cast<float>(ColCount), nr = static_cast<float>(RowCount);
  // n shapes have n - 1 gaps between them, so that many spacings come off before dividing: 110
  // pixels without margins, 5 columns and a spacing of 2 give (110 - 8) / 5 = 20.4 per shape.
  float SW = Larger1((Size.Width - 2 * hm - (nc - 1) * sp) / nc);
  float SH = Larger1((Size.Height - 2 * vm - (nr - 1) * sp) / nr);
  if (MaxShapeSize > 0) {
    SW = std::min(SW, Px(MaxShapeSize));
    SH = std::min(SH, Px(MaxShapeSize));
  }
  EmbedSquare(SW, SH, SW, SH, ShapeScaleX, nullptr);
  // Rebuilds the total from the final shape size. Every shape brings a gap with it and the surplus
  // last one is taken off: 5 shapes of 16 with a spacing of 2 give 18 * 5 - 2 = 88, plus the
  // margins.
  return {(SW + sp) * nc - sp + 2 * hm, (SH + sp) * nr - sp + 2 * vm};
}

void TQXReportShapeRepeaterVisualizer::DisplayValue(TCanvas& Canvas, const TRectF& R, const TSizeF& MinCellSize,
                                                    const Variant& Value, const TQXStyle& AQXStyle, bool, bool,
                                                    PQXScreenAndDevice PSaD, float PixelsPerInch,
                                                    TQXReportDrawingMode DrawingMode, bool InPaintMethod) {
  if (RowCount < 1 || ColCount < 1) return;
  // The counts are widened before multiplying, so that the product of two large int values does
  // not overflow before it is compared with MaxShapeCount.
  const long long nr = RowCount, nc = ColCount, N = nr * nc;
  // The loop below draws shape by shape, so a grid above this limit is skipped as a whole instead
  // of being drawn in part.
  if (N > MaxShapeCount) return;
  long double Min = 0, Max = 0, V = 0;
  if (DrawingMode == qxrdmValue && !GetMMV(Min, Max, V, Value, false, true)) return;
  auto Len = [&](TQXStyleLength L, bool Horz) { return LengthToDevicePixels(L, AQXStyle, PSaD, PixelsPerInch, Horz); };
  const float hm = Len(HMargin, true), spx = Len(Spacing, true), padx = Len(Padding, true);
  const float vm = Len(VMargin, false), spy = Len(Spacing, false), pady = Len(Padding, false);
  // Margins lie outside the background and padding inside it, so both are subtracted on each side.
  // The result is not raised to 1 as in GetContentSize, which lets the next check see a grid that
  // does not fit.
  float SW = (MinCellSize.Width - 2 * (hm + padx) - (nc - 1) * spx) / nc;
  float SH = (MinCellSize.Height - 2 * (vm + pady) - (nr - 1) * spy) / nr;
  // A grid whose shapes would be narrower than a pixel is no picture: draw nothing.
  if (!(SW >= 1) || !(SH >= 1)) return;
  if (MaxShapeSize > 0) {
    SW = std::min(SW, Len(MaxShapeSize, true));
    SH = std::min(SH, Len(MaxShapeSize, false));
  }
  EmbedSquare(SW, SH, SW, SH, ShapeScaleX, PSaD);
  // The rectangle covers the shapes, the gaps between them and the padding, but not the margins,
  // which GetVisualizerRect receives separately.
  const float TW = (SW + spx) * nc - spx + 2 * padx, TH = (SH + spy) * nr - spy + 2 * pady;
  const TRectF Box = GetVisualizerRect(R, TW, TH, hm, vm);
  // F is the number of filled shapes: shapes 0 to F - 1 are filled, the rest empty. With 5 shapes
  // and a range of 0 to 100, a value of 70 gives 3.5 and so 4, while 50 gives 2.5 and so 2. Values
  // outside the range are clamped to none or all. Other modes show half, rounded down.
  const long long F = DrawingMode == qxrdmValue
                          ? std::clamp(static_cast<long long>(RoundEven(static_cast<double>((V - Min) / (Max - Min) * N))),
                                       0LL, N)
                          : N / 2;

  TDrawing D(Canvas, InPaintMethod);
  TQXGraphicInterface& GI = *D.GI;
  // The background goes first so that the shapes are painted over it; a colour of 0 means there is
  // none.
  if (BackgroundAlphaColor != 0) {
    GI.SetPen(D.C, 0, 0, psClear);
    GI.SetBrush(D.C, BackgroundAlphaColor, 255);
    // Smoothing is off for the rectangle, which keeps its edges sharp, and must be switched on
    // again before the shapes are drawn.
    GI.SetAntialiasing(D.C, false);
    if (BackgroundOpacity != QXOpaque) GI.SetBrush(D.C, GI.GetBrushColor(D.C), GetPhysicalOpacity(BackgroundOpacity));
    GI.Rectangle(D.C, Box);
    GI.SetAntialiasing(D.C, true);
  }
  auto Look = [&](bool Empty) {
    viz::SetPenAndBrush(GI, D.C, Empty ? LineAlphaColorEmpty : GetLineAlphaColor(),
                        Empty ? AlphaColorEmpty : GetAlphaColor(), Gradient, LineUsesFillColor, DrawingMode, PSaD,
                        PixelsPerInch);
  };
  Look(false);
  // b follows the brush of the current look and is the base of the gradients in the loop; 0 means
  // there is no fill to shade.
  TAlphaColor b = GI.GetBrushColor(D.C);
  std::uint8_t op = 255;
  const TQXReportShapeProperties& P = *GetShapeProperties();
  for (long long i = 0; i < N; ++i) {
    // Reached at most once, so pen and brush are changed a single time. With F = 0 it happens
    // before the first shape, and with F = N not at all.
    if (i == F) {
      Look(true);
      b = GI.GetBrushColor(D.C);
      TAlphaColor PenColor = 0;
      float Width = 0;
      TPenStyle Style = psSolid;
      GI.GetPen(D.C, PenColor, Width, Style);
      // All shapes from here on share this look, so if one would be invisible the rest can be
      // skipped too.
      if (Style == psClear && b == 0 && DrawingMode != qxrdmDesign) break;  // empty shapes would show nothing
      op = GetPhysicalOpacity(OpacityEmpty);
      // A plain brush gets the opacity for empty shapes here, once. With Gradient the brush is set
      // anew for each shape below, and op is applied there.
      if (!Gradient && DrawingMode != qxrdmDesign) GI.SetBrush(D.C, b, op);
    }
    long long Row = 0, Col = 0;
    GetShapeRowCol(i, Row, Col);
    const float X = Box.Left + padx + (SW + spx) * static_cast<float>(Col);
    const float Y = Box.Top + pady + (SH + spy) * static_cast<float>(Row);
    const TRectF S(X, Y, X + SW, Y + SH);
    // The gradient is tied to the rectangle of its shape, so it cannot be set once outside the
    // loop.
    if (Gradient && b != 0 && DrawingMode != qxrdmDesign) {
      const TAlphaColor Light = QX_ChangeColorLuminance(b, 2.0);
      // Filled shapes run from the light colour to b and empty ones from b to the light colour,
      // which tells them apart even when both have the same colour.
      if (i < F) GI.SetGradientBrush(D.C, Light, S, b, true, op, op);
      else GI.SetGradientBrush(D.C, b, S, Light, true, op, op);
    }
    DrawShape(GI, D.C, P.GetShape(), S, P.GetMiddlePercent(), P.GetPointCount(), P.GetStartAngle());
  }
}

// The three colours are missing from this table because DefineProperties streams them.
const TPropertyTable& TQXReportShapeRepeaterVisualizer::ClassProperties() {
  using V = TQXReportShapeRepeaterVisualizer;
  static const auto table =
      TPropertyTable::Build<V>(&TQXReportCustomShapeVisualizer::ClassProperties(), [](TPropertyBuilder<V>& b) {
        b.Integer(u"RowCount", &V::RowCount, [](V& x, int v) { x.RowCount = v; }, 1);
        b.Integer(u"ColCount", &V::ColCount, [](V& x, int v) { x.ColCount = v; }, 5);
        b.Enum(u"Direction", &V::Direction, [](V& x, TQXReportBarDirection v) { x.Direction = v; }, qxrbdRight,
               {u"qxrbdRight", u"qxrbdLeft", u"qxrbdUp", u"qxrbdDown"});
        b.Integer(u"Spacing", &V::Spacing, [](V& x, int v) { x.Spacing = v; }, 1);
        b.Integer(u"Padding", &V::Padding, [](V& x, int v) { x.Padding = v; }, 1);
        b.Integer(u"MaxShapeSize", &V::MaxShapeSize, [](V& x, int v) { x.MaxShapeSize = v; }, 0);
        // Values from outside are limited to the range from 0 to QXOpaque before they are stored,
        // so one that is too large becomes fully opaque; BackgroundOpacity does the same.
        b.Integer(u"OpacityEmpty", &V::OpacityEmpty, [](V& x, int v) { x.OpacityEmpty = std::clamp(v, 0, QXOpaque); },
                  50000);
        b.Integer(u"BackgroundOpacity", &V::BackgroundOpacity,
                  [](V& x, int v) { x.BackgroundOpacity = std::clamp(v, 0, QXOpaque); }, QXOpaque);
      });
  return *table;
}

}  // namespace qx
