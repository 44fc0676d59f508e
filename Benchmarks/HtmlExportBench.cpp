// HTML export time per paragraph at growing document sizes (it must stay flat).
#include <benchmark/benchmark.h>

#include "Quillon/QXHtmlExport.h"

namespace {

void BM_SaveHTML(benchmark::State& State) {
  qx::TQXStyle Style;
  Style.TextStyles.Add().Style = qx::TQXFontStyles{qx::qxfsBold};
  qx::TCustomQXData Data(&Style);
  for (std::int64_t I = 0; I < State.range(0); ++I) {
    Data.AddText(u"Paragraph text with <markup> & more ", 0, 0, qx::qxisParagraph);
    Data.AddText(u"bold part", 1, 0, qx::qxisContinue);
  }
  for (auto _ : State) {
    qx::TMemoryStream S;
    qx::SaveHTML(Data, S);
    benchmark::DoNotOptimize(S.Memory());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_SaveHTML)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
