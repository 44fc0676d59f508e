// Strings: UTF-8 and UTF-16 conversion, case mapping, folding and collation through ICU,
// and the comparison and search helpers.
#include "Rtl/Strings.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qx {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Splits a code point above U+FFFF into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// upper ten bits give 0xD83D and lower ten 0xDE00. cp must be a valid code point up to U+10FFFF;
// nothing is checked here, so Utf8ToString rejects bad values first.
void AppendUtf16(String& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Takes one to four bytes by the size of cp, six bits per continuation byte: U+20AC becomes E2 82
// AC. A surrogate would be encoded as it is, so StringToUtf8 replaces unpaired ones before the
// call.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Maps each code point through Map, keeping surrogate pairs together; a mapping that
// would change the number of code units keeps the original so positions stay valid.
// AsciiMap gives Map's answer for ASCII, which needs no call into ICU.
template <typename AsciiMapFn, typename MapFn>
String MapCodePoints(StringView s, AsciiMapFn asciiMap, MapFn map) {
  String out(s);
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] < 0x80) {
      out[i] = asciiMap(out[i]);
      ++i;
      continue;
    }
    char32_t cp = out[i];
    std::size_t len = 1;
    // A surrogate without its partner goes to map alone as one unit, so malformed text passes
    // through without reading beyond the end.
    if (U16_IS_LEAD(cp) && i + 1 < out.size() && U16_IS_TRAIL(out[i + 1])) {
      cp = U16_GET_SUPPLEMENTARY(cp, out[i + 1]);
      len = 2;
    }
    char32_t mapped = static_cast<char32_t>(map(static_cast<UChar32>(cp)));
    std::size_t mappedLen = mapped >= 0x10000 ? 2 : 1;
    if (mappedLen == len && mapped != cp) {
      if (len == 1) {
        out[i] = static_cast<char16_t>(mapped);
      } else {
        out[i] = U16_LEAD(mapped);
        out[i + 1] = U16_TRAIL(mapped);
      }
    }
    i += len;
  }
  return out;
}

String Fold(StringView s) {
  // Full case folding (ß folds to "ss"), so lengths may change.
  String out(s.size() + 8, u'\0');
  // Two attempts are enough, because on overflow ICU reports the full length needed. Nine "ß" need
  // 18 units but get 17 at first; the second call has exactly 18. The missing terminator is then
  // only a warning, which U_FAILURE does not count.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                              U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    // If folding fails for another reason, the text comes back unfolded, so callers always have
    // something to compare.
    if (U_FAILURE(status)) return String(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return String(s);
}

/// The collator of a strength, or nil when ICU could not create one (callers then order
/// by code units).
icu::Collator* CollatorFor(bool caseSensitive) {
  // One collator per strength, created once and never destroyed, so that comparisons made
  // while the process shuts down (finalisation, static destructors) stay valid.
  struct Collators {
    icu::Collator* primary = nullptr;
    icu::Collator* tertiary = nullptr;
    Collators() {
      UErrorCode status = U_ZERO_ERROR;
      primary = icu::Collator::createInstance(icu::Locale::getEnglish(), status);
      if (U_FAILURE(status)) primary = nullptr;
      // ICU calls do nothing when status already holds a failure, so without this reset a failed
      // first collator would also cost the second.
      status = U_ZERO_ERROR;
      tertiary = icu::Collator::createInstance(icu::Locale::getEnglish(), status);
      if (U_FAILURE(status)) tertiary = nullptr;
      // Despite the field's name the strength is SECONDARY: "a" and "A" are equal, but "e" and "é"
      // still differ.
      if (primary) primary->setStrength(icu::Collator::SECONDARY);
      if (tertiary) tertiary->setStrength(icu::Collator::TERTIARY);
    }
  };
  static const Collators* const collators = new Collators();
  return caseSensitive ? collators->tertiary : collators->primary;
}

// Reduces a comparison result of any size to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }

bool IsBlank(char16_t c) { return c <= u' '; }

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

String Utf8ToString(std::string_view utf8) {
  String out;
  // One unit per byte is always enough: a four-byte sequence yields two units, and a replacement
  // uses up at least one byte.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {  // a run of ASCII goes over at once
      std::size_t end = i + 1;
      while (end < n && p[end] < 0x80) ++end;
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      for (std::size_t k = i; k < end; ++k) out[at + (k - i)] = p[k];
      i = end;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t minimum;
    // The lead byte gives the number of continuation bytes, its own payload bits and the smallest
    // value that needs this length. A stray continuation byte, or one from F8 up, becomes one
    // U+FFFD by itself.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minimum = 0x10000; }
    else { out.push_back(kReplacement); ++i; continue; }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // j stays on the byte that broke the sequence, so that byte is decoded afresh: E2 41 gives
      // U+FFFD and then "A".
      if (j >= n || (p[j] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    // Rejects overlong forms, values beyond U+10FFFF and encoded surrogates. C0 80 decodes to 0,
    // below the minimum of 0x80, so both bytes together become one U+FFFD.
    if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i = ok ? j : std::max(j, i + 1);
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string StringToUtf8(StringView text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < 0x80) {  // a run of ASCII goes over at once
      std::size_t end = i + 1;
      while (end < n && text[end] < 0x80) ++end;
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      for (std::size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      // The loop's own ++i then steps to the first unit after the run.
      i = end - 1;
      continue;
    }
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses the split of AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // extra ++i below uses up the trail unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

String AsciiToString(std::string_view ascii) {
  String out(ascii.size(), u'\0');
  // Going through unsigned char avoids sign extension where char is signed: byte E9 becomes
  // U+00E9, not U+FFE9.
  for (std::size_t i = 0; i < ascii.size(); ++i) out[i] = static_cast<unsigned char>(ascii[i]);
  return out;
}

std::size_t Pos(StringView Sub, StringView S, std::size_t Offset) {
  // Offset 0 has to be refused before the subtraction below, which would wrap around.
  if (Sub.empty() || Offset < 1 || Offset > S.size()) return 0;
  auto at = S.find(Sub, Offset - 1);
  return at == StringView::npos ? 0 : at + 1;
}

String Copy(StringView S, std::ptrdiff_t Index, std::ptrdiff_t Count) {
  const auto len = static_cast<std::ptrdiff_t>(S.size());
  // An Index below 1 moves to 1 without shortening Count: Copy("hello", -1, 3) gives "hel".
  if (Index < 1) Index = 1;
  if (Count <= 0 || Index > len) return {};
  // Limiting Count by what is left, instead of adding it to Index, keeps a huge Count meaning "to
  // the end" from overflowing.
  Count = std::min(Count, len - Index + 1);
  return String(S.substr(static_cast<std::size_t>(Index - 1), static_cast<std::size_t>(Count)));
}

void Insert(StringView Source, String& S, std::ptrdiff_t Index) {
  const auto len = static_cast<std::ptrdiff_t>(S.size());
  Index = std::clamp<std::ptrdiff_t>(Index, 1, len + 1);
  if (Index == len + 1) {
    S.append(Source);  // the common case of filling a text front to back; cheaper than insert
    return;
  }
  S.insert(static_cast<std::size_t>(Index - 1), Source);
}

void Delete(String& S, std::ptrdiff_t Index, std::ptrdiff_t Count) {
  const auto len = static_cast<std::ptrdiff_t>(S.size());
  // Unlike Copy and Insert, an Index outside the text is not moved into range: S stays unchanged.
  if (Index < 1 || Index > len || Count <= 0) return;
  Count = std::min(Count, len - Index + 1);
  S.erase(static_cast<std::size_t>(Index - 1), static_cast<std::size_t>(Count));
}

String Trim(StringView S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlank(S[b])) ++b;
  while (e > b && IsBlank(S[e - 1])) --e;
  // For a text of blanks only, b and e meet and the result is empty.
  return String(S.substr(b, e - b));
}

String TrimLeft(StringView S) {
  std::size_t b = 0;
  while (b < S.size() && IsBlank(S[b])) ++b;
  return String(S.substr(b));
}

String TrimRight(StringView S) {
  std::size_t e = S.size();
  while (e > 0 && IsBlank(S[e - 1])) --e;
  return String(S.substr(0, e));
}

// Characters without a single-character counterpart stay as they are: "ß" remains "ß" in upper
// case.
String AnsiUpperCase(StringView S) { return MapCodePoints(S, AsciiUpper, [](UChar32 c) { return u_toupper(c); }); }
String AnsiLowerCase(StringView S) { return MapCodePoints(S, AsciiLower, [](UChar32 c) { return u_tolower(c); }); }

String UpperCase(StringView S) {
  String out(S);
  for (auto& c : out) c = AsciiUpper(c);
  return out;
}

String LowerCase(StringView S) {
  String out(S);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

int AnsiCompareText(StringView A, StringView B) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Collator* collator = CollatorFor(false);
  // A missing collator counts as a tie, so the folded texts decide below. They also decide when
  // the collator reports an error, or sees no difference, as with a soft hyphen, which it ignores.
  auto r = !collator ? UCOL_EQUAL : collator->compare(reinterpret_cast<const UChar*>(A.data()), static_cast<int32_t>(A.size()),
                                      reinterpret_cast<const UChar*>(B.data()), static_cast<int32_t>(B.size()),
                                      status);
  if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  String fa = Fold(A), fb = Fold(B);
  return Sign(fa.compare(fb));
}

// Case matters only after letters and accents: "a" sorts before "A" here, while CompareStr puts
// "A" first by its code unit.
int AnsiCompareStr(StringView A, StringView B) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Collator* collator = CollatorFor(true);
  auto r = !collator ? UCOL_EQUAL : collator->compare(reinterpret_cast<const UChar*>(A.data()), static_cast<int32_t>(A.size()),
                                     reinterpret_cast<const UChar*>(B.data()), static_cast<int32_t>(B.size()),
                                     status);
  if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return Sign(A.compare(B));
}

String AnsiFoldCase(StringView S) { return Fold(S); }

namespace {
// Kept out of line so that the ASCII loop of AnsiSameText stays a small leaf.
[[gnu::noinline]] bool FoldedEqual(StringView A, StringView B) { return Fold(A) == Fold(B); }
}  // namespace

bool AnsiSameText(StringView A, StringView B) {
  // While both texts are ASCII their folded forms are the ASCII-lowered units, one for one,
  // so the first ASCII difference decides; only a non-ASCII unit ("ß" folds to "ss", the
  // Kelvin sign to "k") needs full folding.
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t a = A[i], b = B[i];
    // The OR tests both units at once. The parts before i already match, so folding the remainders
    // is enough: "Straße" and "STRASSE" part at "ße" and "SSE", which both fold to "sse".
    if ((a | b) >= 0x80) return FoldedEqual(A.substr(i), B.substr(i));
    if (a != b && AsciiLower(a) != AsciiLower(b)) return false;
  }
  // Equal so far; a longer ASCII rest folds to a longer text.
  const StringView rest = A.size() > n ? A.substr(n) : B.substr(n);
  for (const char16_t c : rest)
    if (c >= 0x80) return FoldedEqual(A.substr(n), B.substr(n));
  return rest.empty();
}

// Both sides are lowered, so "_" sorts before every letter. When one text begins with the other,
// the shorter comes first.
int CompareText(StringView A, StringView B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t a = AsciiLower(A[i]), b = AsciiLower(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// ASCII lowering never changes a length, so unequal lengths settle it without a scan.
bool SameText(StringView A, StringView B) { return A.size() == B.size() && CompareText(A, B) == 0; }

int CompareStr(StringView A, StringView B) { return Sign(A.compare(B)); }

String StringReplace(StringView S, StringView From, StringView To, bool ReplaceAll, bool IgnoreCase) {
  // An empty From would match everywhere without moving i forward, and the loop would never end.
  if (From.empty()) return String(S);
  String out;
  out.reserve(S.size());
  String haystack = IgnoreCase ? Fold(S) : String();
  String needle = IgnoreCase ? Fold(From) : String(From);
  // Case folding can change lengths; fall back to per-position comparison then.
  const bool foldedSameLength = !IgnoreCase || (haystack.size() == S.size() && needle.size() == From.size());
  StringView hay = IgnoreCase && foldedSameLength ? StringView(haystack) : S;
  std::size_t i = 0;
  while (i < S.size()) {
    bool match;
    if (foldedSameLength) {
      // compare clips at the end of hay, so a tail shorter than needle differs by length and needs
      // no bounds check.
      match = hay.compare(i, needle.size(), needle) == 0;
    } else {
      // The window has From's own length, so only stretches of that many units can match on this
      // path.
      match = i + From.size() <= S.size() && AnsiSameText(S.substr(i, From.size()), From);
    }
    if (match) {
      out.append(To);
      // The search resumes after the match in S and never looks at the inserted To: replacing "a"
      // by "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
      i += From.size();
      if (!ReplaceAll) {
        out.append(S.substr(i));
        return out;
      }
    } else {
      out.push_back(S[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace qx
