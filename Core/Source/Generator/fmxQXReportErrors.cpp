// Generation error codes: their groups, the default English text tables and the composition
// of an error string from a group title and a template.
#include "Generator/fmxQXReportErrors.h"

#include <variant>
#include <vector>

#include "Expressions/fmxQXReportExprCalculator.h"

namespace qx {

namespace {

constexpr const char16_t* kTypeTexts[QXReportGeneratorErrorTypeCount] = {
    u"Row generation rule error", u"Query execution error", u"Data field error", u"Field error",
    u"Variable error",           u"Command error",         u"Cross tabulation error",
    u"Function error",           u"Expression error",      u"",
};

constexpr const char16_t* kErrorTexts[QXReportGeneratorErrorCount] = {
    u"invalid row or column range",
    u"overlapping rows",
    u"can't create query processor for %s",
    u"execution error for %s",
    u"this type of report requires a known record count before retrieving records",
    u"unknown variable %s",
    u"invalid value for %s",
    u"invalid name %s",
    u"unsupported object in %s",
    u"unknown field %s",
    u"invalid value for %s",
    u"unsupported field type for %s",
    u"invalid type in %s",
    u"unknown row generation rule in the field %s",
    u"invalid type casting in %s",
    u"invalid format string %s",
    u"invalid data or format string for a custom field type",
    u"unknown command %s",
    u"parameters are required in %s",
    u"this command must not have parameters: %s",
    u"wrong parameter value: %s",
    u"syntax error %s",
    u"unmatched command %s",
    u"a command must be in content affected by a query: %s",
    u"the command is not valid in its context: %s",
    u"invalid cross-tab definition",
    u"invalid cross-tab header location",
    u"at least one row generation rule is required",
    u"unknown field %s",
    u"cross-tab field must be in a cross-tab header",
    u"a record does not match the cross-tab columns (will be skipped)",
    u"two or more records match the same cross-tab cell (all but the first one will be skipped)",
    u"the same field is used both as a key field as a cross-tab header field: %s",
    u"no columns",
    u"too many columns in a group",
    u"too many total columns",
    u"parenthesis is expected in %s",
    u"unknown function %s",
    u"bad parameters in %s",
    u"function must be in a cross-tab summary rows or columns",
    u"function cannot be calculated",
    u"%s in \"%s\" at position %d",
    u"%s in \"%s\" at position %d",
    u"Internal error",
};

constexpr const char16_t* kParserTexts[QXReportParserErrorCount] = {
    u"",
    u"Expected exponent",
    u"Unterminated string",
    u"Unterminated identifier",
    u"Expected binary operation",
    u"Expected operand",
    u"Function call requires \"(\"",
    u"Unexpected \",\"",
    u"Unmatched \")\"",
    u"Unmatched \"(\"",
    u"Expected function argument",
    u"Wrong argument count",
    u"Too many nested function calls",
    u"Expected expression",
};

constexpr const char16_t* kEvalTexts[QXReportExprEvalErrorCount] = {
    u"Wrong operand type", u"Wrong argument type", u"Division by zero",
    u"Incomparable operands", u"Overflow error", u"Function argument is out of range",
};

template <typename Table, std::size_t N>
void Fill(Table& table, const char16_t* const (&texts)[N]) {
  for (std::size_t i = 0; i < N; ++i) table[i] = texts[i];
}

template <typename Table, std::size_t N>
Table MakeTable(const char16_t* const (&texts)[N]) {
  Table t;
  Fill(t, texts);
  return t;
}

template <typename Table>
const String& At(const Table& table, int index) {
  static const String empty;
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return empty;
  return table[static_cast<std::size_t>(index)];
}

// Tolerant formatting of a message template: %s takes the next text, %d the next
// number, %% gives one percent sign; a template that asks for anything else, or for
// more arguments than given, is returned unchanged, so a bad text never fails a run.
using FormatArg = std::variant<String, int>;
String FormatTolerant(const String& Template, const std::vector<FormatArg>& Args) {
  String out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < Template.size(); ++i) {
    Char c = Template[i];
    if (c != u'%') { out += c; continue; }
    if (i + 1 >= Template.size()) return Template;
    Char spec = Template[++i];
    if (spec == u'%') { out += u'%'; continue; }
    if (next >= Args.size()) return Template;
    const FormatArg& arg = Args[next++];
    if (spec == u's' && std::holds_alternative<String>(arg)) out += std::get<String>(arg);
    else if (spec == u'd' && std::holds_alternative<int>(arg)) out += AsciiToString(std::to_string(std::get<int>(arg)));
    else return Template;
  }
  return out;
}

}  // namespace

const std::array<TQXReportGeneratorErrors, QXReportGeneratorErrorTypeCount>& QXReportGeneratorErrorGroups() {
  static const auto groups = [] {
    std::array<TQXReportGeneratorErrors, QXReportGeneratorErrorTypeCount> g;
    auto range = [](int first, int last) {
      TQXReportGeneratorErrors s;
      for (int c = first; c <= last; ++c) s.Include(static_cast<TQXReportGeneratorError>(c));
      return s;
    };
    g[qxretRuleError] = range(0, 1);
    g[qxreportQueryError] = range(2, 4);
    g[qxretDataFieldError] = range(9, 13);
    g[qxretFieldError] = range(14, 16);
    g[qxretVariableError] = range(5, 8);
    g[qxretCommandError] = range(17, 24);
    g[qxretCrossTabError] = range(25, 35);
    g[qxretFunctionError] = range(36, 40);
    g[qxretExpressionError] = range(41, 42);
    g[qxretOtherError] = range(43, 43);
    return g;
  }();
  return groups;
}

TQXReportGeneratorErrorType QXReportGetErrorType(int Code) noexcept {
  if (!IsValidGeneratorError(Code)) return qxretOtherError;
  const auto& groups = QXReportGeneratorErrorGroups();
  for (int g = 0; g < QXReportGeneratorErrorTypeCount; ++g)
    if (groups[static_cast<std::size_t>(g)].Contains(static_cast<TQXReportGeneratorError>(Code)))
      return static_cast<TQXReportGeneratorErrorType>(g);
  return qxretOtherError;
}

TQXReportGeneratorErrorTypeStr& QXReportGeneratorErrorTypeStr() {
  static TQXReportGeneratorErrorTypeStr table = MakeTable<TQXReportGeneratorErrorTypeStr>(kTypeTexts);
  return table;
}
TQXReportGeneratorErrorStr& QXReportGeneratorErrorStr() {
  static TQXReportGeneratorErrorStr table = MakeTable<TQXReportGeneratorErrorStr>(kErrorTexts);
  return table;
}
TQXReportParserErrorStr& QXReportParserErrorStr() {
  static TQXReportParserErrorStr table = MakeTable<TQXReportParserErrorStr>(kParserTexts);
  return table;
}
TQXReportExprEvalErrorStr& QXReportExprEvalErrorStr() {
  static TQXReportExprEvalErrorStr table = MakeTable<TQXReportExprEvalErrorStr>(kEvalTexts);
  return table;
}

std::mutex& QXReportErrorTablesLock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

void QXReportResetErrorStrings() {
  std::lock_guard<std::mutex> lock(QXReportErrorTablesLock());
  Fill(QXReportGeneratorErrorTypeStr(), kTypeTexts);
  Fill(QXReportGeneratorErrorStr(), kErrorTexts);
  Fill(QXReportParserErrorStr(), kParserTexts);
  Fill(QXReportExprEvalErrorStr(), kEvalTexts);
}

bool MapEvaluatorErrorForLocalization(int EvaluatorErrorCode, TQXReportEvaluatorErrorCodeForLocalization& Res) noexcept {
  switch (EvaluatorErrorCode) {
    case qxreeWrongOperandType: Res = qxreelWrongOperandType; return true;
    case qxreeWrongArgumentType: Res = qxreelWrongArgumentType; return true;
    case qxreeDivisionByZero: Res = qxreelDivisionByZero; return true;
    case qxreeCompareMismatchedOperands: Res = qxreelCompareMismatchedOperands; return true;
    case qxreeNumOverflow: Res = qxreelNumOverflow; return true;
    case qxreeArgumentOutOfRange: Res = qxreelArgumentOutOfRange; return true;
    default: return false;
  }
}

String EscapePercentChars(StringView S) {
  String out;
  out.reserve(S.size());
  for (Char c : S) {
    out += c;
    if (c == u'%') out += u'%';
  }
  return out;
}

void QXReportGetErrorString(int ErrorCode, String& TypeText, String& ErrorText,
                            const TObject* RelatedObject, PQXReportGeneratorErrorTypeStr TypeStr,
                            PQXReportGeneratorErrorStr ErrStr, PQXReportParserErrorStr ParserStr,
                            PQXReportExprEvalErrorStr EvalStr) {
  std::unique_lock<std::mutex> lock(QXReportErrorTablesLock(), std::defer_lock);
  if (!TypeStr || !ErrStr || !ParserStr || !EvalStr) lock.lock();
  const auto& types = TypeStr ? *TypeStr : QXReportGeneratorErrorTypeStr();
  const auto& errs = ErrStr ? *ErrStr : QXReportGeneratorErrorStr();
  const auto& parser = ParserStr ? *ParserStr : QXReportParserErrorStr();
  const auto& eval = EvalStr ? *EvalStr : QXReportExprEvalErrorStr();

  TypeText.clear();
  if (!IsValidGeneratorError(ErrorCode)) ErrorCode = qxrgeInternalError;
  ErrorText = At(errs, ErrorCode);

  const auto* calc = dynamic_cast<const TQXExpressionCalculator*>(RelatedObject);
  if (calc && ErrorCode == qxrExpressionParserError) {
    const int code = static_cast<int>(calc->ParserErrorCode());
    if (code >= 0 && code < QXReportParserErrorCount)
      ErrorText = FormatTolerant(At(errs, ErrorCode), {At(parser, code), String(u"%s"), calc->CharIndex()});
    else
      ErrorText = At(errs, qxrgeInternalError);
  } else if (calc && ErrorCode == qxrExpressionEvaluationError) {
    const int code = static_cast<int>(calc->EvaluatorErrorCode());
    String first;
    bool known = true;
    TQXReportEvaluatorErrorCodeForLocalization index{};
    if (code == qxreeUnknownVariableOrFunctionError) {
      const int idCode = calc->IdentifierErrorCode();
      const int useCode = IsValidGeneratorError(idCode) ? idCode : qxrgeInternalError;
      first = FormatTolerant(At(errs, useCode), {EscapePercentChars(calc->LastIdentifier())});
    } else if (MapEvaluatorErrorForLocalization(code, index)) {
      first = At(eval, index);
    } else {
      known = false;
    }
    if (known)
      ErrorText = FormatTolerant(At(errs, ErrorCode), {first, String(u"%s"), calc->CharIndex()});
    else
      ErrorText = At(errs, qxrgeInternalError);
  }
  TypeText = At(types, QXReportGetErrorType(ErrorCode));
}

}  // namespace qx
