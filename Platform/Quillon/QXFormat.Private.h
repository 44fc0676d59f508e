// What the native format's writer and reader share: the record tokens of both encodings,
// the binary signature, the bounds that keep a hostile stream from allocating without limit,
// and the name tables of enumerations. Private to QXFormat.Writer.cpp and QXFormat.Reader.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Quillon/QXFormat.h"
#include "Rtl/Strings.h"
#include "Rtl/SysUtils.h"

namespace qx::qxf {

// Bounds that keep a hostile stream from allocating without limit or recursing deeply.
inline constexpr int MaxNesting = 32;
inline constexpr std::int64_t MaxTableCells = 4'000'000;
// Rows and columns are bounded each, so that a table of no rows cannot claim any number of
// columns (later rows would be built that wide).
inline constexpr std::int64_t MaxTableRows = MaxTableCells;
inline constexpr std::int64_t MaxTableCols = 16'384;
// Tokens of one record and strings of one list, in both forms of the format.
inline constexpr std::size_t MaxRecordTokens = 10'000;
inline constexpr std::size_t MaxListLines = 1'000'000;
inline constexpr std::int64_t MaxSpan = 1'000'000;

inline constexpr char BinarySignature[4] = {'Q', 'X', 'F', 'B'};

// --- tokens and records -------------------------------------------------------------------

enum TTokenKind : std::uint8_t { tkWord = 1, tkStr = 2, tkInt = 3, tkFloat = 4, tkKey = 5, tkBytes = 6, tkNull = 7, tkBool = 8, tkLines = 9 };

struct TToken {
  TTokenKind Kind = tkWord;
  String S;
  std::int64_t I = 0;
  double D = 0;
  std::vector<std::uint8_t> B;
  std::vector<String> L;
};

struct TRecord {
  int Line = 0;  // line (text) or record number (binary)
  std::vector<TToken> Tokens;
  StringView Keyword() const { return Tokens[0].S; }
};

// Names of enumerations in the order of their values.
inline constexpr const char16_t* ListTypeNames[] = {u"bullet", u"decimal", u"lower-alpha", u"upper-alpha", u"lower-roman", u"upper-roman", u"lower-greek"};
inline constexpr const char16_t* VAlignNames[] = {u"baseline", u"middle", u"top", u"bottom", u"absmiddle"};

}  // namespace qx::qxf
