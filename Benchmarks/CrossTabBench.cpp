// Cross-tab generation over a memory dataset: products down, 12 month columns across, a
// total column and a total row with sum(); every record fills one cell. Runs at 1,200
// records (12 x 100 cells), 10,000 and 100,000 records; the time per record (items per
// second) should stay flat across the sizes.
#include <benchmark/benchmark.h>

#include <memory>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"
#include "Quillon/Quillon.h"

using namespace qx;

namespace {

void FillSales(TMemDataSet& Ds, int Records) {
  Ds.FieldDefs().Add(u"Product", ftWideString);
  Ds.FieldDefs().Add(u"Month", ftInteger);
  Ds.FieldDefs().Add(u"Amount", ftFloat);
  Ds.CreateDataSet();
  for (int i = 0; i < Records; ++i)
    Ds.AppendRecord({u"product " + AsciiToString(std::to_string(i / 12)), 1 + i % 12, (i % 97) * 1.5});
}

TQXReportTableItemInfo* AddTemplate(TCustomQuillon& Editor) {
  auto* T = static_cast<TQXReportTableItemInfo*>(
      Editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(3, 3)));
  const char16_t* Texts[3][3] = {{u"Product", u"{#Month}", u"Total"},
                                 {u"{Product}", u"{Amount}", u"{sum(Amount)}"},
                                 {u"All", u"{sum(Amount)}", u"{sum(Amount)}"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) T->GetCells(r, c)->SetItemText(0, Texts[r][c]);
  TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetDataQuery(u"sales");
  R->SetKeyFieldNames(u"Product");
  TQXCrossTab* X = T->GetCrossTabulation();
  X->Column = 1;
  X->GetLevels()->Add()->FieldName = u"Month";
  return T;
}

void BM_CrossTab(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Ds;
  FillSales(Ds, N);
  TQXReportGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&, std::unique_ptr<TQXReportQueryProcessor>& P) {
    P = std::make_unique<TQXReportDBQueryProcessor>(&Ds, false, qxrrcmUseAlways);
  };
  const int Rows = (N + 11) / 12;
  for (auto _ : state) {
    state.PauseTiming();
    auto Editor = std::make_unique<TCustomQuillon>();
    TQXReportTableItemInfo* T = AddTemplate(*Editor);
    state.ResumeTiming();
    if (!Gen.Execute(Editor.get(), false) || T->GetRowCount() != Rows + 2 || T->GetColCount() != 14)
      state.SkipWithError("generation failed");
    state.PauseTiming();
    Editor.reset();
    Ds.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}

// Many small cross-tabs, as a report repeats one per record of its main query: every table
// makes its row list, header columns and few rows again. Each table reads the same 5
// records: 3 products over 3 months, each record its own cell.
void BM_SmallCrossTabs(benchmark::State& state) {
  const int Tables = static_cast<int>(state.range(0));
  TMemDataSet Ds;
  Ds.FieldDefs().Add(u"Product", ftWideString);
  Ds.FieldDefs().Add(u"Month", ftInteger);
  Ds.FieldDefs().Add(u"Amount", ftFloat);
  Ds.CreateDataSet();
  const struct { const char16_t* Product; int Month; } Records[] = {
      {u"Wireless keyboard", 6}, {u"USB-C cable", 6}, {u"Wireless keyboard", 7}, {u"Monitor stand", 7},
      {u"USB-C cable", 8}};
  for (const auto& R : Records) Ds.AppendRecord({String(R.Product), R.Month, 12.5});
  TQXReportGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&, std::unique_ptr<TQXReportQueryProcessor>& P) {
    P = std::make_unique<TQXReportDBQueryProcessor>(&Ds, false, qxrrcmUseAlways);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto Editor = std::make_unique<TCustomQuillon>();
    TQXReportTableItemInfo* Last = nullptr;
    for (int t = 0; t < Tables; ++t) Last = AddTemplate(*Editor);
    state.ResumeTiming();
    if (!Gen.Execute(Editor.get(), false) || Last->GetRowCount() != 5 || Last->GetColCount() != 5)
      state.SkipWithError("generation failed");
    state.PauseTiming();
    Editor.reset();
    Ds.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Tables);
}

}  // namespace

BENCHMARK(BM_CrossTab)->Arg(1200)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallCrossTabs)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
