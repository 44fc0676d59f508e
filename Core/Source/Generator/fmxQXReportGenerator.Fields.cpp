// Fields: resolution of data-field names against the session.
#include "Generator/fmxQXReportGenerator.h"

namespace qx {

bool TCustomQXReportGenerator::ParseFieldName(const String& Name, TQXReportGenerationSession* Session,
                                              TQXReportQueryProcessor*& QueryProcessor,
                                              TQXReportFieldHandle& Field, String& QueryName, String& FieldName,
                                              bool Silent) {
  QueryProcessor = nullptr;
  Field = nullptr;
  const std::size_t colon = Name.find(u':');
  if (colon == String::npos) {
    QueryName.clear();
    FieldName = Name;
  } else {
    QueryName = Name.substr(0, colon);
    FieldName = Name.substr(colon + 1);
  }
  if (Session) {
    if (colon == 0) {
      // ":field" is the root document query: the bottom level, unless a table or cell opened it.
      if (Session->Count() > 0) {
        TQXReportGenerationSessionItem* bottom = Session->GetItems(0);
        if (!bottom->Table && !bottom->Cell) QueryProcessor = bottom->QueryProcessor.get();
      }
    } else {
      QueryProcessor = Session->GetQueryProcessor(QueryName);
    }
  }
  if (QueryProcessor) Field = QueryProcessor->GetField(FieldName);
  if (QueryProcessor && Field) return true;
  if (Silent) return false;
  if (QueryProcessor) return ShowError(qxrgeFieldUnknown, nullptr, FieldName);
  return ShowError(qxrgeFieldUnknownRule, nullptr, Name);
}

}  // namespace qx
