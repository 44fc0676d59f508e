// Speed of filling fields: one paragraph of 10, 100 and 1000 fields (integers, floats with a
// format, texts whose values hold braces) filled from one record. The time per field must
// not grow with the number of fields in the paragraph. The same paragraph is also filled from
// a memory dataset of ten fields, so that each field is found by name among the dataset's.
// A third run fills fields with type words and formats: dates, integers as floats, and
// floats whose format names its own separators. The paragraph runs fill many short texts as
// a report does per record, met again or each met once; expression fields and amounts in
// words are filled too.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/SysUtils.h"

namespace {

using namespace qx;

// One record with four fields: Qty (integer), Price (float), Note (text with braces), When
// (date and time).
class OneRecord : public TQXReportQueryProcessor {
 public:
  bool Execute() override { return true; }
  std::int32_t GetRecordCount() override { return 1; }
  bool MoveToFirstRecord() override { return true; }
  bool MoveToNextRecord() override { return false; }
  bool MoveBy(std::uint32_t Distance) override { return Distance == 0; }
  TQXReportFieldHandle GetField(const String& Name) override {
    for (std::intptr_t i = 0; i < 4; ++i)
      if (SameText(Name, Names[i])) return reinterpret_cast<TQXReportFieldHandle>(i + 1);
    return nullptr;
  }
  TQXReportFieldHandle GetField(std::int32_t Index) override {
    return Index >= 0 && Index < 4 ? reinterpret_cast<TQXReportFieldHandle>(std::intptr_t(Index) + 1) : nullptr;
  }
  TQXReportFieldType GetFieldType(TQXReportFieldHandle F) override {
    static constexpr TQXReportFieldType Types[] = {qxrftInteger, qxrftFloat, qxrftText, qxrftDateTime};
    return Types[Index(F)];
  }
  String GetFieldName(TQXReportFieldHandle F) override { return Names[Index(F)]; }
  String GetAsString(TQXReportFieldHandle) override { return u"a {b} c"; }
  std::int64_t GetAsInteger(TQXReportFieldHandle) override { return 42; }
  double GetAsFloat(TQXReportFieldHandle) override { return 1234.5; }
  TDateTime GetAsDateTime(TQXReportFieldHandle) override { return 45000.75; }
  bool IsFieldEmpty(TQXReportFieldHandle) override { return false; }
  std::int32_t GetFieldCount() override { return 4; }

 private:
  static std::intptr_t Index(TQXReportFieldHandle F) { return reinterpret_cast<std::intptr_t>(F) - 1; }
  static constexpr const char16_t* Names[] = {u"Qty", u"Price", u"Note", u"When"};
};

class BenchGenerator : public TQXReportGenerator {
 public:
  /// Null: the fixed record above; else a processor over this dataset (not owned).
  TDataSet* DataSet = nullptr;

 protected:
  bool HasRootDataQuery(TCustomQuillon*) override { return true; }
  bool ProcessMainDataQuery(TCustomQXData* QXData, TQXReportGenerationSession* Session) override {
    std::unique_ptr<TQXReportQueryProcessor> processor;
    if (DataSet) processor = std::make_unique<TQXReportDBQueryProcessor>(DataSet, false, qxrrcmDoNotUse);
    else processor = std::make_unique<OneRecord>();
    if (!processor->Execute()) return false;
    Session->Push(std::move(processor), nullptr, nullptr, String());
    Session->GetItems(0)->IsRootQuery = true;
    const bool res = WalkItems(QXData, 0, Session);
    Session->Pop(false);
    return res;
  }
};

/// Fills a paragraph of state.range(0) fields that takes the pieces in turn.
void FillFields(benchmark::State& state, TDataSet* DataSet, std::initializer_list<const char16_t*> Pieces) {
  const int fields = static_cast<int>(state.range(0));
  String tpl;
  for (int i = 0; i < fields; ++i) tpl += Pieces.begin()[static_cast<std::size_t>(i) % Pieces.size()];
  TCustomQuillon editor;
  BenchGenerator generator;
  generator.DataSet = DataSet;
  for (auto _ : state) {
    state.PauseTiming();
    editor.Clear();
    editor.GetData().AddText(tpl);
    state.ResumeTiming();
    if (!generator.Execute(&editor, false)) state.SkipWithError("generation failed");
  }
  state.SetItemsProcessed(state.iterations() * fields);
}

constexpr auto Plain = {u"n={Qty}; ", u"p={Price \"#,##0.00\"}; ", u"t={Note}; "};

void BM_FillFields(benchmark::State& state) { FillFields(state, nullptr, Plain); }
BENCHMARK(BM_FillFields)->Arg(10)->Arg(100)->Arg(1000);

void BM_FillFieldsFromDataSet(benchmark::State& state) {
  TMemDataSet ds;
  for (const char16_t* name : {u"Id", u"Customer", u"Street", u"City", u"Country", u"Since", u"Credit"})
    ds.FieldDefs().Add(name, ftWideString);
  ds.FieldDefs().Add(u"Qty", ftInteger);
  ds.FieldDefs().Add(u"Price", ftFloat);
  ds.FieldDefs().Add(u"Note", ftWideString);
  ds.CreateDataSet();
  ds.AppendRecord({u"1", u"Ann", u"Main St", u"Oslo", u"Norway", u"2020", u"0", 42, 1234.5, u"a {b} c"});
  FillFields(state, &ds, Plain);
}
BENCHMARK(BM_FillFieldsFromDataSet)->Arg(10)->Arg(100)->Arg(1000);

void BM_FillFormattedFields(benchmark::State& state) {
  FillFields(state, nullptr,
             {u"d={When \"dd.mm.yyyy hh:nn\"}; ", u"q={Qty float \"0.0\"}; ", u"p={Price \"[fmt,.]#,##0.00\"}; "});
}
BENCHMARK(BM_FillFormattedFields)->Arg(10)->Arg(100)->Arg(1000);

/// A letter's worth of paragraphs (state.range(0) of them, a few fields each) filled as a
/// report fills them for every record. Again: the same texts every time, as templates
/// repeat them, so that their kept parses are used. Once: every text differs from all before
/// it (a number in it changes), so that each is scanned and split as met for the first time.
void FillParagraphs(benchmark::State& state, bool Again) {
  const int paragraphs = static_cast<int>(state.range(0));
  TCustomQuillon editor;
  BenchGenerator generator;
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    editor.Clear();
    const String tag = Again ? String(u"0") : IntToStr(round++);
    for (int i = 0; i < paragraphs; ++i)
      editor.GetData().AddText(u"Dear {Note}, No. " + tag + u" of " + IntToStr(i) + u": {Qty} at {Price \"#,##0.00\"}, "
                               u"{Qty int} in all.");
    state.ResumeTiming();
    if (!generator.Execute(&editor, false)) state.SkipWithError("generation failed");
  }
  state.SetItemsProcessed(state.iterations() * paragraphs);
}

/// Expression fields met again, as a template's calculated fields are for every record.
void BM_FillExpressionFields(benchmark::State& state) {
  FillFields(state, nullptr, {u"e={'=Qty * 2 + 1' float \"0.0\"}; ", u"f={=Price}; "});
}
BENCHMARK(BM_FillExpressionFields)->Arg(10)->Arg(100);

/// Amounts in words and aggregate-like function calls, as a letter's total is spelled.
void BM_FillSpelledAmounts(benchmark::State& state) {
  FillFields(state, nullptr, {u"s={'=spellcurrency(Price, \"en\", \"eur\", \"\")'}; ", u"n={'=spellnumber(Qty, \"en\", \"\")'}; "});
}
BENCHMARK(BM_FillSpelledAmounts)->Arg(10)->Arg(100);

void BM_FillParagraphsAgain(benchmark::State& state) { FillParagraphs(state, true); }
BENCHMARK(BM_FillParagraphsAgain)->Arg(20)->Arg(200);
void BM_FillParagraphsOnce(benchmark::State& state) { FillParagraphs(state, false); }
BENCHMARK(BM_FillParagraphsOnce)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
