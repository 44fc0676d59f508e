// Helpers of the command, script, settings and root-query tests: a generator over scripted
// test tables that records its error reports, and templates loaded from QXF text or from
// the fixtures folder.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Quillon/QuillonTestUtil.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Rtl/StringList.h"
#include "Support/TestQueryProcessor.h"

namespace qx::test {

struct TReportedError {
  TQXReportGeneratorError Code;
  String Text;
  bool operator==(const TReportedError&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TReportedError& E) {
  return Out << "{" << static_cast<int>(E.Code) << ", \"" << StringToUtf8(E.Text) << "\"}";
}

/// A generator over a TTestDataProvider that records every error report; StopOnError
/// answers "stop" to the reports whose code it names.
class TScriptedGenerator : public TQXReportGenerator {
 public:
  TTestDataProvider Provider;
  std::vector<TReportedError> Errors;
  std::vector<TQXReportGeneratorError> StopOn;

  TScriptedGenerator() {
    SetDataProvider(&Provider);
    OnError = [this](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String& Text, TObject*,
                     bool& Proceed) {
      Errors.push_back({Code, Text});
      for (auto c : StopOn)
        if (c == Code) Proceed = false;
    };
  }
  ~TScriptedGenerator() override { Wait(); }  // the worker uses Provider
  /// The value of a generator variable ("" when absent).
  String Var(const String& Name) const { return GetVariables()->Values(Name); }
  std::vector<TQXReportGeneratorError> Codes() const {
    std::vector<TQXReportGeneratorError> codes;
    for (const auto& e : Errors) codes.push_back(e.Code);
    return codes;
  }
};

/// The text of a fixture file of Tests/Fixtures.
inline std::string FixtureText(const std::string& Name) {
  std::ifstream in(std::string(QX_FIXTURES_DIR) + "/" + Name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// A QXF template of paragraphs, one text item each.
inline std::string Paragraphs(const std::vector<std::string>& Texts) {
  std::string s = "qxf 1\n";
  for (const auto& t : Texts) {
    s += "para\ntext \"";
    for (char c : t) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += "\"\n";
  }
  return s;
}

/// Sets a document script from lines joined by line breaks.
inline void SetScript(TCustomQuillon& Editor, TQXReportScript Script, const String& Lines) {
  QXReportSetScriptAsString(&Editor, Script, Lines, false);
}

}  // namespace qx::test
