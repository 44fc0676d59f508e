// A body of five fields repeated per record of the root data query, at growing record
// counts: the time per record must stay flat (copying and filling the body is linear).
#include <benchmark/benchmark.h>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"

using namespace qx;

namespace {

void FillDataSet(TMemDataSet& Ds, std::int64_t Rows) {
  Ds.FieldDefs().Add(u"id", ftInteger);
  Ds.FieldDefs().Add(u"name", ftWideString);
  Ds.FieldDefs().Add(u"amount", ftFloat);
  Ds.FieldDefs().Add(u"day", ftDate);
  Ds.FieldDefs().Add(u"paid", ftBoolean);
  Ds.CreateDataSet();
  for (std::int64_t i = 0; i < Rows; ++i)
    Ds.AppendRecord({static_cast<int>(i), u"customer " + AsciiToString(std::to_string(i)), i * 1.25,
                     Variant::FromDateTime(43831.0 + static_cast<double>(i % 3000)), i % 2 == 1});
}

void MakeTemplate(TCustomQuillon& Editor) {
  Editor.Clear();
  TCustomQXData& data = Editor.GetData();
  data.AddText(u"Report header {%title}");
  data.AddText(u"{$header}");
  data.AddText(u"Customer {id}: {name}");
  data.AddText(u"Amount {amount float \"0.00\"} on {day}, paid {paid}");
  data.AddText(u"{$footer}");
  data.AddText(u"End of report");
  QXReportSetRootDataQuery(&Editor, u"customers", false);
}

void BM_RootQuery(benchmark::State& State) {
  const std::int64_t rows = State.range(0);
  TMemDataSet ds;
  FillDataSet(ds, rows);
  TQXReportGenerator generator;
  generator.GetVariables()->Add(u"title=Customers");
  generator.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&,
                                         std::unique_ptr<TQXReportQueryProcessor>& Processor) {
    Processor = std::make_unique<TQXReportDBQueryProcessor>(&ds, false, qxrrcmUseAlways);
  };
  bool failed = false;
  generator.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError, const String&, TObject*, bool&) {
    failed = true;
  };
  TCustomQuillon editor;
  for (auto _ : State) {
    State.PauseTiming();
    MakeTemplate(editor);
    State.ResumeTiming();
    if (!generator.Execute(&editor, false) || failed) {
      State.SkipWithError("generation failed");
      return;
    }
    benchmark::DoNotOptimize(editor.GetData().ItemCount());
    State.PauseTiming();
    ds.Close();
    State.ResumeTiming();
  }
  if (editor.GetData().ItemCount() != 2 * rows + 2) State.SkipWithError("wrong number of items");
  State.SetItemsProcessed(State.iterations() * rows);
}
BENCHMARK(BM_RootQuery)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
