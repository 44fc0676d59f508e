// Cost of the generation frame and the document walk per item: Execute over documents of
// 1k to 100k paragraphs whose fields are left as they are. Time per item should stay flat.
#include <benchmark/benchmark.h>

#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"

using namespace qx;

static void BM_WalkDocument(benchmark::State& state) {
  TCustomQuillonEdit editor;
  const auto paragraphs = static_cast<int>(state.range(0));
  for (int i = 0; i < paragraphs; ++i) {
    editor.GetData().AddText(u"Customer {Name} ordered {Count} items");
    if (i % 100 == 0) editor.GetData().AddItem(std::make_unique<TQXTableItemInfo>(2, 3));
  }
  TQXReportGenerator generator;
  for (auto _ : state) benchmark::DoNotOptimize(generator.Execute(&editor, false));
  state.SetItemsProcessed(state.iterations() * editor.GetData().ItemCount());
}
BENCHMARK(BM_WalkDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
