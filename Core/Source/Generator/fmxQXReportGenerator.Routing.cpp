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

// Whether SplitQueryPrefix would change Text: prefix characters (maybe none) then a colon.
bool HasColonAfterPrefixChars(StringView Text) {
  for (const Char c : Text) {
    if (c == u':') return true;
    if (!IsPrefixChar(c)) return false;
  }
  return false;
}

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

bool TCustomQXReportGenerator::CreateQueryProcessor(const String& DataQuery, TQXReportGenerationSession* Session,
                                                    std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor,
                                                    const TQXReportQueryParameters* Params) {
  QueryProcessor.reset();
  if (OnCreateQueryProcessor) {
    OnCreateQueryProcessor(this, DataQuery, QueryProcessor);
    if (QueryProcessor) return true;
  }
  auto fromProvider = [&](const String& Text) {
    if (!FDataProvider) return true;
    if (Params && !Params->Items.empty()) QueryProcessor = FDataProvider->CreateQueryProcessor(*Params);
    else QueryProcessor = FDataProvider->CreateQueryProcessor(Text);
    return true;
  };
  // Most texts have no prefix (nor a leading colon to drop): they go on uncopied.
  if (!HasColonAfterPrefixChars(DataQuery)) return fromProvider(DataQuery);
  String text = DataQuery;
  String prefix;
  SplitQueryPrefix(text, prefix);
  if (prefix.empty()) return fromProvider(text);
  prefix = AnsiLowerCase(prefix);
  if (prefix == QXReportDetailQueryPrefix) return CreateDetailQueryProcessor(text, Session, QueryProcessor);
  const String className = QXReportPluginManager()->GetQueryProcessorClassName(prefix);
  if (!className.empty()) QueryProcessor = CreateRegisteredQueryProcessor(className, text);
  return true;
}

bool TCustomQXReportGenerator::ExecuteQueryProcessor(TQXReportQueryProcessor& QP, TQXRowGenerationCustomRule* Rule,
                                                     TQXReportTableCellData* Cell, int Level, TObject* RelatedObject,
                                                     const String& Query, bool& Proceed) {
  // One pointer to this state is all the handler holds: no allocation per query.
  struct TCountState {
    TCustomQXReportGenerator* Generator;
    TQXRowGenerationCustomRule* Rule;
    TQXReportTableCellData* Cell;
    int Level;
    bool Stopped;
  } state{this, Rule, Cell, Level, false};
  QP.OnCountProgress = [s = &state](std::int64_t) {
    s->Stopped = !s->Generator->ShowDataQueryProgress(s->Rule, s->Cell, qxrpsExecutingQuery, s->Level, 0);
    return !s->Stopped;
  };
  const bool ok = QP.Execute();
  QP.OnCountProgress = nullptr;
  const bool stopped = state.Stopped;
  Proceed = !stopped;
  if (ok || stopped) return ok;
  const String& message = QP.GetErrorMessage();
  Proceed = ShowError(qxrgeQueryExecution, RelatedObject, message.empty() ? Query : Query + u": " + message);
  return false;
}

}  // namespace qx
