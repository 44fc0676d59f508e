// Formatting and printing benchmarks: formatting N paragraphs of wrapping text, a table of N
// rows (four columns fitted to their content), splitting such documents into pages, and
// printing N paragraphs to PDF. The time per paragraph or row must stay flat from the small
// to the large case (linear formatting).
#include <benchmark/benchmark.h>

#include "Quillon/QXData.h"
#include "Quillon/QXFormatter.h"
#include "Quillon/QXPages.h"
#include "Quillon/QXPrinter.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace qx {
namespace {

void FillParagraphs(TCustomQuillon& E, int N) {
  TQXStyle& S = E.GetStyle();
  S.TextStyles[0].FontName = u"DejaVu Serif";
  S.TextStyles[0].Size = 11;
  for (int i = 0; i < N; ++i)
    E.GetData().AddText(u"Thank you for shopping with us: that is years of lanterns and linen, and your "
                        u"account stands at a healthy figure. Paragraph " +
                        AsciiToString(std::to_string(i)) + u".");
}

void FillTable(TCustomQuillon& E, int Rows) {
  auto T = std::make_unique<TQXTableItemInfo>(Rows, 4);
  for (int r = 0; r < Rows; ++r) {
    const String N = AsciiToString(std::to_string(r));
    T->GetCells(r, 0)->SetItemText(0, u"No. " + N);
    T->GetCells(r, 1)->SetItemText(0, N + u" ×");
    T->GetCells(r, 2)->SetItemText(0, u"Brass lantern, small");
    T->GetCells(r, 3)->SetItemText(0, N + u".50 €");
  }
  E.GetData().AddItem(std::move(T));
}

void BM_FormatParagraphs(benchmark::State& State) {
  TCustomQuillon E;
  FillParagraphs(E, static_cast<int>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(QXFormatDocument(E.GetData(), 624)->Lines.size());
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_FormatParagraphs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FormatTableRows(benchmark::State& State) {
  TCustomQuillon E;
  FillTable(E, static_cast<int>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(QXFormatDocument(E.GetData(), 624)->Height);
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_FormatTableRows)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PaginateTableRows(benchmark::State& State) {
  TCustomQuillon E;
  FillTable(E, static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TQXDocumentPrinter P(E);
    benchmark::DoNotOptimize(P.GetPageCount());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_PaginateTableRows)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PrintParagraphsToPDF(benchmark::State& State) {
  TCustomQuillon E;
  FillParagraphs(E, static_cast<int>(State.range(0)));
  for (auto _ : State) {
    TQXDocumentPrinter P(E);
    TMemoryStream Out;
    P.PrintToPDF(Out);
    benchmark::DoNotOptimize(Out.GetSize());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_PrintParagraphsToPDF)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
