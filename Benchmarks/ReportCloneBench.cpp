// Copies of a report table as a generated report makes them, one per record: the table of a
// letter (header row, a rule with a nested rule and long queries, a cross-tab definition,
// coloured cells, one with a query of its own) copied N times into one document. Besides
// the time per copy, "bytes_per_copy" is the heap a copy keeps while the document lives
// (the allocator's own figures, its headers included, and the text items' slabs): the memory
// a report holds per record.
// The copies share the template's rules and cross-tab definition.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"

namespace qx {
namespace {

std::unique_ptr<TQXReportTableItemInfo> LetterTable() {
  auto T = std::make_unique<TQXReportTableItemInfo>(4, 4);
  const char16_t* Head[4] = {u"Order", u"Qty", u"Item", u"Amount"};
  for (int c = 0; c < 4; ++c) {
    T->GetCells(0, c)->SetItemText(0, Head[c]);
    T->GetCells(0, c)->SetColor(0xFF7A3E12);
  }
  T->GetCells(1, 0)->SetItemText(0, u"No. {o:id}");
  T->GetCells(1, 1)->SetItemText(0, u"{o:ordered date \"d mmmm yyyy\"}");
  T->MergeCells(1, 1, 3, 1);
  T->GetCells(2, 1)->SetItemText(0, u"{l:quantity} ×");
  T->GetCells(2, 2)->SetItemText(0, u"{l:product}");
  T->GetCells(2, 3)->SetItemText(0, u"{l:amount float \"0.00\"}");
  T->GetCells(3, 0)->SetItemText(0, u"Total");
  T->GetReportCells(3, 3)->SetDataQuery(u"SELECT SUM(l.quantity * l.unit_price) AS total FROM order_lines l "
                                        u"JOIN orders o ON o.id = l.order_id WHERE o.customer_id = {:id}");
  TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetRowCount(2);
  R->SetName(u"o");
  R->SetDataQuery(u"SELECT id, ordered, shipped FROM orders WHERE customer_id = {:id} ORDER BY ordered");
  TQXRowGenerationNestedRule* N = R->GetSubRules()->Add();
  N->SetFirstRow(1);
  N->SetName(u"l");
  N->SetSkipLeftColCount(1);
  N->SetDataQuery(u"SELECT p.name AS product, l.quantity, l.quantity * l.unit_price AS amount FROM order_lines l "
                  u"JOIN products p ON p.id = l.product_id WHERE l.order_id = {o:id} ORDER BY l.line_no");
  T->GetCrossTabulation();
  return T;
}

// Fills a document with N copies made by Copy(document) per iteration; "bytes_per_copy"
// is the heap the copies keep while the document lives.
template <typename F>
void MeasureCopies(benchmark::State& State, F Copy) {
  const int N = static_cast<int>(State.range(0));
  double Bytes = 0;
  // Malloc's figures and the slabs that text items and cells come from.
  const auto Heap = [] { return mallinfo2().uordblks + QXTextItemSlabBytes() + QXTextBlockSlabBytes() + QXTableCellSlabBytes(); };
  for (auto _ : State) {
    // The allocator's figures walk its free lists: kept out of the time.
    State.PauseTiming();
    const std::size_t Before = Heap();
    State.ResumeTiming();
    auto Doc = std::make_unique<TCustomQXData>();
    for (int i = 0; i < N; ++i) Copy(*Doc);
    State.PauseTiming();
    Bytes = (static_cast<double>(Heap()) - static_cast<double>(Before)) / N;
    State.ResumeTiming();
    Doc.reset();
  }
  State.counters["bytes_per_copy"] = Bytes;
  State.SetItemsProcessed(State.iterations() * N);
}

void BM_CloneReportTable(benchmark::State& State) {
  const auto Template = LetterTable();
  MeasureCopies(State, [&](TCustomQXData& Doc) { Doc.AddItem(Template->Clone()); });
}
BENCHMARK(BM_CloneReportTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The copies as the generator leaves them: each one takes rules of its own while it is
// processed and gives them back afterwards, unchanged, to share the template's again.
void BM_CloneAndProcessReportTable(benchmark::State& State) {
  const auto Template = LetterTable();
  MeasureCopies(State, [&](TCustomQXData& Doc) {
    auto* T = static_cast<TQXReportTableItemInfo*>(Doc.AddItem(Template->Clone()));
    benchmark::DoNotOptimize(T->GetRowGenerationRules()->GetItem(0)->IsValid());
    benchmark::DoNotOptimize(T->ShareUnchangedProperties());
  });
}
BENCHMARK(BM_CloneAndProcessReportTable)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A paragraph of a letter body: a text item copied per record.
void BM_CloneTextItems(benchmark::State& State) {
  const TQXTextItemInfo Template(0, u"Dear {name}, thank you for your orders");
  MeasureCopies(State, [&](TCustomQXData& Doc) { Doc.AddItem(Template.Clone()); });
}
BENCHMARK(BM_CloneTextItems)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As BM_CloneTextItems with each copy then filled as the generator fills a field: emptied and
// built again piece by piece.
void BM_CloneAndFillTextItems(benchmark::State& State) {
  const TQXTextItemInfo Template(0, u"Dear {name}, thank you for your orders");
  MeasureCopies(State, [&](TCustomQXData& Doc) {
    auto* T = Doc.AddItem(Template.Clone())->AsText();
    T->SetText(String());
    for (StringView Piece : {u"Dear ", u"Contact 1234", u", thank you for your orders"})
      T->InsertText(static_cast<std::ptrdiff_t>(T->GetText().size()) + 1, Piece);
  });
}
BENCHMARK(BM_CloneAndFillTextItems)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
