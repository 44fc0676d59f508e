// Generation error codes and their texts. Every problem of a generation reaches OnError
// as one TQXReportGeneratorError; this unit keeps the ten error groups, four writable
// tables of default English texts (group titles, error templates, parser errors and
// evaluation errors) and QXReportGetErrorString, which composes a group title and a
// message. The localiser may overwrite the tables; the generator never reads them.
#pragma once

#include <array>
#include <mutex>

#include "Rtl/Object.h"
#include "Rtl/Set.h"
#include "Rtl/Strings.h"

namespace qx {

enum TQXReportGeneratorError : int {
  qxrgeRuleInvalidRange = 0,
  qxrgeRuleOverlaps,
  qxrgeNoQueryProcessor,
  qxrgeQueryExecution,
  qxrgeRecordCountIsRequired,
  qxrgeVariableUnknown,
  qxrgeVariableInvalidValue,
  qxrgeVariableInvalidName,
  qxrgeVariableUnsupportedObject,
  qxrgeFieldUnknown,
  qxrgeFieldInvalidValue,
  qxrgeFieldUnsupportedType,
  qxrgeFieldUnknownType,
  qxrgeFieldUnknownRule,
  qxrgeInvalidTypeCast,
  qxrgeInvalidFormatString,
  qxrgeCustomFieldTypeError,
  qxrgeCommandUnknown,
  qxrgeCommandNeedsParam,
  qxrgeCommandDoesNotNeedParam,
  qxrgeCommandWrongParamValue,
  qxrgeCommandSyntaxError,
  qxrgeCommandUnmatched,
  qxrgeCommandMustBeInQuery,
  qxrgeCommandWrongContext,
  qxrgeCrossTabInvalid,
  qxrgeCrossTabInvalidPosition,
  qxrgeCrossTabNoRules,
  qxrgeCrossTabUnknownField,
  qxrgeCrossTabWrongContext,
  qxrgeCrossTabRecordDoesNotMatch,
  qxrgeCrossTabDuplicateRecords,
  qxrgeCrossTabKeyFieldInCrossTabColumn,
  qxrgeCrossTabNoCrossTabColumns,
  qxrgeCrossTabTooManyColumns,
  qxrgeCrossTabTooManyTotalColumns,
  qxrgeFuncParenthesisExpected,
  qxrgeFuncUnknown,
  qxrgeFuncBadParam,
  qxrgeFuncMustBeInCrossTabSummary,
  qxrgeFuncCannotBeCalculated,
  qxrExpressionParserError,
  qxrExpressionEvaluationError,
  qxrgeInternalError,
};
inline constexpr int QXReportGeneratorErrorCount = 44;

/// True when Code is one of the 44 error codes. Codes that come from plug-ins and
/// callbacks are plain integers and must pass this before they index a table.
constexpr bool IsValidGeneratorError(int Code) noexcept {
  return Code >= 0 && Code < QXReportGeneratorErrorCount;
}

enum TQXReportGeneratorErrorType : int {
  qxretRuleError = 0,
  qxreportQueryError,
  qxretDataFieldError,
  qxretFieldError,
  qxretVariableError,
  qxretCommandError,
  qxretCrossTabError,
  qxretFunctionError,
  qxretExpressionError,
  qxretOtherError,
};
inline constexpr int QXReportGeneratorErrorTypeCount = 10;

using TQXReportGeneratorErrors = TSet<TQXReportGeneratorError>;

/// The codes of each group, in group order; every code lies in exactly one group.
const std::array<TQXReportGeneratorErrors, QXReportGeneratorErrorTypeCount>& QXReportGeneratorErrorGroups();

/// The group of a code; qxretOtherError for a code outside the table.
TQXReportGeneratorErrorType QXReportGetErrorType(int Code) noexcept;

/// The evaluator errors that have a text of their own, as indexes of the evaluation-error
/// table (QXReportExprEvalErrorStr).
enum TQXReportEvaluatorErrorCodeForLocalization : int {
  qxreelWrongOperandType = 0,
  qxreelWrongArgumentType,
  qxreelDivisionByZero,
  qxreelCompareMismatchedOperands,
  qxreelNumOverflow,
  qxreelArgumentOutOfRange,
};

inline constexpr int QXReportParserErrorCount = 14;
inline constexpr int QXReportExprEvalErrorCount = 6;

using TQXReportGeneratorErrorTypeStr = std::array<String, QXReportGeneratorErrorTypeCount>;
using TQXReportGeneratorErrorStr = std::array<String, QXReportGeneratorErrorCount>;
using TQXReportParserErrorStr = std::array<String, QXReportParserErrorCount>;
using TQXReportExprEvalErrorStr = std::array<String, QXReportExprEvalErrorCount>;
using PQXReportGeneratorErrorTypeStr = TQXReportGeneratorErrorTypeStr*;
using PQXReportGeneratorErrorStr = TQXReportGeneratorErrorStr*;
using PQXReportParserErrorStr = TQXReportParserErrorStr*;
using PQXReportExprEvalErrorStr = TQXReportExprEvalErrorStr*;

// The global, writable text tables (filled with the English defaults at first use).
// Code that writes them while other threads may read them (the localiser, an application
// switching languages) holds QXReportErrorTablesLock; QXReportGetErrorString reads the
// global tables under it, so a reader never sees a half-written table.
TQXReportGeneratorErrorTypeStr& QXReportGeneratorErrorTypeStr();
TQXReportGeneratorErrorStr& QXReportGeneratorErrorStr();
TQXReportParserErrorStr& QXReportParserErrorStr();
TQXReportExprEvalErrorStr& QXReportExprEvalErrorStr();
/// The lock of the four global tables.
std::mutex& QXReportErrorTablesLock();
/// Puts the English defaults back into all four global tables (under their lock).
void QXReportResetErrorStrings();

/// The evaluation-error table index of an evaluator error code (TQXReportEvaluatorErrorCode);
/// False for the codes that have no text of their own.
bool MapEvaluatorErrorForLocalization(int EvaluatorErrorCode, TQXReportEvaluatorErrorCodeForLocalization& Res) noexcept;

/// Doubles every "%" of S, so that S survives one more formatting unchanged.
String EscapePercentChars(StringView S);

/// Composes the group title (TypeText) and the message (ErrorText) of ErrorCode.
/// For the two expression codes with the expression calculator as RelatedObject the
/// message is expanded from the calculator's error state and keeps one "%s" where the
/// expression text belongs; every other template keeps its "%s" for the caller's related
/// text. A null table pointer means the global table. An ErrorCode outside the table, or
/// a calculator code outside its table, gives the internal-error message; never throws.
void QXReportGetErrorString(int ErrorCode, String& TypeText, String& ErrorText,
                            const TObject* RelatedObject,
                            PQXReportGeneratorErrorTypeStr TypeStr = nullptr,
                            PQXReportGeneratorErrorStr ErrStr = nullptr,
                            PQXReportParserErrorStr ParserStr = nullptr,
                            PQXReportExprEvalErrorStr EvalStr = nullptr);

}  // namespace qx
