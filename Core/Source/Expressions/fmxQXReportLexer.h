// Expression lexer: cuts the text of an expression into tokens, one per call. The parser
// (fmxQXReportParser) drives it with a 1-based position. The unit also declares
// TQXParserErrorCode, the result codes shared by lexing and parsing; the lexer produces
// the codes 0 to 3, the parser the rest.
#pragma once

#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

enum TQXTokenType {
  qxttIdentifier = 0,
  qxttOperation,
  qxttNumber,
  qxttString,
  qxttOpenBracket,
  qxttCloseBracket,
  qxttParamDelimiter,
  qxttNothing,  // end of text
};

enum TQXLexerOperationType {
  qxlotAddition = 0,     // +
  qxlotMinus,            // -
  qxlotMultiplication,   // *
  qxlotDivision,         // /
  qxlotAnd,              // &
  qxlotOr,               // |
  qxlotNot,              // !
  qxlotEqual,            // =
  qxlotEqualStrict,      // ==
  qxlotNotEqual,         // <>
  qxlotNotEqualStrict,   // !=
  qxlotGreater,          // >
  qxlotLess,             // <
  qxlotGreaterOrEqual,   // >=
  qxlotLessOrEqual,      // <=
};

/// One token. Value holds the text of an identifier (quoted and bracketed names come back
/// wrapped in single quotes), the value of a number or the text of a string literal.
struct TQXToken {
  TQXTokenType TokenType = qxttNothing;
  Variant Value;
  TQXLexerOperationType Operation = qxlotAddition;  // meaningful for qxttOperation only
};

enum TQXParserErrorCode {
  qxpecOK = 0,
  qxpecNoExponent = 1,
  qxpecUnterminatedString = 2,
  qxpecUnterminatedIdentifier = 3,
  qxpecBinaryOperationExpected = 4,
  qxpecOperandExpected = 5,
  qxpecFunRequiresBracket = 6,
  qxpecUnexpectedArgDelimiter = 7,
  qxpecUnmatchedCloseBracket = 8,
  qxpecUnmatchedOpenBracket = 9,
  qxpecArgumentExpected = 10,
  qxpecWrongArgumentCount = 11,
  qxpecTooManyNestedFunctionCalls = 12,
  qxpecEmptyExpression = 13,
};

/// States of the token machine.
enum TQXLexerState {
  qxlsStart = 0,
  qxlsInteger,
  qxlsOperation,
  qxlsIdentifier,
  qxlsQuotedIdentifier,
  qxlsString,
  qxlsFrac,
  qxlsExpStart,
  qxlsExp,
  qxlsBracketedIdentifier,
};

/// Reads the token that starts at the 1-based Position of S (Length + 1 means the end).
/// On qxpecOK the token is complete and Position is just after it; on an error Position is
/// where the error was found and the token is not meaningful. Integer literals that do not
/// fit 32 bits become 64-bit integers, then doubles; literals beyond the range of a double
/// become infinity (or 0 when they are too small). Raises EQuillonError "Lexer error" for a
/// Position below 1 or above Length + 1.
TQXParserErrorCode GetNextToken(StringView S, int& Position, TQXToken& Token);

}  // namespace qx
