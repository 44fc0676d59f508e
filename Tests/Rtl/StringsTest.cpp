#include <gtest/gtest.h>

#include "Rtl/Strings.h"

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
}

TEST(CaseMapping, KeepsLengthAndCoversUnicode) {
  EXPECT_EQ(AnsiUpperCase(u"straße ärger"), u"STRAßE ÄRGER");  // ß keeps its length
  EXPECT_EQ(AnsiLowerCase(u"ÄÖÜ ΣΑΣ"), u"äöü σασ");
  EXPECT_EQ(UpperCase(u"äb"), u"äB");
  EXPECT_TRUE(AnsiSameText(u"Straße", u"STRASSE"));
  EXPECT_TRUE(SameText(u"Abc", u"aBC"));
  EXPECT_FALSE(SameText(u"Äbc", u"äbc"));
}

TEST(CaseInsensitiveOrder, DifferentTextsNeverCompareEqual) {
  EXPECT_LT(AnsiCompareText(u"apple", u"Banana"), 0);
  EXPECT_GT(AnsiCompareText(u"b", u"A"), 0);
  EXPECT_EQ(AnsiCompareText(u"abc", u"ABC"), 0);
  EXPECT_NE(AnsiCompareText(u"a\u0301", u"\u00e1x"), 0);
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
}
