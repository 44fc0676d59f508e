// Text, colour and unit helpers of the document package.
#include <gtest/gtest.h>

#include "Quillon/QXStyle.h"
#include "Quillon/QXUtils.h"

namespace qx {
namespace {

TEST(QXUtils, CountersInRomanAlphaAndGreek) {
  struct { int V; const char16_t *Roman, *Alpha, *Greek; } Cases[] = {
      {1, u"I", u"A", u"α"},         {4, u"IV", u"D", u"δ"},       {14, u"XIV", u"N", u"ξ"},
      {26, u"XXVI", u"Z", u"αβ"},    {27, u"XXVII", u"AA", u"αγ"}, {3999, u"MMMCMXCIX", u"EWU", u"ζχο"},
      {0, u"0", u"0", u"0"},         {-3, u"-3", u"-3", u"-3"}};
  for (auto& C : Cases) {
    EXPECT_EQ(QX_IntToRoman(C.V), C.Roman) << C.V;
    EXPECT_EQ(QX_IntToAlpha(C.V), C.Alpha) << C.V;
    EXPECT_EQ(QX_IntToLowerGreek(C.V), C.Greek) << C.V;
  }
  EXPECT_EQ(QX_IntToRoman(4000), u"4000");
  EXPECT_EQ(QX_IntToLowerGreek(24), u"ω");
}

TEST(QXUtils, FormatIsTolerant) {
  EXPECT_EQ(QXFormatW(u"{Unknown field \"%s\"}", {u"Amount"}), u"{Unknown field \"Amount\"}");
  EXPECT_EQ(QXFormatW(u"%1:s-%0:s %%", {u"a", u"b"}), u"b-a %");
  EXPECT_EQ(QXFormatW(u"[%5s][%-3s]", {u"ab", u"c"}), u"[   ab][c  ]");
  for (const char16_t* Bad : {u"%d", u"%s %s", u"50%", u"%9999999s"})
    EXPECT_EQ(QXFormatW(Bad, {u"x"}), Bad) << StringToUtf8(Bad);
}

TEST(QXUtils, NumberTextConversions) {
  EXPECT_EQ(QXStrToIntW(u" -42 "), -42);
  EXPECT_EQ(QXStrToIntW(u"+7"), 7);
  for (const char16_t* Bad : {u"", u"4x", u"0x10", u"2147483648", u"1.5", u"٣"})
    EXPECT_THROW(QXStrToIntW(Bad), EConvertError) << StringToUtf8(Bad);
  EXPECT_DOUBLE_EQ(QXStrToFloatW(u"1.5e3"), 1500);
  for (const char16_t* Bad : {u"inf", u"nan", u"1,5", u"0x1p3", u"1e999"})
    EXPECT_THROW(QXStrToFloatW(Bad), EConvertError) << StringToUtf8(Bad);
  EXPECT_EQ(QXPosW(u"b", u"abc"), 2u);
  EXPECT_EQ(QXUpperCaseW(u"straße"), u"STRAßE");  // length kept
  EXPECT_EQ(QXLowerCaseW(u"ÄB"), u"äb");
}

TEST(QXUtils, OpacityAndColourStreaming) {
  EXPECT_EQ(GetPhysicalOpacity(0), 0);
  EXPECT_EQ(GetPhysicalOpacity(50000), 128);
  EXPECT_EQ(GetPhysicalOpacity(100000), 255);
  EXPECT_EQ(GetPhysicalOpacity(-5), 0);
  EXPECT_EQ(GetPhysicalOpacity(200000), 255);
  struct TWriter { std::vector<std::int64_t> V; void WriteInteger(std::int64_t X) { V.push_back(X); } } W;
  for (TAlphaColor C : {TAlphaColor(0xFF89C541), TAlphaColor(0x8089C541), TAlphaColor(0)}) {
    W.V.clear();
    WriteQXColorAsColor(W, C);
    if (ColorHasOpacity(C)) WriteQXColorOpacity(W, C);
    struct TReader { std::vector<std::int64_t>& V; std::size_t I = 0; std::int64_t ReadInteger() { return V.at(I++); } } R{W.V};
    TAlphaColor Back = ReadQXColorAsColor(R);
    if (ColorHasOpacity(C)) ReadQXColorOpacity(R, Back);
    EXPECT_EQ(Back, C);
  }
  EXPECT_FALSE(ColorHasOpacity(0));
  EXPECT_FALSE(ColorHasOpacity(0xFF000000));
}

TEST(QXUtils, LuminanceChangeKeepsAlphaAndClamps) {
  EXPECT_EQ(QX_ChangeColorLuminance(0x80FF0000, 0), 0x80000000u);
  EXPECT_EQ(QX_ChangeColorLuminance(0xFF808080, 10), 0xFFFFFFFFu);
  EXPECT_EQ(QX_ChangeColorLuminance(0, 2), 0u);
}

// Runs are copied through a 256-byte buffer: runs shorter, as long as and longer than it, ending
// at the text's end or at a character that is not plain, from the start or from inside.
TEST(QXUtils, AsciiRunsAreCopiedWholeAcrossTheBuffer) {
  const auto Plain = [](char16_t C) { return C < 0x80 && C != u'"'; };
  const String Long(600, u'x');
  struct { String Text; std::size_t From, End; } Cases[] = {
      {u"", 0, 0},
      {u"\"abc", 0, 0},
      {u"abc\"def", 0, 3},
      {u"abc\"def", 4, 7},
      {u"ab\u00E9", 0, 2},
      {String(256, u'x'), 0, 256},
      {String(256, u'x') + u"\"", 0, 256},
      {String(512, u'x'), 0, 512},
      {Long + u"\"" + Long, 0, 600},
      {Long + u"\"" + Long, 601, 1201},
      {Long, 300, 600},
      // Units that the eight-unit blocks leave to the unit-by-unit copy, at every lane.
      {u"abcdefg\u007Fhijklmnop", 0, 17},
      {u"abcdefgh\u001Fijklmnop\"", 0, 17},
      {u"a\u0080bcdefghijklmnop", 0, 1},
      {u"abcdef\uFFFFghijklmnop", 0, 6},
      {u"abcdefghijklm\u8000nop", 0, 13},
      {u"abc\"defghijklmnop", 0, 3},
      {u"abcdefghijklmno\"p", 0, 15},
      // The last units, as the eight that end the text: from near the end, with a stop or a
      // unit the blocks leave among them.
      {u"abcdefghijk", 0, 11},
      {u"abcdefghijk", 6, 11},
      {u"ab\"cdefghijk", 3, 12},
      {u"abcdefghij\"k", 0, 10},
      {u"abcdefghijklm\u0001o", 0, 15},
  };
  for (const auto& C : Cases) {
    // The plain copy, and the one that first takes blocks without the quote.
    std::string Out = "<", Blocks = "<";
    EXPECT_EQ(QXAppendAsciiRun(Out, C.Text, C.From, Plain), C.End) << C.Text.size() << " from " << C.From;
    EXPECT_EQ(Out, "<" + StringToUtf8(StringView(C.Text).substr(C.From, C.End - C.From))) << C.Text.size() << " from " << C.From;
    EXPECT_EQ(QXAppendAsciiRun<u'"'>(Blocks, C.Text, C.From, Plain), C.End) << C.Text.size() << " from " << C.From;
    EXPECT_EQ(Blocks, Out) << C.Text.size() << " from " << C.From;
  }
}

TEST(QXStyleUnits, ConversionsBetweenUnits) {
  EXPECT_EQ(TQXStyle::GetAsDifferentUnitsEx(96, qxstuPixels, qxstuTwips), 1440);
  EXPECT_EQ(TQXStyle::GetAsDifferentUnitsEx(1440, qxstuTwips, qxstuEMU), 914400);
  EXPECT_EQ(TQXStyle::GetAsDifferentUnitsEx(914400, qxstuEMU, qxstuPixels), 96);
  EXPECT_EQ(TQXStyle::GetAsDifferentUnitsEx(1, qxstuTwips, qxstuPixels), 0);  // rounded
  TQXStyle S;
  S.SetUnits(qxstuTwips);
  EXPECT_EQ(S.GetOneDevicePixel(), 15);
  EXPECT_EQ(S.AtLeastOneDevicePixel(3), 15);
  EXPECT_EQ(S.AtLeastOneDevicePixel(0), 0);
  EXPECT_EQ(S.AtLeastOneDevicePixel(-3), -15);
  EXPECT_DOUBLE_EQ(S.GetAsStandardPixels(1440), 96);
  EXPECT_EQ(S.StandardPixelsToUnits(2), 30);
  S.SetUnits(qxstuEMU);
  EXPECT_EQ(S.GetOneDevicePixel(), 9525);
}

TEST(QXStyleText, AssignCopiesEveryCollection) {
  TQXStyle A, B;
  A.TextStyles[0].Style.Include(qxfsBold);
  A.ListStyles.Add().AddLevel().ListType = qxlstUpperRoman;
  A.SetUnits(qxstuEMU);
  B.Assign(&A);
  EXPECT_TRUE(B.TextStyles[0].IsEqual(A.TextStyles[0]));
  ASSERT_EQ(B.ListStyles.Count(), 1);
  EXPECT_TRUE(B.ListStyles[0].IsEqual(A.ListStyles[0]));
  EXPECT_EQ(B.GetUnits(), qxstuEMU);
  A.ListStyles[0].Levels[0]->ListType = qxlstBullet;
  EXPECT_FALSE(B.ListStyles[0].IsEqual(A.ListStyles[0]));  // a copy, not shared
  EXPECT_THROW(B.TextStyles[5], EListError);
}

}  // namespace
}  // namespace qx
