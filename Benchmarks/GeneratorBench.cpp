// Cost of the generation frame and the document walk per item: Execute over documents of
// 1k to 100k paragraphs whose fields are left as they are, and over report tables without
// rules whose cells hold plain text and no hint (each cell is walked once). Time per item
// should stay flat.
#include <benchmark/benchmark.h>

#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Generator/fmxQXReportDocObject.h"

using namespace qx;

static void BM_WalkDocument(benchmark::State& state) {
  TCustomQuillonEdit editor;
  const auto paragraphs = static_cast<int>(state.range(0));
  for (int i = 0; i < paragraphs; ++i) {
    editor.GetData().AddText(u"Customer {Name} ordered {Count} items");
    if (i % 100 == 0) editor.GetData().AddItem(std::make_unique<TQXTableItemInfo>(2, 3));
  }
  TQXReportGenerator generator;
  for (auto _ : state) benchmark::DoNotOptimize(generator.Execute(&editor, false));
  state.SetItemsProcessed(state.iterations() * editor.GetData().ItemCount());
}
BENCHMARK(BM_WalkDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_WalkReportTableCells(benchmark::State& state) {
  TCustomQuillonEdit editor;
  const auto cells = static_cast<int>(state.range(0));
  constexpr int kRows = 100, kCols = 10;
  for (int t = 0; t < cells / (kRows * kCols); ++t) {
    auto* table = static_cast<TQXReportTableItemInfo*>(
        editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(kRows, kCols)));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) table->GetCells(r, c)->SetItemText(0, u"plain text");
  }
  TQXReportGenerator generator;
  for (auto _ : state) benchmark::DoNotOptimize(generator.Execute(&editor, false));
  state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_WalkReportTableCells)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Nested conditional blocks in one paragraph, alternately kept and removed with an else
// branch each: the cost per block should stay flat from 10k to 100k blocks.
static void BM_NestedConditionals(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  String text;
  for (int i = 0; i < depth; ++i) text += i % 2 ? u"{$if 1}a" : u"{$if 0}b";
  for (int i = 0; i < depth; ++i) text += u"{$else}c{$endif}";
  TQXReportGenerator generator;
  for (auto _ : state) {
    state.PauseTiming();
    TCustomQuillonEdit editor;
    editor.GetData().AddText(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(generator.Execute(&editor, false));
  }
  state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_NestedConditionals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Nested if blocks in the document's start script, one line each.
static void BM_NestedScriptConditionals(benchmark::State& state) {
  const auto depth = static_cast<int>(state.range(0));
  String script;
  for (int i = 0; i < depth; ++i) script += i % 2 ? u"if 1\n" : u"if 0\n";
  for (int i = 0; i < depth; ++i) script += u"else\nendif\n";
  TCustomQuillonEdit editor;
  editor.GetData().AddText(u"body");
  QXReportSetScriptAsString(&editor, qxrsOnStart, script, false);
  TQXReportGenerator generator;
  for (auto _ : state) benchmark::DoNotOptimize(generator.Execute(&editor, false));
  state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_NestedScriptConditionals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
