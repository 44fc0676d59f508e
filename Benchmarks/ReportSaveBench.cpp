// Saving a generated report: N letters, each a few paragraphs and a report table with a row
// rule, coloured and merged cells, written in the native text form and as HTML. The time per
// letter must stay flat from 100 to 10k letters (about 1.5k to 150k items).
#include <benchmark/benchmark.h>

#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace qx {
namespace {

void AddLetter(TCustomQXData& D, int No) {
  D.AddText(u"Harbour Light Books", 1, 1, qxisParagraph);
  D.AddText(u"Dear customer no. " + AsciiToString(std::to_string(No)) + u",", 0, 0, qxisParagraph);
  D.AddText(u"thank you for shopping with us: your account stands at 120.50 \u20AC.", 0, 0, qxisParagraph);
  auto* T = static_cast<TQXReportTableItemInfo*>(D.AddItem(std::make_unique<TQXReportTableItemInfo>(4, 4)));
  T->SetStart(qxisParagraph);
  TQXRowGenerationRule* Rule = T->GetRowGenerationRules()->Add();
  Rule->SetFirstRow(1);
  Rule->SetRowCount(2);
  Rule->SetDataQuery(u"SELECT id, ordered, shipped FROM orders WHERE customer_id = {:id} ORDER BY ordered");
  T->Processed = true;
  for (int C = 0; C < 4; ++C) {
    T->GetCells(0, C)->SetItemText(0, u"Head");
    T->GetCells(0, C)->SetColor(0xFF7A3E12);
  }
  T->MergeCells(1, 1, 3, 1);
  for (int R = 1; R < 4; ++R) T->GetCells(R, 0)->SetItemText(0, u"2 \u00D7");
  T->GetCells(1, 1)->SetItemText(0, u"2 September 2026");
  T->GetCells(2, 3)->SetItemText(0, u"49.80 \u20AC");
  D.AddText(u"With kind regards", 0, 0, qxisParagraph);
}

// An editor holding N letters, made once per benchmark run.
struct TLetters {
  TCustomQuillon Editor;
  explicit TLetters(int N) {
    TQXTextStyle& Title = Editor.GetStyle().TextStyles.Add();
    Title.Style = TQXFontStyles{qxfsBold};
    Editor.GetStyle().ParaStyles.Add().SpaceAfter = 6;
    for (int I = 0; I < N; ++I) AddLetter(Editor.GetData(), I);
  }
};

void BM_SaveReportText(benchmark::State& State) {
  TLetters L(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TMemoryStream M;
    L.Editor.SaveQXFToStream(M, /*AsText=*/true);
    benchmark::DoNotOptimize(M.Memory());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_SaveReportText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveReportHTML(benchmark::State& State) {
  TLetters L(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TMemoryStream M;
    SaveHTML(L.Editor.GetData(), M);
    benchmark::DoNotOptimize(M.Memory());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_SaveReportHTML)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
