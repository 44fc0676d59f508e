// Writing and reading the property text of a collection of N items: the time per item
// must stay flat as N grows.
#include <benchmark/benchmark.h>

#include "Rtl/Collections.h"
#include "Rtl/PropertyStreaming.h"

using namespace qx;

namespace {

class TBenchItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  String Name;
  Variant Value;
  int Count = 0;
  static const TPropertyTable& ClassProperties() {
    using T = TBenchItem;
    static auto table = TPropertyTable::Build<T>(&TCollectionItem::ClassProperties(), [](auto& b) {
      b.String(u"Name", [](const T& o) { return o.Name; }, [](T& o, const String& v) { o.Name = v; });
      b.Variant(u"Value", [](const T& o) { return o.Value; }, [](T& o, const Variant& v) { o.Value = v; });
      b.Integer(u"Count", [](const T& o) { return o.Count; }, [](T& o, int v) { o.Count = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TBenchHolder : public TPersistent {
 public:
  TBenchHolder() : Items(this, TCollectionItemClass::Of<TBenchItem>()) {}
  TOwnedCollection Items;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TBenchHolder>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Collection(u"Items", [](TBenchHolder& o) { return &o.Items; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

void Fill(TBenchHolder& h, int n) {
  for (int i = 0; i < n; ++i) {
    auto* item = h.Items.Add<TBenchItem>();
    item->Name = u"item";
    item->Value = Variant(i * 0.5);
    item->Count = i;
  }
}

void BM_PropertyTextWrite(benchmark::State& state) {
  TBenchHolder h;
  Fill(h, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ObjectToText(h));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PropertyTextRead(benchmark::State& state) {
  RegisterClasses<TBenchHolder, TBenchItem>();
  TBenchHolder h;
  Fill(h, static_cast<int>(state.range(0)));
  const String text = ObjectToText(h);
  for (auto _ : state) benchmark::DoNotOptimize(TextToObject<TBenchHolder>(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_PropertyTextWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyTextRead)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
