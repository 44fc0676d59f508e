// Document package benchmarks: inserting paragraphs at one place, inserting table rows one
// block at a time, copying a template row through an in-memory native stream, copying and
// freeing a filled table, a native format round trip, and a template placed per record. The time per item must stay flat
// from 1k to 100k items.
#include <benchmark/benchmark.h>

#include <utility>

#include "Quillon/QXData.h"
#include "Quillon/QXFormat.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace qx {
namespace {

// N paragraphs inserted one after another in the middle of a document, as a field that
// expands into many lines does (with a tail after the insertion point).
void BM_InsertParagraphs(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  for (auto _ : State) {
    TCustomQXData D;
    D.AddText(u"head");
    D.AddText(u"tail");
    int At = 1;
    for (int i = 0; i < N; ++i) {
      auto It = std::make_unique<TQXTextItemInfo>(0, u"paragraph text");
      D.InsertItem(At++, std::move(It));
      if (i % 3 == 0) D.SplitTextItem(At - 1, 5);  // fields split items as they are filled
      else continue;
      ++At;
    }
    benchmark::DoNotOptimize(D.ItemCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_InsertParagraphs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N rows inserted one block (two rows) at a time before the last row of a table.
void BM_TableInsertRows(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  for (auto _ : State) {
    TQXTableItemInfo T(3, 4);
    int Row = 1;
    for (int i = 0; i < N; i += 2) {
      T.InsertRows(Row, 2);
      Row += 2;
    }
    benchmark::DoNotOptimize(T.GetRowCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_TableInsertRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The second row of a two-row table as a report template: four field cells, the middle two
// merged.
void FillTemplateRow(TQXTableItemInfo& T) {
  for (int c = 0; c < 4; ++c) T.GetCells(1, c)->SetItemText(0, u"{Field}");
  T.MergeCells(1, 2, 2, 1);
}

// A template row saved once and loaded N times into rows inserted beforehand.
void BM_CopyRowsThroughStream(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    TQXTableItemInfo T(2, 4);
    FillTemplateRow(T);
    State.ResumeTiming();
    TMemoryStream M;
    T.SaveRowsToStream(M, 1, 1);
    T.InsertRows(2, N - 1);
    for (int i = 1; i < N; ++i) {
      M.SetPosition(0);
      T.LoadFromStreamEx(M, 1 + i, 0);
    }
    benchmark::DoNotOptimize(T.GetRowCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_CopyRowsThroughStream)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As BM_CopyRowsThroughStream with the template row copied from the table once as a cell
// block, the way report rules repeat their rows.
void BM_CopyRowsAsCellBlock(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    TQXTableItemInfo T(2, 4);
    FillTemplateRow(T);
    State.ResumeTiming();
    TQXTableCellBlock Block(T, 1, 0, 1, 3, true, T);
    T.InsertRows(2, N - 1);
    for (int i = 1; i < N; ++i) T.LoadFromCellBlock(Block, 1 + i, 0);
    benchmark::DoNotOptimize(T.GetRowCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_CopyRowsAsCellBlock)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As BM_CopyRowsAsCellBlock with each row inserted as its record comes and filled at once
// (rules with nested rules), the last copy taking the block's own cells.
void BM_InsertRowsFromCellBlock(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    TQXTableItemInfo T(2, 4);
    FillTemplateRow(T);
    State.ResumeTiming();
    TQXTableCellBlock Block(T, 1, 0, 1, 3, true, T);
    for (int i = 1; i < N - 1; ++i) T.InsertRowsFromCellBlock(Block, 1 + i, 0);
    if (N > 1) T.InsertRowsFromCellBlock(std::move(Block), N, 0);
    benchmark::DoNotOptimize(T.GetRowCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_InsertRowsFromCellBlock)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A block made afresh for each of N records from a table of one template row, as the report
// rules make one per table and record of the enclosing walk: the cost of making a block.
void BM_MakeSmallCellBlocks(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  TQXTableItemInfo T(2, 4);
  FillTemplateRow(T);
  for (auto _ : State)
    for (int i = 0; i < N; ++i) {
      TQXTableCellBlock Block(T, 1, 0, 1, 3, true, T);
      benchmark::DoNotOptimize(&Block);
    }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_MakeSmallCellBlocks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A filled table of N rows (four cells of one text item each, as a generated report has)
// copied and freed: item and cell copies and the teardown of document data.
void BM_CloneAndFreeTable(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  TQXTableItemInfo T(N, 4);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < 4; ++c) T.GetCells(r, c)->SetItemText(0, u"cell text of a report");
  for (auto _ : State) {
    auto Copy = T.Clone();
    benchmark::DoNotOptimize(Copy.get());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_CloneAndFreeTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A document of N paragraphs saved and loaded again (binary; text with range(1) = 1).
void BM_QXFRoundTrip(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  const bool AsText = State.range(1) != 0;
  TCustomQuillon E;
  for (int i = 0; i < N; ++i) {
    E.GetData().AddText(u"Dear {Name}, your order ");
    E.GetData().AddText(u"{Number}", 0, 0, qxisContinue);
  }
  for (auto _ : State) {
    TMemoryStream M;
    E.SaveQXFToStream(M, AsText);
    M.SetPosition(0);
    TCustomQuillon B;
    B.LoadQXFFromStream(M);
    benchmark::DoNotOptimize(B.GetData().ItemCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_QXFRoundTrip)
    ->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})
    ->Args({1000, 1})->Args({10000, 1})->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// A letter's body (styled paragraphs and a small table) read once as a template and placed N
// times at the end of a document, as the root query places it per record, then freed.
void BM_InsertTemplatePerRecord(benchmark::State& State) {
  const int N = static_cast<int>(State.range(0));
  TCustomQuillon Body;
  TQXStyle& S = Body.GetStyle();
  S.TextStyles[S.TextStyles.AddCopy(S.TextStyles[0])].Color = 0xFF0000FF;
  S.TextStyles[S.TextStyles.AddCopy(S.TextStyles[0])].Size = 14;
  for (const char16_t* T : {u"Dear {Customer.Name},", u"your orders of {Month} are listed below.", u"Regards"})
    Body.GetData().AddText(T, 1);
  Body.GetData().AddText(u"{Customer.City}", 2, 0, qxisContinue);
  auto Table = std::make_unique<TQXTableItemInfo>(2, 3);
  for (int c = 0; c < 3; ++c) Table->GetCells(1, c)->SetItemText(0, u"{Orders.Field}");
  Body.GetData().AddItem(std::move(Table));
  TMemoryStream M;
  Body.SaveQXFToStream(M);
  for (auto _ : State) {
    TCustomQuillon E;
    E.GetStyle().Assign(&Body.GetStyle());
    M.SetPosition(0);
    const TQXFItemsTemplate T(M);
    for (int i = 0; i < N; ++i) E.InsertQXFTemplate(T, E.GetData().ItemCount());
    benchmark::DoNotOptimize(E.GetData().ItemCount());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_InsertTemplatePerRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
