// Expression parser: operator table, built-in name table, the parser lists and
// ParseExpression.
#include "Expressions/fmxQXReportParser.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace qx {
namespace {

struct TBuiltInName {
  const char16_t* Name;
  TQXParserItemType ItemType;
  int ArgCount;
};

// Sorted by the ordinal order of the lower-case names.
constexpr TBuiltInName BuiltInNames[] = {
    {u"abs", qxpitAbs, 1},
    {u"ceiling", qxpitCeil, 1},
    {u"cos", qxpitCos, 1},
    {u"cotan", qxpitCotan, 1},
    {u"curdate", qxpitCurDate, 0},
    {u"curtime", qxpitCurTime, 0},
    {u"datefromparts", qxpitDateFromParts, 3},
    {u"dayofweekname", qxpitDayOfWeekName, 1},
    {u"dayofweekshortname", qxpitDayOfWeekShortName, 1},
    {u"degrees", qxpitDegrees, 1},
    {u"div", qxpitDiv, 2},
    {u"exp", qxpitExp, 1},
    {u"false", qxpitFalse, 0},
    {u"floor", qxpitFloor, 1},
    {u"getday", qxpitGetDay, 1},
    {u"getdayofweek", qxpitGetDayOfWeek, 1},
    {u"gethour", qxpitGetHour, 1},
    {u"getminutes", qxpitGetMinute, 1},
    {u"getmonth", qxpitGetMonth, 1},
    {u"getseconds", qxpitGetSecond, 1},
    {u"getweekofmonth", qxpitGetWeekOfMonth, 1},
    {u"getyear", qxpitGetYear, 1},
    {u"if", qxpitIf, 3},
    {u"left", qxpitLeft, 2},
    {u"len", qxpitLen, 1},
    {u"ln", qxpitLn, 1},
    {u"log", qxpitLog, 2},
    {u"log10", qxpitLog10, 1},
    {u"lower", qxpitLower, 1},
    {u"ltrim", qxpitLTrim, 1},
    {u"makedate", qxpitMakeDate, 2},
    {u"maketime", qxpitMakeTime, 3},
    {u"maxval", qxpitMax, 2},
    {u"minval", qxpitMin, 2},
    {u"mod", qxpitMod, 2},
    {u"monthname", qxpitMonthName, 1},
    {u"monthshortname", qxpitMonthShortName, 1},
    {u"now", qxpitNow, 0},
    {u"pi", qxpitPi, 0},
    {u"power", qxpitPower, 2},
    {u"radians", qxpitRadians, 1},
    {u"repeat", qxpitRepeat, 2},
    {u"right", qxpitRight, 2},
    {u"round", qxpitRound, 2},
    {u"rtrim", qxpitRTrim, 1},
    {u"sign", qxpitSign, 1},
    {u"sin", qxpitSin, 1},
    {u"sqrt", qxpitSqrt, 1},
    {u"substring", qxpitSubstring, 3},
    {u"tan", qxpitTan, 1},
    {u"tonumber", qxpitToNumber, 1},
    {u"totext", qxpitToText, 1},
    {u"trim", qxpitTrim, 1},
    {u"true", qxpitTrue, 0},
    {u"trunc", qxpitTrunc, 1},
    {u"upper", qxpitUpper, 1},
    {u"upperfirst", qxpitUpperFirst, 1},
};
static_assert(std::size(BuiltInNames) == 57);

constexpr std::array<TQXOperationInfo, qxpitLastOperation + 1> MakeOpInfo() {
  std::array<TQXOperationInfo, qxpitLastOperation + 1> T{};
  T[qxpitOr] = {1, 2, false};
  T[qxpitAnd] = {2, 2, false};
  for (int I = qxpitEqual; I <= qxpitLessOrEqual; ++I) T[I] = {3, 2, false};
  T[qxpitAddition] = T[qxpitSubtraction] = {4, 2, false};
  T[qxpitMultiplication] = T[qxpitDivision] = {5, 2, false};
  T[qxpitMinus] = T[qxpitPlus] = T[qxpitNot] = {6, 1, true};
  for (const TBuiltInName& B : BuiltInNames) T[B.ItemType] = {7, B.ArgCount, false};
  T[qxpitFunction] = {7, 0, false};
  T[qxpitArgSep] = T[qxpitOpeningBracket] = {0, 0, false};
  return T;
}
constexpr std::array<TQXOperationInfo, qxpitLastOperation + 1> OpInfoTable = MakeOpInfo();

// Exact match of the lower-cased identifier; non-ASCII text never names a built-in.
const TBuiltInName* FindBuiltIn(StringView Text) {
  if (Text.empty() || Text.size() > 18) return nullptr;
  char16_t Lower[18];
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char16_t C = Text[I];
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
    Lower[I] = C;
  }
  StringView Key(Lower, Text.size());
  auto It = std::lower_bound(std::begin(BuiltInNames), std::end(BuiltInNames), Key,
                             [](const TBuiltInName& B, StringView K) { return StringView(B.Name) < K; });
  if (It != std::end(BuiltInNames) && StringView(It->Name) == Key) return &*It;
  return nullptr;
}

bool IsFunctionItem(TQXParserItemType T) { return IsBuiltInFunction(T) || T == qxpitFunction; }

}  // namespace

const TQXOperationInfo& OpInfo(TQXParserOperationType Op) {
  assert(Op <= qxpitLastOperation);
  return OpInfoTable[Op];
}

TQXParserItemType LexerToParserOperation(TQXLexerOperationType Op) {
  static constexpr TQXParserItemType Map[] = {
      qxpitAddition, qxpitSubtraction, qxpitMultiplication, qxpitDivision, qxpitAnd,
      qxpitOr, qxpitNot, qxpitEqual, qxpitEqualStrict, qxpitNotEqual,
      qxpitNotEqualStrict, qxpitGreater, qxpitLess, qxpitGreaterOrEqual, qxpitLessOrEqual};
  return Map[Op];
}

// --- lists -------------------------------------------------------------------

void TQXParserList::Append(TQXParserItemType T, Variant V, int Position) {
  if (FCount == static_cast<int>(FItemTypes.size())) {
    // Grow geometrically so long expressions stay linear to build.
    std::size_t N = std::max<std::size_t>(20, FItemTypes.size() * 2);
    FItemTypes.resize(N);
    FItemValues.resize(N);
    FItemPositions.resize(N);
  }
  FItemTypes[FCount] = T;
  FItemValues[FCount] = std::move(V);
  FItemPositions[FCount] = Position;
  ++FCount;
}

void TQXOperationStack::Push(TQXParserOperationType AOperation, int APosition, const String& AName) {
  Append(AOperation, Variant(AName), APosition);
}

void TQXOperationStack::TakeTop(TQXParserOperationType& AOperation, int& APosition, String& AName) {
  const int I = FCount - 1;
  AOperation = FItemTypes[I];
  APosition = FItemPositions[I];
  AName = FItemValues[I].IsString() ? FItemValues[I].StringValue() : String();
  RemoveLast();
}

bool TQXOperationStack::PopIfHigherOrEqual(int APriority, bool ADoIfEqual, TQXParserOperationType& AOperation,
                                           int& APosition, String& AName) {
  if (FCount == 0) return false;
  const int P = OpInfo(Top()).Priority;
  if (P > APriority || (ADoIfEqual && P == APriority)) {
    TakeTop(AOperation, APosition, AName);
    return true;
  }
  return false;
}

bool TQXOperationStack::PopIfNotOpenBracket(TQXParserOperationType& AOperation, int& APosition, String& AName) {
  if (FCount == 0 || Top() == qxpitOpeningBracket) return false;
  TakeTop(AOperation, APosition, AName);
  return true;
}

bool TQXOperationStack::Pop(TQXParserOperationType& AOperation, int& APosition, String& AName) {
  if (FCount == 0) return false;
  TakeTop(AOperation, APosition, AName);
  return true;
}

bool TQXOperationStack::PopFunction(TQXParserOperationType& AOperation, int& APosition, String& AName) {
  if (FCount == 0 || !IsFunctionItem(Top())) return false;
  TakeTop(AOperation, APosition, AName);
  return true;
}

void TQXExpressionItemList::AddOperation(TQXParserOperationType AOperation, int APosition, const String& AName) {
  Append(AOperation, Variant(AName), APosition);
}

void TQXExpressionItemList::AddValue(const Variant& AValue, int APosition) { Append(qxpitValue, AValue, APosition); }

void TQXExpressionItemList::AddVariable(const String& AName, int APosition) {
  Append(qxpitVariable, Variant(AName), APosition);
}

// --- ParseExpression ------------------------------------------------------------

TQXParserErrorCode ParseExpression(StringView S, int& CharIndex, TQXOperationStack& Stack,
                                   TQXExpressionItemList& Items,
                                   const TQXIsFunctionNameEvent& IsFunctionName) {
  constexpr int MaxLevel = 9;
  Stack.Clear();
  Items.Clear();
  CharIndex = 1;
  const int Len = static_cast<int>(S.size());

  bool OperandSeen = false;
  bool FunNamePending = false;
  bool ZeroArgCall = false;
  bool FirstToken = true;
  int Level = -1;
  int ArgsAllowed[MaxLevel + 1] = {};
  bool ArgSeen[MaxLevel + 1] = {};

  TQXToken Token;
  TQXParserOperationType Op;
  int OpPos;
  String OpName;
  int Pos = 1;

  auto Fail = [&](TQXParserErrorCode Code, int At) {
    CharIndex = At;
    return Code;
  };
  auto PopToBracket = [&] {
    while (Stack.PopIfNotOpenBracket(Op, OpPos, OpName)) Items.AddOperation(Op, OpPos, OpName);
  };
  auto OpenCall = [&](TQXParserOperationType Item, int ArgCount, const String& Name, int At) -> bool {
    if (Level >= 0) ArgSeen[Level] = true;
    Stack.Push(Item, At, Name);
    if (++Level > MaxLevel) return false;
    ArgsAllowed[Level] = ArgCount;
    ArgSeen[Level] = false;
    FunNamePending = true;
    return true;
  };

  for (;;) {
    while (Pos <= Len && S[Pos - 1] == u' ') ++Pos;
    const int TokenStart = Pos;
    if (Pos > Len) {
      if (FirstToken) return Fail(qxpecEmptyExpression, TokenStart);
      break;
    }
    if (TQXParserErrorCode E = GetNextToken(S, Pos, Token); E != qxpecOK) return Fail(E, TokenStart);
    if (Token.TokenType == qxttNothing) {
      if (FirstToken) return Fail(qxpecEmptyExpression, TokenStart);
      break;
    }
    FirstToken = false;
    if (FunNamePending && Token.TokenType != qxttOpenBracket) return Fail(qxpecFunRequiresBracket, TokenStart);
    if (ZeroArgCall && Token.TokenType != qxttCloseBracket) return Fail(qxpecWrongArgumentCount, TokenStart);

    switch (Token.TokenType) {
      case qxttIdentifier: {
        if (OperandSeen) return Fail(qxpecBinaryOperationExpected, TokenStart);
        const String& Text = Token.Value.StringValue();
        int ArgCount = 0;
        if (const TBuiltInName* B = FindBuiltIn(Text)) {
          if (!OpenCall(B->ItemType, B->ArgCount, String(), TokenStart))
            return Fail(qxpecTooManyNestedFunctionCalls, TokenStart);
        } else if (IsFunctionName && IsFunctionName(Text, ArgCount)) {
          if (ArgCount < 0 || ArgCount > MaxLevel) return Fail(qxpecWrongArgumentCount, TokenStart);
          String Name(1, static_cast<char16_t>(u'0' + ArgCount));
          Name += Text;
          if (!OpenCall(qxpitFunction, ArgCount, Name, TokenStart))
            return Fail(qxpecTooManyNestedFunctionCalls, TokenStart);
        } else {
          if (Level >= 0) ArgSeen[Level] = true;
          Items.AddVariable(Text, TokenStart);
        }
        OperandSeen = true;
        break;
      }
      case qxttNumber:
      case qxttString:
        if (OperandSeen) return Fail(qxpecBinaryOperationExpected, TokenStart);
        if (Level >= 0) ArgSeen[Level] = true;
        Items.AddValue(Token.Value, TokenStart);
        OperandSeen = true;
        break;
      case qxttOperation:
        if (OperandSeen) {
          const TQXParserOperationType P = LexerToParserOperation(Token.Operation);
          const TQXOperationInfo& Info = OpInfo(P);
          while (Stack.PopIfHigherOrEqual(Info.Priority, !Info.RightAssoc, Op, OpPos, OpName))
            Items.AddOperation(Op, OpPos, OpName);
          Stack.Push(P, TokenStart, String());
          OperandSeen = false;
        } else if (Token.Operation == qxlotAddition) {
          Stack.Push(qxpitPlus, TokenStart, String());
        } else if (Token.Operation == qxlotMinus) {
          Stack.Push(qxpitMinus, TokenStart, String());
        } else if (Token.Operation == qxlotNot) {
          Stack.Push(qxpitNot, TokenStart, String());
        } else {
          return Fail(qxpecOperandExpected, TokenStart);
        }
        break;
      case qxttOpenBracket:
        if (OperandSeen && !FunNamePending) return Fail(qxpecBinaryOperationExpected, TokenStart);
        Stack.Push(qxpitOpeningBracket, TokenStart, String());
        OperandSeen = false;
        if (FunNamePending && Level >= 0 && ArgsAllowed[Level] == 0) ZeroArgCall = true;
        FunNamePending = false;
        break;
      case qxttCloseBracket:
        if (!OperandSeen && !ZeroArgCall) return Fail(qxpecOperandExpected, TokenStart);
        PopToBracket();
        if (!Stack.Pop(Op, OpPos, OpName)) return Fail(qxpecUnmatchedCloseBracket, TokenStart);
        if (Stack.Count() > 0 && IsFunctionItem(Stack.Top())) {
          if (!ZeroArgCall) {
            if (!ArgSeen[Level]) return Fail(qxpecArgumentExpected, TokenStart);
            if (ArgsAllowed[Level] != 1) return Fail(qxpecWrongArgumentCount, TokenStart);
          }
          Stack.PopFunction(Op, OpPos, OpName);
          Items.AddOperation(Op, OpPos, OpName);
          --Level;
        }
        OperandSeen = true;
        ZeroArgCall = false;
        break;
      case qxttParamDelimiter:
        if (!OperandSeen) return Fail(qxpecOperandExpected, TokenStart);
        PopToBracket();
        if (Level >= 0) {
          if (!ArgSeen[Level]) return Fail(qxpecArgumentExpected, TokenStart);
          ArgSeen[Level] = false;
        }
        Items.AddOperation(qxpitArgSep, TokenStart, String());
        if (Stack.Count() < 2 || Stack.Top() != qxpitOpeningBracket || !IsFunctionItem(Stack.BelowTop()))
          return Fail(qxpecUnexpectedArgDelimiter, TokenStart);
        if (--ArgsAllowed[Level] < 1) return Fail(qxpecWrongArgumentCount, TokenStart);
        OperandSeen = false;
        break;
      case qxttNothing:
        break;
    }
    if (Pos > Len) break;
  }

  // End of text.
  CharIndex = Pos;
  if (FunNamePending) return qxpecFunRequiresBracket;
  if (!OperandSeen) return qxpecOperandExpected;
  while (Stack.Pop(Op, OpPos, OpName)) {
    if (Op == qxpitOpeningBracket) return Fail(qxpecUnmatchedOpenBracket, OpPos);
    Items.AddOperation(Op, OpPos, OpName);
  }
  return qxpecOK;
}

}  // namespace qx
