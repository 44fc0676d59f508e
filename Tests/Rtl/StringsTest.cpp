#include <gtest/gtest.h>

#include "Rtl/Strings.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

using namespace qx;

TEST(Utf8Conversion, RoundTripsAllPlanes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  String s = Utf8ToString(text);
  EXPECT_EQ(s.size(), 5u);
  EXPECT_EQ(StringToUtf8(s), text);
}

TEST(Utf8Conversion, IllFormedBytesBecomeReplacementCharacters) {
  struct Case { std::string in; String out; };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                  // truncated sequence
      {"\xC0\xAF", u"\uFFFD"},                // overlong
      {"\xED\xA0\x80", u"\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},        // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToString(c.in), c.out);
  EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // Unpaired surrogates between and after runs of ASCII.
  EXPECT_EQ(StringToUtf8(u"ab" + String(1, char16_t(0xDC00)) + u"cd" + String(1, char16_t(0xD800))),
            "ab\xEF\xBF\xBD" "cd\xEF\xBF\xBD");
}

TEST(Utf8Conversion, AsciiRunsBetweenOtherCharactersKeepTheirPlace) {
  const std::string text = "SELECT \xC3\xA9t\xC3\xA9 FROM t WHERE x = '\xE2\x82\xAC' -- \xF0\x9F\x98\x80 end";
  EXPECT_EQ(StringToUtf8(Utf8ToString(text)), text);
  EXPECT_EQ(Utf8ToString("ab\xFF" "cd\xC3"), u"ab\uFFFDcd\uFFFD");
  EXPECT_EQ(Utf8ToString("x\xC3\xA9y"), u"x\u00E9y");
  EXPECT_EQ(StringToUtf8(u""), "");
  EXPECT_EQ(StringToUtf8(u"\u007F\u0080"), "\x7F\xC2\x80");
}

TEST(OneBasedHelpers, ClipInsteadOfFailing) {
  EXPECT_EQ(Pos(u"lo", u"hello"), 4u);
  EXPECT_EQ(Pos(u"", u"hello"), 0u);
  EXPECT_EQ(Pos(u"l", u"hello", 5), 0u);
  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  EXPECT_EQ(Copy(u"hello", 0, 2), u"he");
  EXPECT_EQ(Copy(u"hello", 4, 100), u"lo");
  EXPECT_EQ(Copy(u"hello", 9, 1), u"");
  String s = u"held";
  Insert(u"l", s, 4);
  EXPECT_EQ(s, u"helld");
  Delete(s, 4, 1);
  Delete(s, 10, 1);
  EXPECT_EQ(s, u"held");
  Insert(u"!", s, 5);
  Insert(u"?", s, 99);
  Insert(u">", s, -3);
  EXPECT_EQ(s, u">held!?");
  // The source may be a view of the text itself, wherever it goes.
  String t = u"abc";
  Insert(t, t, 4);
  Insert(StringView(t).substr(0, 2), t, 2);
  EXPECT_EQ(t, u"aabbcabc");
  String big(100, u'x');
  Insert(big, big, 101);  // grows the text while reading it
  EXPECT_EQ(big, String(200, u'x'));
}

TEST(CaseMapping, KeepsLengthAndCoversUnicode) {
  EXPECT_EQ(AnsiUpperCase(u"straße ärger"), u"STRAßE ÄRGER");  // ß keeps its length
  EXPECT_EQ(AnsiLowerCase(u"ÄÖÜ ΣΑΣ"), u"äöü σασ");
  EXPECT_EQ(UpperCase(u"äb"), u"äB");
  EXPECT_TRUE(AnsiSameText(u"Straße", u"STRASSE"));
  EXPECT_TRUE(SameText(u"Abc", u"aBC"));
  EXPECT_FALSE(SameText(u"Äbc", u"äbc"));
}

TEST(CaseMapping, AsciiMapsAsUnicodeDoes) {
  String all;
  for (char16_t c = 0; c < 0x80; ++c) all += c;
  const String upper = AnsiUpperCase(all), lower = AnsiLowerCase(all);
  ASSERT_EQ(upper.size(), all.size());
  ASSERT_EQ(lower.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(upper[i], static_cast<char16_t>(u_toupper(all[i]))) << i;
    EXPECT_EQ(lower[i], static_cast<char16_t>(u_tolower(all[i]))) << i;
  }
  // Mixed with letters beyond ASCII, both kinds map in place.
  EXPECT_EQ(AnsiLowerCase(u"ID\u0130X\u212A"), u"idix\u006B");
  EXPECT_EQ(AnsiUpperCase(u"a\u00DFb\u03C2"), u"A\u00DFB\u03A3");
}

TEST(CaseInsensitiveOrder, DifferentTextsNeverCompareEqual) {
  EXPECT_LT(AnsiCompareText(u"apple", u"Banana"), 0);
  EXPECT_GT(AnsiCompareText(u"b", u"A"), 0);
  EXPECT_EQ(AnsiCompareText(u"abc", u"ABC"), 0);
  EXPECT_NE(AnsiCompareText(u"a\u0301", u"\u00e1x"), 0);
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
}

namespace {
// The answer of full Unicode case folding of both texts, computed here without shortcuts.
bool FoldedEqual(StringView A, StringView B) {
  auto fold = [](StringView s) {
    String out(s.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                    U_FOLD_CASE_DEFAULT, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
  return fold(A) == fold(B);
}
}  // namespace

TEST(CaseInsensitiveEquality, AsciiTextsGiveTheAnswerOfFullFolding) {
  // Every pair of ASCII units, alone and behind a common prefix of the other case.
  for (char16_t a = 0; a < 0x80; ++a) {
    for (char16_t b = 0; b < 0x80; ++b) {
      const String sa(1, a), sb(1, b);
      ASSERT_EQ(AnsiSameText(sa, sb), FoldedEqual(sa, sb)) << int(a) << " " << int(b);
      const String la = u"Name" + sa, lb = u"nAME" + sb;
      ASSERT_EQ(AnsiSameText(la, lb), FoldedEqual(la, lb)) << int(a) << " " << int(b);
    }
  }
}

TEST(CaseInsensitiveEquality, NonAsciiTextsAreFoldedInFull) {
  struct Case { String a, b; bool same; };
  const Case cases[] = {
      {u"", u"", true},
      {u"id", u"ID", true},
      {u"id", u"ids", false},
      {u"ids", u"id", false},
      {u"city", u"cityß", false},
      {u"\u00DF", u"SS", true},                 // ß folds to ss
      {u"Stra\u00DFe", u"STRASSE", true},
      {u"STRASSE", u"stra\u00DFe", true},
      {u"Stra\u00DFe", u"STRASE", false},
      {u"\u0130", u"i", false},                 // capital I with dot: i plus a combining dot
      {u"\u0130", u"i\u0307", true},
      {u"I", u"\u0131", false},                 // dotless i is its own letter
      {u"\u03A3\u03B1", u"\u03C3\u0391", true},    // Greek sigma in both cases
      {u"\u03C2", u"\u03A3", true},            // final sigma
      {u"\u212A", u"k", true},                  // Kelvin sign
      {u"x\u212A", u"XK", true},
      {u"\u00C4rger", u"\u00E4RGER", true},
      {u"\u00C4rger", u"ARGER", false},
      {u"\U0001D400", u"\U0001D400", true},     // a surrogate pair without case
      {u"\U00010400", u"\U00010428", true},     // Deseret letters in both cases
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.same) << StringToUtf8(c.a) << " / " << StringToUtf8(c.b);
    EXPECT_EQ(FoldedEqual(c.a, c.b), c.same) << StringToUtf8(c.a) << " / " << StringToUtf8(c.b);
  }
}
