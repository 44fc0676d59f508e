// The "char" expression-function plug-in: char(code) and its registration at start-up.
#include "Expressions/fmxQXReportCharCodeCalculator.h"

#include <memory>

#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportErrors.h"

namespace qx {

bool TQXReportCharCodeCalculator::CalculateFunction(const String&, const TQXFunctionArguments& Args,
                                                    Variant& Res, TObject*, int& Error) {
  if (Args.size() != 1) {
    Error = qxrgeFuncBadParam;
    return false;
  }
  Variant v = Args[0];
  if (!VarToNumber(v, true) || !v.IsOrdinal()) {
    Error = qxrgeFuncBadParam;
    return false;
  }
  const std::int64_t n = v.OrdinalValue();
  if (n < 32 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
    Res = String(u"?");
  } else if (n <= 0xFFFF) {
    Res = String(1, static_cast<Char>(n));
  } else {
    const auto c = static_cast<std::uint32_t>(n - 0x10000);
    String s;
    s += static_cast<Char>(0xD800 + (c >> 10));
    s += static_cast<Char>(0xDC00 + (c & 0x3FF));
    Res = s;
  }
  return true;
}

int TQXReportCharCodeCalculator::GetFunctionArgCount(const String&) { return 1; }

bool TQXReportCharCodeCalculator::GetFunctionInfo(const String&, TQXExpressionFunctionCategory& Category,
                                                  String& Caption) {
  Category = qxefcText;
  Caption = u"Char(code)";
  return true;
}

namespace {
int gInitCount = 0;
std::unique_ptr<TQXReportCharCodeCalculator>& Instance() {
  static std::unique_ptr<TQXReportCharCodeCalculator> instance;
  return instance;
}
}  // namespace

void QXInit_fmxQXReportCharCodeCalculator() {
  if (gInitCount++ != 0) return;
  Instance() = std::make_unique<TQXReportCharCodeCalculator>();
  QXReportPluginManager()->RegisterExpressionFunctionCalculator(u"char", Instance().get());
}

void QXFinal_fmxQXReportCharCodeCalculator() {
  if (gInitCount == 0 || --gInitCount != 0) return;
  QXReportPluginManager()->UnRegisterExpressionFunctionCalculator(u"char", Instance().get());
  Instance().reset();
}

}  // namespace qx
