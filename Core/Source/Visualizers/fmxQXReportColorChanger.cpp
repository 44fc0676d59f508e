// Visualizer base items, their Ids, value ranges and collections, and the colour changer.
#include "Visualizers/fmxQXReportColorChanger.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"

namespace qx {

namespace {
// Places a value between a minimum and a maximum, turns that place into a colour and opacity, and
// gives visualizer items Ids that are checked against their collection. ProcessValue comes first
// and widens the automatic bounds; GetColor then converts a value to a position from 0 to 1, and
// DoGetColor blends the two or three colour stops around it. DrawGradient paints the scale through
// the same blending, so it matches the colours handed out. Ids are drawn at random on first
// request and then kept; Assign leaves them out, while streaming and AssignIdFrom carry them over.
std::int32_t DrawId() {
  static std::mt19937 gen(std::random_device{}());
  return static_cast<std::int32_t>(std::uniform_int_distribution<std::int32_t>(0, 0x7FFFFFFE)(gen));
}
}  // namespace

TQXReportCustomValueVisualizerBase::TQXReportCustomValueVisualizerBase(TCollection* ACollection)
    : TCollectionItem(ACollection) {}

// An FId below 1 means that none has been drawn yet, so merely asking can change the item. An item
// outside a visualizer collection keeps its first draw, as there is nothing to compare it with.
TQXValueVisualizerId TQXReportCustomValueVisualizerBase::GetId() {
  if (FId >= 1) return FId;
  auto* C = dynamic_cast<TQXReportCustomValueVisualizerCollection*>(Collection());
  for (;;) {
    // The candidate is stored before the others are asked. Another item without an Id draws its
    // own during the scan and asks this one in turn; it gets the candidate back at once instead of
    // starting an endless recursion. A draw of 0 becomes 1, since 0 means no Id.
    FId = std::max(1, DrawId());
    bool Taken = false;
    if (C) {
      for (int i = 0; i < C->Count() && !Taken; ++i) {
        auto* Other = static_cast<TQXReportCustomValueVisualizerBase*>(C->Items(i));
        Taken = Other != this && Other->GetId() == FId;
      }
      const auto& F = C->GetForbiddenIds();
      Taken = Taken || std::find(F.begin(), F.end(), FId) != F.end();
    }
    if (!Taken) return FId;
  }
}

// Source is not const because asking for its Id may draw one. Nothing is checked for duplicates
// here, so this is meant for items of different collections; within one, FindById would find only
// the first of the pair.
void TQXReportCustomValueVisualizerBase::AssignIdFrom(TQXReportCustomValueVisualizerBase& Source) {
  FId = Source.GetId();
}

// Blank values are skipped so that they cannot become a bound, and a blank bound takes the first
// real value. With both bounds automatic and blank, 5, 2, 9 gives the ranges 5 to 5, 2 to 5 and 2
// to 9. Old bounds are not cleared here, so those left from an earlier pass still count.
void TQXReportCustomValueVisualizerBase::ProcessValue(const Variant& Value) {
  if (VarIsClearOrNull(Value)) return;
  // Res < 0: Bound sorts before Value. A pair that does not compare leaves the bound alone.
  auto Order = [&](const Variant& Bound, int& Res) {
    return TQXReportQueryProcessor::CompareVariantsEx(Bound, Value, Res, false);
  };
  int Res = 0;
  if (AutoMinValue && (VarIsClearOrNull(MinValue) || (Order(MinValue, Res) && Res > 0))) MinValue = Value;
  if (AutoMaxValue && (VarIsClearOrNull(MaxValue) || (Order(MaxValue, Res) && Res < 0))) MaxValue = Value;
}

// Text that does not convert, empty and null all read as 0, so they are placed on the scale as a
// real 0 would be. The catch-all is also what upholds noexcept: an escaping exception would end
// the program.
long double TQXReportCustomValueVisualizerBase::GetFloat(const Variant& V) noexcept {
  try {
    if (V.IsString()) {
      // The number is read back from the variant after conversion, so a copy is used and the
      // caller's text stays text.
      Variant Copy = V;
      return VarToNumber(Copy, false) ? static_cast<long double>(Copy.ToDouble()) : 0.0L;
    }
    if (V.IsBoolean()) return V.BoolValue() ? 1.0L : 0.0L;
    if (V.IsEmpty() || V.IsNull()) return 0.0L;
    return static_cast<long double>(V.ToDouble());
  } catch (...) {
    // A value that has no number must not stop a generation or a paint.
    return 0.0L;
  }
}

// FId is not copied, so the target keeps its own Id; AssignWithId copies it in a second step.
void TQXReportCustomValueVisualizerBase::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TQXReportCustomValueVisualizerBase*>(Source);
  if (!S) return TCollectionItem::Assign(Source);
  Name = S->Name;
  MinValue = S->MinValue;
  MaxValue = S->MaxValue;
  ValueString = S->ValueString;
  AutoMinValue = S->AutoMinValue;
  AutoMaxValue = S->AutoMaxValue;
}

// The Id is written unconditionally and through GetId, so saving draws one for an item that has
// none. A number below 1 read from a stream counts as no Id and is replaced at the next GetId.
void TQXReportCustomValueVisualizerBase::DefineProperties(TFiler& Filer) {
  TCollectionItem::DefineProperties(Filer);
  Filer.DefineProperty(
      u"IDProp", [this](TReader& R) { FId = R.ReadInteger(); }, [this](TWriter& W) { W.WriteInteger(GetId()); }, true);
}

const TPropertyTable& TQXReportCustomValueVisualizerBase::ClassProperties() {
  using B = TQXReportCustomValueVisualizerBase;
  static const auto table = TPropertyTable::Build<B>(&TPersistent::ClassProperties(), [](TPropertyBuilder<B>& b) {
    b.String(u"Name", &B::Name, [](B& x, const String& v) { x.Name = v; });
    b.Variant(u"MinValue", &B::MinValue, [](B& x, const Variant& v) { x.MinValue = v; });
    b.Variant(u"MaxValue", &B::MaxValue, [](B& x, const Variant& v) { x.MaxValue = v; });
    // Stored when they differ from the class's own default (a fixed-range class has False).
    b.Boolean(u"AutoMinValue", &B::AutoMinValue, [](B& x, bool v) { x.AutoMinValue = v; })
        .NoDefault()
        .StoredWhen([](const B& x) { return x.AutoMinValue != x.GetDefaultAutoRange(); });
    b.Boolean(u"AutoMaxValue", &B::AutoMaxValue, [](B& x, bool v) { x.AutoMaxValue = v; })
        .NoDefault()
        .StoredWhen([](const B& x) { return x.AutoMaxValue != x.GetDefaultAutoRange(); });
    b.String(u"ValueString", &B::ValueString, [](B& x, const String& v) { x.ValueString = v; });
  });
  return *table;
}

// Searching goes through GetId and so gives Ids to items still without one. An Id of 0 passes the
// test but matches nothing, because GetId returns at least 1.
int TQXReportCustomValueVisualizerCollection::FindById(TQXValueVisualizerId Id) {
  if (Id < 0) return -1;
  for (int i = 0; i < Count(); ++i)
    if (static_cast<TQXReportCustomValueVisualizerBase*>(Items(i))->GetId() == Id) return i;
  return -1;
}

TQXReportCustomValueVisualizerBase* TQXReportCustomValueVisualizerCollection::FindItemById(TQXValueVisualizerId Id) {
  const int i = FindById(Id);
  return i < 0 ? nullptr : static_cast<TQXReportCustomValueVisualizerBase*>(Items(i));
}

// Ids are paired by position after the items have been copied, so this relies on Assign keeping
// the order of Source.
void TQXReportCustomValueVisualizerCollection::AssignWithId(TQXReportCustomValueVisualizerCollection& Source) {
  if (&Source == this) return;
  Assign(&Source);
  for (int i = 0; i < Count() && i < Source.Count(); ++i)
    static_cast<TQXReportCustomValueVisualizerBase*>(Items(i))
        ->AssignIdFrom(*static_cast<TQXReportCustomValueVisualizerBase*>(Source.Items(i)));
}

TQXReportColorChangerItem::TQXReportColorChangerItem(TCollection* ACollection)
    : TQXReportCustomValueVisualizerBase(ACollection) {}

// std::clamp would let NaN through, so NaN is refused and the old value stays; -5 becomes 0 and
// 120 becomes 100.
void TQXReportColorChangerItem::SetPercentMiddle(float Value) {
  if (!std::isnan(Value)) FPercentMiddle = std::clamp(Value, 0.0f, 100.0f);
}

// The base part runs for every source, so a visualizer of another class still passes on its name
// and range while the colours here stay.
void TQXReportColorChangerItem::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportColorChangerItem*>(Source)) {
    FColorBegin = S->FColorBegin;
    FColorMiddle = S->FColorMiddle;
    FColorEnd = S->FColorEnd;
    OpacityBegin = S->OpacityBegin;
    OpacityMiddle = S->OpacityMiddle;
    OpacityEnd = S->OpacityEnd;
    SetPercentMiddle(S->FPercentMiddle);
  }
  TQXReportCustomValueVisualizerBase::Assign(Source);
}

bool TQXReportColorChangerItem::GetColor(const Variant& Value, TAlphaColor& Color, TQXOpacity& Opacity) const {
  // Only null counts as no value here: an empty value or bound reads as 0.
  if (Value.IsNull() || MaxValue.IsNull() || MinValue.IsNull()) return false;
  const long double Max = GetFloat(MaxValue), Min = GetFloat(MinValue);
  // Bounds this close would mean dividing by almost nothing, so every value gets the begin colour.
  // Taking the absolute difference lets a reversed range through: with minimum 10 and maximum 0,
  // 10 is the begin and 0 the end.
  if (std::fabs(Max - Min) < 1e-8L) {
    Color = FColorBegin;
    Opacity = OpacityBegin;
    return true;
  }
  // With bounds 20 and 60, a value of 30 gives 0.25, while 80 gives 1.5, which DoGetColor cuts to
  // 1.
  DoGetColor(static_cast<float>((GetFloat(Value) - Min) / (Max - Min)), Color, Opacity);
  return true;
}

namespace {
// Nearest integer with halves to the even neighbour, limited to 0..Limit.
int RoundToLimit(double V, int Limit) {
  // Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  // The limits are compared as doubles because casting a double that int cannot hold is undefined.
  const double R = std::nearbyint(V);
  return R <= 0 ? 0 : R >= Limit ? Limit : static_cast<int>(R);
}
}  // namespace

void TQXReportColorChangerItem::DoGetColor(float t, TAlphaColor& Color, TQXOpacity& Opacity) const {
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  const float P = FPercentMiddle;
  TAlphaColor C1 = FColorBegin, C2 = FColorEnd;
  TQXOpacity O1 = OpacityBegin, O2 = OpacityEnd;
  // A middle colour of 0 switches the middle stop off: begin and end are blended directly and
  // PercentMiddle has no effect.
  if (FColorMiddle != 0) {
    // Each part is stretched to 0..1 again. With PercentMiddle 25, t = 0.1 becomes 0.4 of the way
    // from begin to middle, and t = 0.7 becomes 0.45 * 100 / 75 = 0.6 from middle to end.
    if (t < P * 0.01f) {
      C2 = FColorMiddle;
      O2 = OpacityMiddle;
      t = P <= 1e-8f ? 0.5f : t * 100.0f / P;
    } else {
      C1 = FColorMiddle;
      O1 = OpacityMiddle;
      t = t - P * 0.01f;
      t = 100.0f - P <= 1e-8f ? 0.5f : t * 100.0f / (100.0f - P);
    }
  }
  const float u = 1.0f - t;
  // Only red, green and blue are mixed; the stops' alpha bytes are not used, and transparency
  // travels in Opacity. Channels 0 and 255 at t = 0.4 give 102.
  auto Mix = [&](std::uint8_t A, std::uint8_t B) {
    return static_cast<std::uint8_t>(RoundToLimit(double(B) * t + double(A) * u, 255));
  };
  Color = MakeColor(Mix(RedOf(C1), RedOf(C2)), Mix(GreenOf(C1), GreenOf(C2)), Mix(BlueOf(C1), BlueOf(C2)));
  Opacity = RoundToLimit(double(O2) * t + double(O1) * u, QXOpaque);
}

void TQXReportColorChangerItem::DrawGradient(TCanvas& Canvas, const TRectF& Rect, TAlphaColor BackgroundColor,
                                             TQXGraphicInterface& GraphicInterface) const {
  TQXCanvasScope Scope(GraphicInterface, &Canvas, false);
  TQXFMXCanvas* C = Scope.Get();
  // The last column is Right - 1, so a rectangle from 10 to 110 has columns 10 to 109 and a span
  // of 99, which puts t at exactly 0 and 1 on the outer columns. With fractional edges, rounding
  // can push a column slightly outside; DoGetColor limits t again.
  const double Span = static_cast<double>(Rect.Right) - 1 - Rect.Left;
  const long First = std::lrint(Rect.Left), Last = std::lrint(Rect.Right - 1);
  for (long x = First; x <= Last; ++x) {
    // A rectangle at most a pixel wide has no scale to show: its one column is the begin.
    const float t = Span > 0 ? static_cast<float>((x - Rect.Left) / Span) : 0.0f;
    TAlphaColor Col = 0;
    TQXOpacity Op = QXOpaque;
    DoGetColor(t, Col, Op);
    // Opacity is worked into the colour here, because the pen gets only a colour. An Op of 25000
    // gives a = 0.25, so red 200 over a background of 100 becomes 125.
    if (Op < QXOpaque) {
      const double a = Op / 100000.0;
      auto Blend = [&](std::uint8_t F, std::uint8_t B) {
        return static_cast<std::uint8_t>(RoundToLimit(F * a + B * (1 - a), 255));
      };
      Col = MakeColor(Blend(RedOf(Col), RedOf(BackgroundColor)), Blend(GreenOf(Col), GreenOf(BackgroundColor)),
                      Blend(BlueOf(Col), BlueOf(BackgroundColor)));
    }
    GraphicInterface.SetPen(C, Col, 1.0f, psSolid);
    GraphicInterface.Line(C, static_cast<float>(x), Rect.Top, static_cast<float>(x), Rect.Bottom);
  }
}

void TQXReportColorChangerItem::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizerBase::DefineProperties(Filer);
  struct Stop { const char16_t* Name; const char16_t* OpacityName; TAlphaColor* Color; TAlphaColor Default; };
  // A colour equal to its default is not written, so a new item must start with these same
  // defaults or a saved scale would load with other colours.
  const Stop Stops[] = {{u"ColorBegin", u"ColorBeginOpacity", &FColorBegin, DefaultColorBegin},
                        {u"ColorMiddle", u"ColorMiddleOpacity", &FColorMiddle, DefaultColorMiddle},
                        {u"ColorEnd", u"ColorEndOpacity", &FColorEnd, DefaultColorEnd}};
  for (const Stop& S : Stops) {
    // The lambdas capture the pointer to the item's field, not the local Stop entry, so they do
    // not depend on the array.
    TAlphaColor* C = S.Color;
    Filer.DefineProperty(
        S.Name, [C](TReader& R) { *C = ReadQXColorAsColor(R); },
        [C](TWriter& W) { WriteQXColorAsColor(W, *C); }, *C != S.Default);
  }
  // Opacities follow in a second pass because reading a colour replaces the whole field, whereas
  // the opacity reader works on the value already there.
  for (const Stop& S : Stops) {
    TAlphaColor* C = S.Color;
    Filer.DefineProperty(
        S.OpacityName, [C](TReader& R) { ReadQXColorOpacity(R, *C); }, [C](TWriter& W) { WriteQXColorOpacity(W, *C); },
        ColorHasOpacity(*C));
  }
}

const TPropertyTable& TQXReportColorChangerItem::ClassProperties() {
  using C = TQXReportColorChangerItem;
  static const auto table =
      TPropertyTable::Build<C>(&TQXReportCustomValueVisualizerBase::ClassProperties(), [](TPropertyBuilder<C>& b) {
        // The limits apply to values set through the property table; code that assigns the field
        // directly must keep to 0..QXOpaque itself.
        b.Integer(u"OpacityBegin", &C::OpacityBegin, [](C& x, int v) { x.OpacityBegin = std::clamp(v, 0, QXOpaque); },
                  QXOpaque);
        b.Integer(u"OpacityMiddle", &C::OpacityMiddle, [](C& x, int v) { x.OpacityMiddle = std::clamp(v, 0, QXOpaque); },
                  QXOpaque);
        b.Integer(u"OpacityEnd", &C::OpacityEnd, [](C& x, int v) { x.OpacityEnd = std::clamp(v, 0, QXOpaque); }, QXOpaque);
        b.Float(u"PercentMiddle", &C::GetPercentMiddle, [](C& x, double v) { x.SetPercentMiddle(static_cast<float>(v)); },
                50.0)
            .StoredWhen([](const C& x) { return std::fabs(x.GetPercentMiddle() - 50.0) > 1e-8; });
      });
  return *table;
}

// Fixing the item class here is what makes the unchecked casts in the base collection's lookups
// valid.
TQXReportColorChangers::TQXReportColorChangers(TPersistent* AOwner)
    : TQXReportCustomValueVisualizerCollection(AOwner, TCollectionItemClass::Of<TQXReportColorChangerItem>()) {}

}  // namespace qx
