// The root data query: when the document settings name one, the document body between the
// {$header} and {$footer} marker paragraphs is repeated once per record, and header and
// footer are filled once after all records. Also the document's OnStart and OnEnd scripts
// around the plain walk.
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"

namespace qx {

namespace {

constexpr const char16_t* kHeaderMarker = u"{$header}";
constexpr const char16_t* kFooterMarker = u"{$footer}";

// A paragraph made of exactly one text item whose text begins with Marker (any case).
bool IsMarkerParagraph(const TCustomQXData& Data, int ItemNo, StringView Marker) {
  if (Data.GetItemStyle(ItemNo) < 0 || !Data.IsParaStart(ItemNo)) return false;
  if (ItemNo + 1 < Data.ItemCount() && !Data.IsParaStart(ItemNo + 1)) return false;
  const StringView text = Data.GetItemText(ItemNo);
  return text.size() >= Marker.size() && AnsiSameText(StringView(text).substr(0, Marker.size()), Marker);
}

}  // namespace

bool TCustomQXReportGenerator::HasRootDataQuery(TCustomQuillon* Editor) {
  return !QXReportGetRootDataQuery(Editor).empty();
}

bool TCustomQXReportGenerator::ExecuteDocumentScript(TCustomQuillon* Editor, bool AtStart,
                                                     TQXReportGenerationSession* Session) {
  if (!Editor) return true;
  bool ok = false;
  return ExecuteScript(QXReportGetScript(Editor, AtStart ? qxrsOnStart : qxrsOnEnd), Session, ok);
}

void TCustomQXReportGenerator::GetRepeatedPart(TCustomQuillon* Editor, int& First, int& Last) {
  TCustomQXData& data = Editor->GetData();
  First = 0;
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (!IsMarkerParagraph(data, i, kHeaderMarker)) continue;
    data.DeleteItems(i, 1);
    First = i;
    break;
  }
  Last = data.ItemCount() - 1;
  if (First >= Last) return;
  for (int i = Last; i >= First; --i) {
    if (!IsMarkerParagraph(data, i, kFooterMarker)) continue;
    data.DeleteItems(i, 1);
    Last = i - 1;
    break;
  }
}

bool TCustomQXReportGenerator::ProcessMainDataQuery(TCustomQXData* QXData, TQXReportGenerationSession* Session) {
  TCustomQuillon* editor = QXData->GetParentControl();
  TCustomQXData& data = editor->GetData();
  String query = QXReportGetRootDataQuery(editor);
  const bool pageBreaks = QXReportGetPageBreaksBetweenCopies(editor);
  TQXReportQueryParameters params;
  if (!ProcessDataQuery(query, Session, &params)) return false;
  std::unique_ptr<TQXReportQueryProcessor> processor;
  if (!CreateQueryProcessor(query, Session, processor, &params)) return false;
  if (!processor) return ShowError(qxrgeNoQueryProcessor, editor, query);
  if (!ShowDataQueryProgress(nullptr, nullptr, qxrpsExecutingQuery, 1, 0)) return false;
  bool proceed = true;
  if (!ExecuteQueryProcessor(*processor, nullptr, nullptr, 1, editor, query, proceed)) return proceed;
  bool ok = false;
  if (!ExecuteScript(QXReportGetScript(editor, qxrsOnStart), Session, ok)) return false;

  TQXReportQueryProcessor* qp = processor.get();
  Session->Push(std::move(processor), nullptr, nullptr, String());
  TQXSessionLevel rootLevel(Session);
  TQXReportGenerationSessionItem* level = Session->GetItems(Session->Count() - 1);
  level->IsRootQuery = true;  // {:field} reads this level

  int first = 0, last = -1;
  GetRepeatedPart(editor, first, last);
  const std::int32_t count = qp->GetRecordCount();
  const bool known = count != QXReportUnknownRecordCount;
  bool result = true;

  if (known && count <= 0) {
    if (first <= last) data.DeleteItems(first, last - first + 1);
    if (data.ItemCount() > 0) result = WalkItems(&data, 0, Session);
  } else {
    TQXMemoryStream header, footer, body;
    const bool hasHeader = first >= 1;
    const bool hasFooter = last + 1 < data.ItemCount();
    const bool hasBody = first <= last;
    if (hasHeader) editor->SaveQXFRangeToStream(header, 0, first - 1);
    if (hasFooter) {
      editor->SaveQXFRangeToStream(footer, last + 1, data.ItemCount() - 1);
      data.DeleteItems(last + 1, data.ItemCount() - last - 1);
    }
    if (hasHeader) data.DeleteItems(0, first);
    if (hasBody) editor->SaveQXFRangeToStream(body, 0, data.ItemCount() - 1);
    // The body is read once; every later record gets copies of the items read.
    std::unique_ptr<TQXFItemsTemplate> bodyTemplate;
    if (hasBody) {
      body.SetPosition(0);
      bodyTemplate = std::make_unique<TQXFItemsTemplate>(body);
    }

    if (known && !ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, 1, 0)) return false;
    int insertAt = 0, lastPercent = 0, countdown = 0;
    for (std::int64_t r = 0; !known || r < count; ++r) {
      level->RecNo = static_cast<int>(r);
      if (!ExecuteScript(QXReportGetScript(editor, qxrsBeforeRecord), Session, ok)) return false;
      if (r > 0 && hasBody) {
        editor->InsertQXFTemplate(*bodyTemplate, insertAt);
        if (pageBreaks && insertAt < data.ItemCount()) editor->SetPageBreakBefore(insertAt, true);
      }
      if (OnProcessRecord) OnProcessRecord(this, query, nullptr, nullptr, Session, static_cast<int>(r), qp);
      if (insertAt < data.ItemCount() && !WalkItems(&data, insertAt, Session)) return false;
      insertAt = data.ItemCount();
      if (!ExecuteScript(QXReportGetScript(editor, qxrsAfterRecord), Session, ok)) return false;
      // A stop asked for by progress ends only the record loop.
      if (!StepIt(nullptr, nullptr, 1, lastPercent, countdown, r, count, known)) break;
      // With a known count the processor stays on the last record, which header and footer
      // fields then read.
      if (known && r + 1 >= count) break;
      if (!qp->MoveToNextRecord()) break;
    }
    result = ShowDataQueryProgress(nullptr, nullptr, qxrpsFinished, 1, lastPercent);

    // Errors in header and footer are reported as usual; a stop there ends only that walk.
    if (hasFooter) {
      const int at = data.ItemCount();
      footer.SetPosition(0);
      editor->InsertQXFFromStream(footer, at);
      if (at < data.ItemCount()) (void)WalkItems(&data, at, Session);
    }
    if (hasHeader) {
      const int at = data.ItemCount();
      header.SetPosition(0);
      editor->InsertQXFFromStream(header, at);
      if (at < data.ItemCount()) {
        (void)WalkItems(&data, at, Session);
        TQXMemoryStream filled;
        editor->SaveQXFRangeToStream(filled, at, data.ItemCount() - 1);
        data.DeleteItems(at, data.ItemCount() - at);
        filled.SetPosition(0);
        editor->InsertQXFFromStream(filled, 0);
      }
    }
  }
  rootLevel.Pop();
  const bool scriptResult = ExecuteScript(QXReportGetScript(editor, qxrsOnEnd), Session, ok);
  return scriptResult && result;
}

}  // namespace qx
