// Report tables with value visualizers: BM_VisualizedRule fills one rule whose amount cell
// carries an area-size visualizer and a colour changer (each record computes the cell's value
// once, widens both ranges and colours the cell); BM_VisualizedHtml exports such a report as
// HTML, one PNG background per visualized cell. Time per record should stay flat across sizes.
#include <benchmark/benchmark.h>

#include <memory>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

using namespace qx;

namespace {

void FillDataSet(TMemDataSet& Ds, int Rows) {
  Ds.FieldDefs().Add(u"name", ftWideString);
  Ds.FieldDefs().Add(u"amount", ftFloat);
  Ds.CreateDataSet();
  for (int i = 0; i < Rows; ++i) Ds.AppendRecord({u"customer " + AsciiToString(std::to_string(i)), (i % 97) * 1.25});
}

// A report of one rule over the records: name and amount, the amount visualized and coloured.
struct VisualizedReport {
  std::unique_ptr<TCustomQuillon> Editor = std::make_unique<TCustomQuillon>();
  TQXReportTableItemInfo* T;
  VisualizedReport() {
    T = static_cast<TQXReportTableItemInfo*>(Editor->GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(1, 2)));
    auto* V = T->GetBackgroundVisualizers()->Add<TQXReportAreaSizeVisualizer>();
    V->ValueString = u"amount";
    TQXReportColorChangerItem* C = T->GetBackgroundColorChangers()->Add();
    C->ValueString = u"amount";
    T->GetReportCells(0, 0)->SetItemText(0, u"name");
    T->GetReportCells(0, 1)->SetVisualizerId(V->GetId());
    T->GetReportCells(0, 1)->SetColorChangerId(C->GetId());
    TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
    R->SetDataQuery(u"rows");
  }
};

bool Generate(TMemDataSet& Ds, VisualizedReport& Rep) {
  TQXReportGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&, std::unique_ptr<TQXReportQueryProcessor>& P) {
    P = std::make_unique<TQXReportDBQueryProcessor>(&Ds, false, qxrrcmDoNotUse);
  };
  const bool Ok = Gen.Execute(Rep.Editor.get(), false);
  Ds.Close();
  return Ok;
}

void BM_VisualizedRule(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Ds;
  FillDataSet(Ds, N);
  for (auto _ : state) {
    state.PauseTiming();
    auto Rep = std::make_unique<VisualizedReport>();
    state.ResumeTiming();
    if (!Generate(Ds, *Rep) || Rep->T->GetRowCount() != N) state.SkipWithError("generation failed");
    state.PauseTiming();
    Rep.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VisualizedRule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VisualizedHtml(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Ds;
  FillDataSet(Ds, N);
  VisualizedReport Rep;
  if (!Generate(Ds, Rep)) state.SkipWithError("generation failed");
  for (auto _ : state) {
    TMemoryStream S;
    SaveHTML(Rep.Editor->GetData(), S);
    benchmark::DoNotOptimize(S.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_VisualizedHtml)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
