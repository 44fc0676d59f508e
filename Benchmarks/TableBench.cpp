// Report table generation over memory datasets: BM_TableRule fills one rule of five fields
// per row, BM_NestedRule a master rule whose records each hold a nested rule of ten detail
// rows. Both run at 1k, 10k and 100k records (for the nested rule: detail rows in all);
// the time per record should stay flat across the sizes. BM_TablePerRecord repeats a table
// with a rule per record of the root data query.
#include <benchmark/benchmark.h>

#include <memory>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"
#include "Quillon/Quillon.h"

using namespace qx;

namespace {

// Fills "{field}" and "{query:field}" text fields with the field's text.
class BenchGenerator : public TQXReportGenerator {
 protected:
  bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session) override {
    const StringView T = QXData->GetItemText(ItemNo);
    if (T.size() < 2 || T.front() != u'{' || T.back() != u'}') return true;
    TQXReportQueryProcessor* QP = nullptr;
    TQXReportFieldHandle F = nullptr;
    String Q, N;
    if (ParseFieldName(String(T.substr(1, T.size() - 2)), Session, QP, F, Q, N, true)) QXData->SetItemText(ItemNo, QP->GetAsString(F));
    return true;
  }
};

void FillDataSet(TMemDataSet& Ds, int Rows) {
  Ds.FieldDefs().Add(u"id", ftInteger);
  Ds.FieldDefs().Add(u"name", ftWideString);
  Ds.FieldDefs().Add(u"amount", ftFloat);
  Ds.FieldDefs().Add(u"day", ftDate);
  Ds.FieldDefs().Add(u"paid", ftBoolean);
  Ds.CreateDataSet();
  for (int i = 0; i < Rows; ++i)
    Ds.AppendRecord({i, u"customer " + AsciiToString(std::to_string(i)), i * 1.25,
                     Variant::FromDateTime(43831 + i % 3000), i % 2 == 1});
}

// A table with a header row, RuleRows template rows of five field cells and a footer row.
TQXReportTableItemInfo* AddTemplate(TCustomQuillon& Editor, int RuleRows) {
  auto* T = static_cast<TQXReportTableItemInfo*>(
      Editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(RuleRows + 2, 5)));
  const char16_t* Fields[5] = {u"{id}", u"{name}", u"{amount}", u"{day}", u"{paid}"};
  for (int r = 1; r <= RuleRows; ++r)
    for (int c = 0; c < 5; ++c) T->GetCells(r, c)->SetItemText(0, Fields[c]);
  T->GetCells(0, 0)->SetItemText(0, u"head");
  return T;
}

void BM_TableRule(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Ds;
  FillDataSet(Ds, N);
  BenchGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String&, std::unique_ptr<TQXReportQueryProcessor>& P) {
    P = std::make_unique<TQXReportDBQueryProcessor>(&Ds, false, qxrrcmDoNotUse);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto Editor = std::make_unique<TCustomQuillon>();
    TQXReportTableItemInfo* T = AddTemplate(*Editor, 1);
    TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
    R->SetFirstRow(1);
    R->SetDataQuery(u"rows");
    state.ResumeTiming();
    if (!Gen.Execute(Editor.get(), false) || T->GetRowCount() != N + 2) state.SkipWithError("generation failed");
    state.PauseTiming();
    Editor.reset();
    Ds.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_TableRule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NestedRule(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Masters, Details;
  FillDataSet(Masters, N / 10);
  FillDataSet(Details, 10);
  BenchGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String& Q, std::unique_ptr<TQXReportQueryProcessor>& P) {
    if (Q == u"details") Details.Close();
    P = std::make_unique<TQXReportDBQueryProcessor>(Q == u"details" ? &Details : &Masters, false, qxrrcmDoNotUse);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto Editor = std::make_unique<TCustomQuillon>();
    TQXReportTableItemInfo* T = AddTemplate(*Editor, 2);
    TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
    R->SetFirstRow(1);
    R->SetRowCount(2);
    R->SetDataQuery(u"masters");
    TQXRowGenerationNestedRule* Sub = R->GetSubRules()->Add();
    Sub->SetFirstRow(1);
    Sub->SetDataQuery(u"details");
    Sub->SetSkipLeftColCount(1);
    state.ResumeTiming();
    if (!Gen.Execute(Editor.get(), false) || T->GetRowCount() != N / 10 * 11 + 2) state.SkipWithError("generation failed");
    state.PauseTiming();
    Editor.reset();
    Masters.Close();
    Details.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_NestedRule)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A letter per record of the root data query, each with its copy of a table whose rule
// lists three detail rows: a report copies and processes its template tables per record.
void BM_TablePerRecord(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TMemDataSet Letters, Details;
  FillDataSet(Letters, N);
  FillDataSet(Details, 3);
  BenchGenerator Gen;
  Gen.OnCreateQueryProcessor = [&](TCustomQXReportGenerator*, const String& Q, std::unique_ptr<TQXReportQueryProcessor>& P) {
    TMemDataSet& Ds = Q == u"details" ? Details : Letters;
    if (&Ds == &Details) Details.Close();
    P = std::make_unique<TQXReportDBQueryProcessor>(&Ds, false, qxrrcmDoNotUse);
  };
  for (auto _ : state) {
    state.PauseTiming();
    auto Editor = std::make_unique<TCustomQuillon>();
    Editor->GetData().AddText(u"{$header}");
    TQXReportTableItemInfo* T = AddTemplate(*Editor, 1);
    TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
    R->SetFirstRow(1);
    R->SetDataQuery(u"details");
    Editor->GetData().AddText(u"{$footer}");
    QXReportSetRootDataQuery(Editor.get(), u"letters", false);
    state.ResumeTiming();
    if (!Gen.Execute(Editor.get(), false)) state.SkipWithError("generation failed");
    state.PauseTiming();
    int Tables = 0;
    for (int i = 0; i < Editor->GetData().ItemCount(); ++i)
      Tables += Editor->GetData().GetItemStyle(i) == QXReportTableStyleNo;
    if (Tables != N) state.SkipWithError("wrong number of tables");
    Editor.reset();
    Letters.Close();
    Details.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_TablePerRecord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
