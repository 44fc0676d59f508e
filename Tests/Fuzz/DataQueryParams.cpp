// Fuzz target for data-query texts whose data-field values may become bound parameters: the
// input (UTF-8) is processed as a data query against one record (a name with a quote, an
// integer, a text holding a placeholder character, braces and quotes) for a provider that
// takes parameters. Splicing the parameters back must give exactly the text processed
// without parameters, every placeholder must stand where its parameter says, and nothing
// may escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Db/MemDataSet.h"
#include "Generator/fmxQXReportGenerationSession.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"

using namespace qx;

namespace {

class BindingProvider : public TQXReportDataProvider {
 public:
  bool Binds = true;
  bool SupportsQueryParameters() override { return Binds; }
  String QuoteLiteralValue(const String& Value, Char Quote) override {
    if (Quote != u'\'') return Value;
    String r;
    for (Char c : Value) {
      if (c == Quote) r += c;
      r += c;
    }
    return r;
  }
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String&) override { return nullptr; }
  using TQXReportDataProvider::CreateQueryProcessor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String input = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TMemDataSet record;
  record.FieldDefs().Add(u"Name", ftWideString);
  record.FieldDefs().Add(u"N", ftLargeint);
  record.FieldDefs().Add(u"Q", ftWideString);
  record.CreateDataSet();
  record.AppendRecord({u"O'Neil", std::int64_t(42), u"?'{x}\"1"});
  TCustomQuillon editor;
  TQXReportGenerator generator;
  BindingProvider provider;
  generator.SetDataProvider(&provider);
  TQXReportGenerationSession session(&generator, &editor.GetData());
  session.Push(std::make_unique<TQXReportDBQueryProcessor>(&record, false, qxrrcmUseIfAvailable), nullptr, nullptr,
               String());
  if (!session.GetItems(0)->QueryProcessor->Execute()) std::abort();

  String bound = input;
  TQXReportQueryParameters params;
  const bool boundResult = generator.ProcessDataQuery(bound, &session, &params);
  for (const TQXReportQueryParameter& p : params.Items) {
    if (p.Position + p.Length > params.Statement.size()) std::abort();
    if (params.Statement.compare(p.Position, p.Length, provider.GetQueryParameterPlaceholder(
                                                           static_cast<int>(&p - params.Items.data()))) != 0)
      std::abort();
  }
  if (!params.Items.empty() && provider.SpliceQueryParameters(params) != bound) std::abort();
  // Commands may keep state between runs; everything else processes the same way twice.
  if (input.find(u'$') == String::npos) {
    provider.Binds = false;
    String spliced = input;
    TQXReportQueryParameters none;
    if (generator.ProcessDataQuery(spliced, &session, &none) != boundResult || spliced != bound ||
        !none.Items.empty())
      std::abort();
  }
  session.Pop(false);
  return 0;
}
