// Reading and writing the document formats must stay linear: paragraphs of formatted text and
// a table of many rows, written and read as RTF and DocX, and read as HTML and Markdown, at
// two sizes; items per second should not drop with the size.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon/QXDocxReader.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXHtmlImport.h"
#include "Quillon/QXMarkdownImport.h"
#include "Quillon/QXRtfReader.h"
#include "Quillon/QXRtfWriter.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"

namespace {

using namespace qx;

// N paragraphs of three runs in two styles, or one table of N rows of three cells.
void Fill(TCustomQuillon& E, int N, bool AsTable) {
  TQXTextStyle& Bold = E.GetStyle().TextStyles.Add();
  Bold.Style.Include(qxfsBold);
  TCustomQXData& D = E.GetData();
  if (AsTable) {
    auto T = std::make_unique<TQXTableItemInfo>(N, 3);
    for (int R = 0; R < N; ++R)
      for (int C = 0; C < 3; ++C) T->GetCells(R, C)->SetItemText(0, u"cell " + AsciiToString(std::to_string(R)));
    D.AddItem(std::move(T));
    return;
  }
  for (int I = 0; I < N; ++I) {
    D.AddText(u"Paragraph " + AsciiToString(std::to_string(I)) + u" with ", 0);
    D.AddText(u"bold", 1, 0, qxisContinue);
    D.AddText(u" text in it.", 0, 0, qxisContinue);
  }
}

enum TFormat { fRtf, fDocx, fHtml, fMarkdown };

void Save(const TCustomQuillon& E, TFormat F, TStream& S) {
  if (F == fRtf) QXSaveRTF(E.GetData(), S);
  else if (F == fDocx) QXSaveDocX(E.GetData(), S);
  else SaveHTML(E.GetData(), S);
}

void Load(TCustomQuillon& E, TFormat F, TStream& S) {
  switch (F) {
    case fRtf: QXLoadRTF(E, S); break;
    case fDocx: QXLoadDocX(E, S); break;
    case fHtml: QXLoadHTML(E, S); break;
    case fMarkdown: QXLoadMarkdown(E, S); break;
  }
}

void BM_Write(benchmark::State& State, TFormat F, bool AsTable) {
  TCustomQuillon E;
  Fill(E, static_cast<int>(State.range(0)), AsTable);
  TMemoryStream M;
  for (auto _ : State) {
    M.Clear();  // keeps its memory, so the writer is measured rather than fresh pages
    Save(E, F, M);
    benchmark::DoNotOptimize(M.Memory());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

void BM_Read(benchmark::State& State, TFormat F, bool AsTable) {
  TMemoryStream M;
  const int N = static_cast<int>(State.range(0));
  if (F == fMarkdown) {
    std::string Md;
    for (int I = 0; I < N; ++I) Md += "Paragraph " + std::to_string(I) + " with **bold** text in it.\n\n";
    M.WriteBuffer(Md.data(), static_cast<std::int64_t>(Md.size()));
  } else {
    TCustomQuillon E;
    Fill(E, N, AsTable);
    Save(E, F, M);
  }
  for (auto _ : State) {
    M.SetPosition(0);
    TCustomQuillon E;
    Load(E, F, M);
    benchmark::DoNotOptimize(E.GetData().ItemCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}

void Sizes(benchmark::internal::Benchmark* B) { B->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond); }

BENCHMARK_CAPTURE(BM_Write, RtfParagraphs, fRtf, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, RtfParagraphs, fRtf, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Write, RtfTableRows, fRtf, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, RtfTableRows, fRtf, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Write, DocxParagraphs, fDocx, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, DocxParagraphs, fDocx, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Write, DocxTableRows, fDocx, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, DocxTableRows, fDocx, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, HtmlParagraphs, fHtml, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, HtmlTableRows, fHtml, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Read, MarkdownParagraphs, fMarkdown, false)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
