// Expression lexer: the token machine behind GetNextToken.
#include "Expressions/fmxQXReportLexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Quillon/QXTypes.h"
#include "Rtl/Exceptions.h"

namespace qx {
namespace {

[[noreturn]] void RaiseLexerError(const char16_t* Message) { throw EQuillonError(Message); }

TQXLexerOperationType GetOneCharOperation(char16_t C) {
  switch (C) {
    case u'+': return qxlotAddition;
    case u'-': return qxlotMinus;
    case u'*': return qxlotMultiplication;
    case u'/': return qxlotDivision;
    case u'&': return qxlotAnd;
    case u'|': return qxlotOr;
    case u'!': return qxlotNot;
    case u'=': return qxlotEqual;
    case u'>': return qxlotGreater;
    case u'<': return qxlotLess;
    default: RaiseLexerError(u"Unknown operation");
  }
}

bool GetTwoCharOperation(char16_t C1, char16_t C2, TQXLexerOperationType& Op) {
  if (C1 == u'!' && C2 == u'=') Op = qxlotNotEqualStrict;
  else if (C1 == u'<' && C2 == u'=') Op = qxlotLessOrEqual;
  else if (C1 == u'<' && C2 == u'>') Op = qxlotNotEqual;
  else if (C1 == u'>' && C2 == u'=') Op = qxlotGreaterOrEqual;
  else if (C1 == u'=' && C2 == u'=') Op = qxlotEqualStrict;
  else return false;
  return true;
}

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Characters that end an unquoted identifier (not consumed).
bool EndsIdentifier(char16_t C) {
  switch (C) {
    case u' ': case u'!': case u'"': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u'-': case u'/': case u';': case u'<':
    case u'=': case u'>': case u'[': case u']': case u'|':
      return true;
    default:
      return false;
  }
}

// The value of a number literal S[First..Last) made of digits, an optional point with
// digits and an optional exponent. Doubles are converted as a whole so that long
// fractions give the nearest double.
Variant NumberValue(StringView Text, bool HasFrac, bool HasExp) {
  std::string Ascii(Text.size(), '\0');
  for (std::size_t i = 0; i < Text.size(); ++i) Ascii[i] = static_cast<char>(Text[i]);
  // "5." and "1e+" are valid literals: complete them for the converter.
  if (!Ascii.empty() && Ascii.back() == '.') Ascii.pop_back();
  if (!Ascii.empty() && (Ascii.back() == '+' || Ascii.back() == '-')) Ascii.push_back('0');
  if (!Ascii.empty() && (Ascii.back() == 'e' || Ascii.back() == 'E')) Ascii.push_back('0');
  const char* B = Ascii.data();
  const char* E = B + Ascii.size();
  if (!HasFrac && !HasExp) {
    std::int64_t I = 0;
    auto [P, Ec] = std::from_chars(B, E, I);
    if (Ec == std::errc() && P == E) {
      if (I <= std::numeric_limits<std::int32_t>::max()) return Variant(static_cast<std::int32_t>(I));
      return Variant(I);
    }
  }
  double D = 0.0;
  auto [P, Ec] = std::from_chars(B, E, D, std::chars_format::general);
  if (Ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    std::size_t Mant = Ascii.find_first_of("eE");
    std::string M = Ascii.substr(0, Mant);
    long long Exp = 0;
    if (Mant != std::string::npos) {
      std::size_t i = Mant + 1;
      bool Neg = false;
      if (i < Ascii.size() && (Ascii[i] == '+' || Ascii[i] == '-')) Neg = Ascii[i++] == '-';
      for (; i < Ascii.size(); ++i) {
        Exp = Exp * 10 + (Ascii[i] - '0');
        if (Exp > 1000000000LL) { Exp = 1000000000LL; break; }
      }
      if (Neg) Exp = -Exp;
    }
    std::size_t Dot = M.find('.');
    std::string IntPart = M.substr(0, Dot);
    std::size_t Nz = IntPart.find_first_not_of('0');
    long long Magnitude;
    if (Nz != std::string::npos) {
      Magnitude = static_cast<long long>(IntPart.size() - Nz) - 1 + Exp;
    } else {
      std::string Frac = Dot == std::string::npos ? std::string() : M.substr(Dot + 1);
      std::size_t Fz = Frac.find_first_not_of('0');
      if (Fz == std::string::npos) return Variant(0.0);
      Magnitude = -static_cast<long long>(Fz) - 1 + Exp;
    }
    return Variant(Magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0);
  }
  return Variant(D);
}

// Collects a quoted run after its opening Quote; a doubled quote stands for one.
// Returns false when the text ends first (Pos is then Length + 1).
bool CollectQuoted(StringView S, int& Pos, char16_t Quote, String& Buffer) {
  const int Len = static_cast<int>(S.size());
  while (Pos <= Len) {
    char16_t C = S[Pos - 1];
    if (C == Quote) {
      if (Pos + 1 <= Len && S[Pos] == Quote) {
        Buffer.push_back(Quote);
        Pos += 2;
        continue;
      }
      ++Pos;
      return true;
    }
    Buffer.push_back(C);
    ++Pos;
  }
  return false;
}

}  // namespace

TQXParserErrorCode GetNextToken(StringView S, int& Position, TQXToken& Token) {
  const int Len = static_cast<int>(S.size());
  if (Position < 1 || Position > Len + 1) RaiseLexerError(u"Lexer error");
  int Pos = Position;
  // Blanks (U+0020 only) are skipped.
  while (Pos <= Len && S[Pos - 1] == u' ') ++Pos;
  Token.Operation = qxlotAddition;
  if (Pos > Len) {
    Token.TokenType = qxttNothing;
    Token.Value.Clear();
    Position = Pos;
    return qxpecOK;
  }
  const int Start = Pos;
  const char16_t C = S[Pos - 1];
  switch (C) {
    case u'(': Token.TokenType = qxttOpenBracket; Token.Value.Clear(); Position = Pos + 1; return qxpecOK;
    case u')': Token.TokenType = qxttCloseBracket; Token.Value.Clear(); Position = Pos + 1; return qxpecOK;
    case u',': Token.TokenType = qxttParamDelimiter; Token.Value.Clear(); Position = Pos + 1; return qxpecOK;
    case u'+': case u'-': case u'*': case u'/': case u'&': case u'|':
      Token.TokenType = qxttOperation;
      Token.Operation = GetOneCharOperation(C);
      Token.Value.Clear();
      Position = Pos + 1;
      return qxpecOK;
    case u'!': case u'<': case u'=': case u'>': {
      Token.TokenType = qxttOperation;
      Token.Value.Clear();
      TQXLexerOperationType Op;
      if (Pos + 1 <= Len && GetTwoCharOperation(C, S[Pos], Op)) {
        Token.Operation = Op;
        Position = Pos + 2;
      } else {
        Token.Operation = GetOneCharOperation(C);
        Position = Pos + 1;
      }
      return qxpecOK;
    }
    case u'"': case u'\'': case u'[': {
      String Buffer;
      ++Pos;
      bool Closed;
      if (C == u'[') {
        Closed = false;
        while (Pos <= Len) {
          if (S[Pos - 1] == u']') { ++Pos; Closed = true; break; }
          Buffer.push_back(S[Pos - 1]);
          ++Pos;
        }
      } else {
        Closed = CollectQuoted(S, Pos, C, Buffer);
      }
      if (!Closed) {
        Position = Pos;
        return C == u'"' ? qxpecUnterminatedString : qxpecUnterminatedIdentifier;
      }
      if (C == u'"') {
        Token.TokenType = qxttString;
        Token.Value = Variant(std::move(Buffer));
      } else {
        Token.TokenType = qxttIdentifier;
        String Name;
        Name.reserve(Buffer.size() + 2);
        Name.push_back(u'\'');
        Name += Buffer;
        Name.push_back(u'\'');
        Token.Value = Variant(std::move(Name));
      }
      Position = Pos;
      return qxpecOK;
    }
    default:
      break;
  }
  if (IsDigit(C)) {
    TQXLexerState State = qxlsInteger;
    bool HasFrac = false, HasExp = false;
    ++Pos;
    for (;;) {
      const char16_t Ch = Pos <= Len ? S[Pos - 1] : u'\0';
      const bool AtEnd = Pos > Len;
      if (State == qxlsInteger) {
        if (!AtEnd && IsDigit(Ch)) { ++Pos; continue; }
        if (!AtEnd && Ch == u'.') { State = qxlsFrac; HasFrac = true; ++Pos; continue; }
        if (!AtEnd && (Ch == u'e' || Ch == u'E')) { State = qxlsExpStart; HasExp = true; ++Pos; continue; }
        break;
      }
      if (State == qxlsFrac) {
        if (!AtEnd && IsDigit(Ch)) { ++Pos; continue; }
        if (!AtEnd && (Ch == u'e' || Ch == u'E')) { State = qxlsExpStart; HasExp = true; ++Pos; continue; }
        break;
      }
      if (State == qxlsExpStart) {
        if (!AtEnd && (IsDigit(Ch) || Ch == u'+' || Ch == u'-')) { State = qxlsExp; ++Pos; continue; }
        Position = Pos;
        return qxpecNoExponent;
      }
      // qxlsExp
      if (!AtEnd && IsDigit(Ch)) { ++Pos; continue; }
      break;
    }
    StringView Text = S.substr(Start - 1, Pos - Start);
    // A point followed by no digit leaves an integer ("5." is 5).
    bool FracDigits = false;
    if (HasFrac) {
      std::size_t Dot = Text.find(u'.');
      FracDigits = Dot + 1 < Text.size() && IsDigit(Text[Dot + 1]);
    }
    Token.TokenType = qxttNumber;
    Token.Value = NumberValue(Text, FracDigits, HasExp);
    Position = Pos;
    return qxpecOK;
  }
  // Identifier: everything up to a character that ends it. A token that starts with such a
  // character (";" or "]") is an empty identifier and the position does not move.
  while (Pos <= Len && !EndsIdentifier(S[Pos - 1])) ++Pos;
  Token.TokenType = qxttIdentifier;
  Token.Value = Variant(String(S.substr(Start - 1, Pos - Start)));
  Position = Pos;
  return qxpecOK;
}

}  // namespace qx
