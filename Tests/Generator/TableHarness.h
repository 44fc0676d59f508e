// Shared helpers of the report table tests: a generator whose text fields are "{name}" or
// "{query:name}" data fields, read as text, and a view of a table as rows of cell texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXData.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"
#include "Support/TestQueryProcessor.h"

namespace qx::test {

// Fills "{name}" fields of text items with the field's text; an unknown field stays as
// "{?name}" so that a test sees it.
class TableGenerator : public TQXReportGenerator {
 public:
  using TQXReportGenerator::TQXReportGenerator;
  std::vector<String> Errors;  // "code:related text"
  std::vector<String> Scripts;  // "rule name:script index"
  int StopAtError = -1;

  TableGenerator() {
    OnError = [this](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String& Text, TObject*,
                     bool& Proceed) {
      Errors.push_back(AsciiToString(std::to_string(Code)) + u":" + Text);
      if (static_cast<int>(Errors.size()) - 1 == StopAtError) Proceed = false;
    };
  }

 protected:
  bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session) override {
    String T(QXData->GetItemText(ItemNo));
    String Out;
    for (std::size_t i = 0; i < T.size();) {
      const std::size_t Open = T.find(u'{', i), Close = Open == String::npos ? Open : T.find(u'}', Open);
      if (Close == String::npos) {
        Out += T.substr(i);
        break;
      }
      Out += T.substr(i, Open - i);
      const String Name = T.substr(Open + 1, Close - Open - 1);
      TQXReportQueryProcessor* QP = nullptr;
      TQXReportFieldHandle F = nullptr;
      String Q, N;
      if (ParseFieldName(Name, Session, QP, F, Q, N, true))
        Out += QP->GetAsString(F);
      else
        Out += u"{?" + Name + u"}";
      i = Close + 1;
    }
    QXData->SetItemText(ItemNo, Out);
    return true;
  }
  bool ExecuteRuleScript(TQXRowGenerationRule* Rule, int Index, TQXReportGenerationSession*) override {
    Scripts.push_back(Rule->GetName() + u":" + AsciiToString(std::to_string(Index)));
    return true;
  }
};

inline std::unique_ptr<TCustomQuillon> LoadFixture(const char* Name) {
  auto Editor = std::make_unique<TCustomQuillon>();
  TFileStream File(Utf8ToString(std::string(QX_FIXTURES_DIR) + "/" + Name), fmOpenRead);
  Editor->LoadQXFFromStream(File);
  return Editor;
}

inline std::unique_ptr<TCustomQuillon> LoadText(const std::string& Qxf) {
  auto Editor = std::make_unique<TCustomQuillon>();
  TMemoryStream S;
  S.WriteBuffer(Qxf.data(), static_cast<std::int64_t>(Qxf.size()));
  S.SetPosition(0);
  Editor->LoadQXFFromStream(S);
  return Editor;
}

inline TQXReportTableItemInfo* FirstReportTable(TCustomQXData& Data) {
  for (int i = 0; i < Data.ItemCount(); ++i)
    if (auto* T = dynamic_cast<TQXReportTableItemInfo*>(Data.GetItem(i))) return T;
  return nullptr;
}

// One string per row: the cells' texts joined by '|'; a position covered by a merged cell
// shows as '^' (covered from above) or '<' (from the left).
inline std::vector<std::string> Grid(const TQXTableItemInfo& T) {
  std::vector<std::string> Rows;
  for (int r = 0; r < T.GetRowCount(); ++r) {
    std::string Row;
    for (int c = 0; c < T.GetColCount(); ++c) {
      if (c) Row += '|';
      if (const TQXTableCellData* Cell = T.GetCells(r, c)) {
        std::string Text = StringToUtf8(Cell->GetAllText());
        while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
        for (char& ch : Text)
          if (ch == '\r') ch = '/';
        Text.erase(std::remove(Text.begin(), Text.end(), '\n'), Text.end());
        Row += Text;
      } else {
        int mr, mc;
        T.GetMainCell(r, c, mr, mc);
        Row += mr < r ? '^' : '<';
      }
    }
    Rows.push_back(Row);
  }
  return Rows;
}

}  // namespace qx::test
