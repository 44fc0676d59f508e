// A small harness for field tests: a generator whose root query is one scripted table, an
// editor loaded from a QXF fixture or from one paragraph of template text, and the error
// reports of the run with a switch to answer stop for chosen codes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/StringList.h"
#include "Support/TestQueryProcessor.h"

namespace qx::test {

/// Walks the document once over the first record of RootQuery, which stands at the bottom of
/// the session as the root level (unless MarkRoot is cleared). With RootQuery empty the frame's
/// own walk runs, with nothing on the session stack.
class TRootGenerator : public TQXReportGenerator {
 public:
  using TQXReportGenerator::TQXReportGenerator;
  ~TRootGenerator() override { Wait(); }
  String RootQuery = u"orders";
  bool MarkRoot = true;
  using TQXReportGenerator::ProcessString;

 protected:
  bool HasRootDataQuery(TCustomQuillon*) override { return !RootQuery.empty(); }
  bool ProcessMainDataQuery(TCustomQXData* QXData, TQXReportGenerationSession* Session) override {
    std::unique_ptr<TQXReportQueryProcessor> qp;
    if (!CreateQueryProcessor(RootQuery, Session, qp) || !qp || !qp->Execute()) return false;
    Session->Push(std::move(qp), nullptr, nullptr, String());
    Session->GetItems(0)->IsRootQuery = MarkRoot;
    Session->GetItems(0)->RecNo = 0;
    const bool res = WalkItems(QXData, 0, Session);
    Session->Pop(false);
    return res;
  }
};

struct TReport {
  TQXReportGeneratorError Code;
  String Text;
  bool operator==(const TReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TReport& r) {
  return os << "{" << static_cast<int>(r.Code) << ", \"" << StringToUtf8(r.Text) << "\"}";
}

/// A string as a QXF string literal.
inline std::string QxfString(const String& S) {
  std::string out = "\"";
  for (char c : StringToUtf8(S)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    if (c == '\r') { out += "\\r"; continue; }
    if (c == '\t') { out += "\\t"; continue; }
    out += c;
  }
  return out + "\"";
}

struct FieldsRun {
  TCustomQuillonEdit editor;
  TTestDataProvider provider;
  TRootGenerator gen;
  std::vector<TReport> reports;
  /// Codes answered with stop.
  std::vector<TQXReportGeneratorError> stopOn;

  explicit FieldsRun(TTestTable Table) {
    provider.AddTable(u"orders", std::move(Table));
    gen.SetDataProvider(&provider);
    gen.OnError = [this](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String& Text, TObject*,
                         bool& Proceed) {
      reports.push_back({Code, Text});
      for (auto c : stopOn)
        if (c == Code) Proceed = false;
    };
  }

  void LoadQxf(const std::string& Text) {
    TMemoryStream s;
    s.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    s.SetPosition(0);
    editor.LoadQXFFromStream(s);
  }
  void LoadFixture(const char* Name) {
    TFileStream file(Utf8ToString(std::string(QX_FIXTURES_DIR) + "/" + Name), fmOpenRead);
    editor.LoadQXFFromStream(file);
  }
  /// A document of one paragraph of Template in text style 0.
  void LoadParagraph(const String& Template) { LoadQxf("qxf 1\ntext " + QxfString(Template) + "\n"); }

  bool Run() { return gen.Execute(&editor, false); }
  String Text() const { return editor.GetAllText(); }
  /// Fills a paragraph and returns the document's text.
  String Fill(const String& Template) {
    reports.clear();
    LoadParagraph(Template);
    Run();
    return Text();
  }
};

}  // namespace qx::test
