// Routing of data-query texts to query processors: the application's handler first, then
// the "field:" prefix (a detail processor over a field of a master query), then the query
// prefixes of the plug-in manager, and last the generator's data provider.
#include "Generator/fmxQXReportGenerator.h"

#include "Expressions/fmxQXReportPlugins.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Rtl/ClassRegistry.h"

namespace qx {

std::unique_ptr<TQXReportQueryProcessor> CreateRegisteredQueryProcessor(const String& ClassName,
                                                                        const String& Text) {
  // Only a registered query-processor class with a text constructor is ever created.
  const auto ref = GetClass<TQXReportStandardQueryProcessor>(ClassName);
  if (!ref || !ref.Info()->CanCreate<String>()) return nullptr;
  return ref.Create(String(Text));
}

namespace {
bool IsPrefixChar(Char c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'-';
}
}  // namespace

bool QXQueryHasPrefix(StringView Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u':') return i > 0;
    if (!IsPrefixChar(Text[i])) return false;
  }
  return false;
}

void TCustomQXReportGenerator::SplitQueryPrefix(String& Text, String& Prefix) {
  Prefix.clear();
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const Char c = Text[i];
    if (c == u':') {
      Prefix = Text.substr(0, i);
      Text.erase(0, i + 1);
      return;
    }
    if (!IsPrefixChar(c)) return;
  }
}

bool TCustomQXReportGenerator::CreateDetailQueryProcessor(
    const String& Text, TQXReportGenerationSession* Session,
    std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor) {
  TQXReportQueryProcessor* master = nullptr;
  TQXReportFieldHandle field = nullptr;
  String queryName, fieldName;
  const bool proceed = ParseFieldName(Text, Session, master, field, queryName, fieldName, false);
  if (master && field) QueryProcessor = master->GetAsQueryProcessor(field);
  return proceed;
}

bool TCustomQXReportGenerator::CreateQueryProcessor(String DataQuery, TQXReportGenerationSession* Session,
                                                    std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor,
                                                    const TQXReportQueryParameters* Params) {
  QueryProcessor.reset();
  if (OnCreateQueryProcessor) {
    OnCreateQueryProcessor(this, DataQuery, QueryProcessor);
    if (QueryProcessor) return true;
  }
  String prefix;
  SplitQueryPrefix(DataQuery, prefix);
  prefix = AnsiLowerCase(prefix);
  if (!prefix.empty()) {
    if (prefix == QXReportDetailQueryPrefix) return CreateDetailQueryProcessor(DataQuery, Session, QueryProcessor);
    const String className = QXReportPluginManager()->GetQueryProcessorClassName(prefix);
    if (!className.empty()) QueryProcessor = CreateRegisteredQueryProcessor(className, DataQuery);
    return true;
  }
  if (!FDataProvider) return true;
  if (Params && !Params->Items.empty()) QueryProcessor = FDataProvider->CreateQueryProcessor(*Params);
  else QueryProcessor = FDataProvider->CreateQueryProcessor(DataQuery);
  return true;
}

bool TCustomQXReportGenerator::ExecuteQueryProcessor(TQXReportQueryProcessor& QP, TQXRowGenerationCustomRule* Rule,
                                                     TQXReportTableCellData* Cell, int Level, TObject* RelatedObject,
                                                     const String& Query, bool& Proceed) {
  bool stopped = false;
  QP.OnCountProgress = [&](std::int64_t) {
    stopped = !ShowDataQueryProgress(Rule, Cell, qxrpsExecutingQuery, Level, 0);
    return !stopped;
  };
  const bool ok = QP.Execute();
  QP.OnCountProgress = nullptr;
  Proceed = !stopped;
  if (ok || stopped) return ok;
  const String& message = QP.GetErrorMessage();
  Proceed = ShowError(qxrgeQueryExecution, RelatedObject, message.empty() ? Query : Query + u": " + message);
  return false;
}

}  // namespace qx
