// Visualizer base items, their Ids and collections, and the stored colour changer.
#include "Visualizers/fmxQXReportColorChanger.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Quillon/QXUtils.h"
#include "Rtl/PropertyStreaming.h"

namespace qx {

namespace {
std::int32_t DrawId() {
  static std::mt19937 gen(std::random_device{}());
  return static_cast<std::int32_t>(std::uniform_int_distribution<std::int32_t>(0, 0x7FFFFFFE)(gen));
}
}  // namespace

TQXReportCustomValueVisualizerBase::TQXReportCustomValueVisualizerBase(TCollection* ACollection)
    : TCollectionItem(ACollection) {}

TQXValueVisualizerId TQXReportCustomValueVisualizerBase::GetId() {
  if (FId >= 1) return FId;
  auto* C = dynamic_cast<TQXReportCustomValueVisualizerCollection*>(Collection());
  for (;;) {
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

void TQXReportCustomValueVisualizerBase::AssignIdFrom(TQXReportCustomValueVisualizerBase& Source) {
  FId = Source.GetId();
}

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
    b.Boolean(u"AutoMinValue", &B::AutoMinValue, [](B& x, bool v) { x.AutoMinValue = v; }, true);
    b.Boolean(u"AutoMaxValue", &B::AutoMaxValue, [](B& x, bool v) { x.AutoMaxValue = v; }, true);
    b.String(u"ValueString", &B::ValueString, [](B& x, const String& v) { x.ValueString = v; });
  });
  return *table;
}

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

void TQXReportCustomValueVisualizerCollection::AssignWithId(TQXReportCustomValueVisualizerCollection& Source) {
  if (&Source == this) return;
  Assign(&Source);
  for (int i = 0; i < Count() && i < Source.Count(); ++i)
    static_cast<TQXReportCustomValueVisualizerBase*>(Items(i))
        ->AssignIdFrom(*static_cast<TQXReportCustomValueVisualizerBase*>(Source.Items(i)));
}

TQXReportColorChangerItem::TQXReportColorChangerItem(TCollection* ACollection)
    : TQXReportCustomValueVisualizerBase(ACollection) {}

void TQXReportColorChangerItem::SetPercentMiddle(float Value) {
  FPercentMiddle = std::isnan(Value) ? 50.0f : std::clamp(Value, 0.0f, 100.0f);
}

void TQXReportColorChangerItem::Assign(const TPersistent* Source) {
  if (auto* S = dynamic_cast<const TQXReportColorChangerItem*>(Source)) {
    ColorBegin = S->ColorBegin;
    ColorMiddle = S->ColorMiddle;
    ColorEnd = S->ColorEnd;
    OpacityBegin = S->OpacityBegin;
    OpacityMiddle = S->OpacityMiddle;
    OpacityEnd = S->OpacityEnd;
    SetPercentMiddle(S->FPercentMiddle);
  }
  TQXReportCustomValueVisualizerBase::Assign(Source);
}

void TQXReportColorChangerItem::DefineProperties(TFiler& Filer) {
  TQXReportCustomValueVisualizerBase::DefineProperties(Filer);
  struct Stop { const char16_t* Name; const char16_t* OpacityName; TAlphaColor* Color; TAlphaColor Default; };
  const Stop Stops[] = {{u"ColorBegin", u"ColorBeginOpacity", &ColorBegin, 0xFF63BE7B},
                        {u"ColorMiddle", u"ColorMiddleOpacity", &ColorMiddle, 0xFFFFEB84},
                        {u"ColorEnd", u"ColorEndOpacity", &ColorEnd, 0xFFF8696B}};
  for (const Stop& S : Stops) {
    TAlphaColor* C = S.Color;
    Filer.DefineProperty(
        S.Name, [C](TReader& R) { *C = (*C & 0xFF000000u) | (ReadQXColorAsColor(R) & 0x00FFFFFFu); },
        [C](TWriter& W) { WriteQXColorAsColor(W, *C); }, *C != S.Default);
  }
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

TQXReportColorChangers::TQXReportColorChangers(TPersistent* AOwner)
    : TQXReportCustomValueVisualizerCollection(AOwner, TCollectionItemClass::Of<TQXReportColorChangerItem>()) {}

TQXReportValueVisualizers::TQXReportValueVisualizers(TPersistent* AOwner)
    : TQXReportCustomValueVisualizerCollection(AOwner, TCollectionItemClass::Of<TQXReportCustomValueVisualizer>()) {}

}  // namespace qx
