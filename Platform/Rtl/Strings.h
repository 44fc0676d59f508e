// Text basics of the run-time layer: the UTF-16 String type, conversion to and from
// UTF-8 at the edges, 1-based position helpers, trimming, case mapping and the
// case-insensitive comparisons. Everything else in the library speaks String.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qx {

/// Text of the library: UTF-16 code units, so lengths and 1-based positions count code units.
using String = std::u16string;
using StringView = std::u16string_view;
using Char = char16_t;

/// Converts UTF-8 to UTF-16; ill-formed sequences become U+FFFD. Never throws on bad input.
String Utf8ToString(std::string_view utf8);
/// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string StringToUtf8(StringView text);
/// Converts 7-bit ASCII (or Latin-1) bytes to a String, one unit per byte.
String AsciiToString(std::string_view ascii);

// --- 1-based helpers ------------------------------------------------------------
/// Position (1-based) of Sub in S at or after Offset (1-based), or 0 when absent or Sub is empty.
std::size_t Pos(StringView Sub, StringView S, std::size_t Offset = 1);
/// Count units of S from 1-based Index; out-of-range parts are clipped, never an error.
String Copy(StringView S, std::ptrdiff_t Index, std::ptrdiff_t Count);
/// Inserts Source into S before 1-based Index (clipped to 1..Length+1).
void Insert(StringView Source, String& S, std::ptrdiff_t Index);
/// Deletes Count units of S from 1-based Index; out-of-range parts are ignored.
void Delete(String& S, std::ptrdiff_t Index, std::ptrdiff_t Count);

// --- trimming (characters up to U+0020 count as blanks, as control characters do) ---
String Trim(StringView S);
String TrimLeft(StringView S);
String TrimRight(StringView S);

// --- case ----------------------------------------------------------------------------
/// Simple per-code-point upper/lower case mapping for all of Unicode; keeps the length.
String AnsiUpperCase(StringView S);
String AnsiLowerCase(StringView S);
/// ASCII-only case mapping (A-Z / a-z).
String UpperCase(StringView S);
String LowerCase(StringView S);
/// Locale-aware comparison without regard to case: collator order, ties broken by the
/// case-folded text so that different texts never compare equal. <0, 0 or >0.
int AnsiCompareText(StringView A, StringView B);
/// Locale-aware comparison with regard to case (collator order, ties broken by code units).
int AnsiCompareStr(StringView A, StringView B);
/// Equality without regard to case, by full Unicode case folding.
bool AnsiSameText(StringView A, StringView B);
/// The full Unicode case folding of S (may change the length): texts that AnsiSameText or
/// AnsiCompareText finds equal fold to the same text, so it can key a hash.
String AnsiFoldCase(StringView S);
/// A and B hold the same code units (exact, case-sensitive). One memcmp instead of the
/// char16_t traits' unit-by-unit loop: for hot comparisons of long texts.
inline bool SameUnits(StringView A, StringView B) {
  return A.size() == B.size() && (A.empty() || std::memcmp(A.data(), B.data(), A.size() * sizeof(char16_t)) == 0);
}
/// ASCII-only case-insensitive comparison; <0, 0 or >0.
int CompareText(StringView A, StringView B);
/// ASCII-only case-insensitive equality.
bool SameText(StringView A, StringView B);
/// Ordinal comparison by code units; <0, 0 or >0.
int CompareStr(StringView A, StringView B);

/// Replaces every (or the first) occurrence of From in S by To; IgnoreCase uses AnsiSameText rules.
String StringReplace(StringView S, StringView From, StringView To, bool ReplaceAll = true,
                     bool IgnoreCase = false);

}  // namespace qx
