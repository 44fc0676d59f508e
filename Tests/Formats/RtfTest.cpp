// RTF: reading hand-written documents, writing ours, and reading our own output back.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXRtfReader.h"
#include "Quillon/QXRtfWriter.h"

namespace qx {
namespace {

using test::Bytes;
using test::Outline;

// Checks RTF in both directions: hand-written documents are loaded and compared as outlines, and
// documents built in code are saved, loaded into a second editor and compared with the outline
// they had before. ReadRtf goes through the editor's general loader, which reports a refused
// document as false, whereas the tests for malformed input call QXLoadRTF to see its exception.
// Outlines carry no colours, fonts, sizes or alignment, so these are checked through the style
// numbers of single items.
std::string ReadRtf(const std::string& Rtf, TCustomQuillon& E) {
  EXPECT_TRUE(test::Load(E, Bytes(Rtf), {qxlfRTF}));
  return Outline(E.GetData());
}

std::string ReadRtf(const std::string& Rtf) {
  TCustomQuillon E;
  return ReadRtf(Rtf, E);
}

TEST(RtfRead, CharacterFormattingFontsAndColours) {
  TCustomQuillon E;
  const std::string Out = ReadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "\\pard plain {\\b bold}{\\i\\f1\\fs28\\cf1 red}{\\ul\\cb2 u}\\par}",
      E);
  EXPECT_EQ(Out, "|plain *bold*_red_u");
  const TCustomQXData& D = E.GetData();
  const TQXStyle& S = E.GetStyle();
  const TQXTextStyle& Red = S.TextStyles[D.GetItem(2)->StyleNo];
  EXPECT_EQ(Red.FontName, u"Courier New");
  // \fs counts half points, so 28 gives 14.
  EXPECT_EQ(Red.Size, 14);
  // The colour table opens with an empty entry, number 0, so \cf1 is red and \cb2 is blue.
  EXPECT_EQ(Red.Color, 0xFFFF0000u);
  const TQXTextStyle& U = S.TextStyles[D.GetItem(3)->StyleNo];
  EXPECT_TRUE(U.Style.Contains(qxfsUnderline));
  EXPECT_EQ(U.BackColor, 0xFF0000FFu);
  EXPECT_EQ(S.TextStyles[D.GetItem(0)->StyleNo].Size, 12);  // RTF's default size
}

TEST(RtfRead, UnicodeFallbacksAndCodePages) {
  struct TCase {
    const char* Rtf;
    const char* Text;
  } Cases[] = {
      {"{\\rtf1 \\u233?t\\u8364\\'80}", "|\xc3\xa9t\xe2\x82\xac"},            // \uc1: one fallback each
      {"{\\rtf1\\uc2 \\u233\\'3f\\'3fx}", "|\xc3\xa9x"},                        // two fallbacks
      {"{\\rtf1\\uc0 \\u233 x}", "|\xc3\xa9x"},                                // none
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", "|\xd0\x9f\xd1\x80"},         // Cyrillic code page
      {"{\\rtf1{\\fonttbl{\\f0\\fcharset238 X;}}\\f0 \\'b9}", "|\xc4\x85"},   // font's character set
      {"{\\rtf1 a\\~b\\emdash\\{\\}\\\\}", "|a\xc2\xa0" "b\xe2\x80\x94{}\\"},
      {"{\\rtf1 \\u-10179?\\u-8704?}", "|\xf0\x9f\x98\x80"},                   // a surrogate pair
  };
  for (const auto& C : Cases) EXPECT_EQ(ReadRtf(C.Rtf), C.Text) << C.Rtf;
}

// Document info, headers, unknown \* groups, field instructions and hidden text leave no trace,
// while the field's result is kept. Two \par in a row give an empty paragraph, but the last \par
// does not open another.
TEST(RtfRead, ParagraphsBreaksTabsAndSkippedDestinations) {
  EXPECT_EQ(ReadRtf("{\\rtf1{\\info{\\title T}}{\\header H}{\\*\\unknown U}a\\tab b\\line c\\par\\par d"
                    "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}{\\v hidden}\\par}"),
            "|a\\tb/c||dlink");
  TCustomQuillon E;
  ReadRtf("{\\rtf1\\pard\\qc\\li720\\sb120 centre\\par\\pard\\qr right\\page next\\par}", E);
  const TCustomQXData& D = E.GetData();
  const TQXParaStyle& P0 = E.GetStyle().ParaStyles[D.GetItem(0)->ParaNo];
  EXPECT_EQ(P0.Alignment, qxaCenter);
  // An inch is 1440 twips or 96 pixels, so a pixel is 15 twips: 720 / 15 = 48, and 120 / 15 = 8
  // below.
  EXPECT_EQ(P0.LeftIndent, 48);  // 720 twips in pixels
  EXPECT_EQ(P0.SpaceBefore, 8);
  EXPECT_EQ(E.GetStyle().ParaStyles[D.GetItem(1)->ParaNo].Alignment, qxaRight);
  // \page in mid-paragraph splits it, and the break belongs to the item that follows, "next".
  EXPECT_TRUE(D.GetItem(2)->GetPageBreakBefore());
}

// \ls1 names an override, which leads to list 7 and its levels. The \listtext groups are fallback
// text for readers without lists and must be skipped, or "3." and "x" would appear as text.
TEST(RtfRead, ListsComeFromTheListTables) {
  TCustomQuillon E;
  const std::string Out = ReadRtf(
      "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}\\li720}{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}\\li1440}\\listid7}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}"
      "{\\listtext 3.\\tab}\\pard\\ls1 one\\par{\\listtext x\\tab}\\pard\\ls1\\ilvl1 two\\par\\pard after\\par}",
      E);
  EXPECT_EQ(Out, "|#0 one|#1 two|after");
  const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(E.GetData().GetItem(0));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->MarkerText, u"3.");
  const TQXListStyle& L = E.GetStyle().ListStyles[M->ListNo];
  // In \leveltext the first byte is a length and \'00 stands for the number of level 0, so a start
  // of 3 gives the marker "3.".
  EXPECT_EQ(L.Levels[0]->StartFrom, 3);
  EXPECT_EQ(L.Levels[1]->ListType, qxlstBullet);
  EXPECT_EQ(L.Levels[1]->FormatString, u"\u2022");
}

// Columns come from the cell edges of all rows together: 1000, 2000 and 3000. The second row has
// no edge at 2000, so "wide" covers two columns, and \clvmgf with \clvmrg stretches A over both
// rows. Cell properties stand before the \cellx they belong to, so the background is B's.
TEST(RtfRead, TablesWithMergesAndBackgrounds) {
  TCustomQuillon E;
  const std::string Out = ReadRtf(
      "{\\rtf1{\\colortbl;\\red0\\green200\\blue0;}"
      "\\trowd\\clvmgf\\cellx1000\\clcbpat1\\cellx2000\\cellx3000"
      "\\pard\\intbl A\\cell B\\cell C\\cell\\row"
      "\\trowd\\clvmrg\\cellx1000\\cellx3000"
      "\\pard\\intbl\\cell wide\\cell\\row"
      "\\pard after\\par}",
      E);
  EXPECT_EQ(Out, "|[2x3: (0,0 2x1: |A) (0,1: |B) (0,2: |C) (1,1 1x2: |wide)]|after");
  const auto* T = dynamic_cast<const TQXTableItemInfo*>(E.GetData().GetItem(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetCells(0, 1)->GetColor(), 0xFF00C800u);
}

TEST(RtfRead, NestedTablesByTheirLevel) {
  // \itap2 puts text into a table inside the current outer cell, and that table's row definition
  // arrives only after its cells, in \nesttableprops. Back at \itap1, "tail" joins the same outer
  // cell after the inner table. The \nonesttables text is for readers that cannot nest and is left
  // out.
  EXPECT_EQ(ReadRtf("{\\rtf1\\trowd\\cellx3000\\cellx6000\\pard\\intbl outer\\cell"
                    "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000"
                    "\\nestrow}{\\nonesttables fallback\\par}\\pard\\intbl\\itap1 tail\\cell\\row\\pard after\\par}"),
            "|[1x2: (0,0: |outer) (0,1: |[1x2: (0,0: |in1) (0,1: |in2)]|tail)]|after");
  // Deeper than 32 levels is refused.
  TCustomQuillon E;
  EXPECT_FALSE(test::Load(E, Bytes("{\\rtf1\\pard\\intbl\\itap40 x\\nestcell}"), {qxlfRTF}));
}

TEST(RtfWrite, NestedTablesReadBackTheSame) {
  TCustomQuillon E;
  auto Outer = std::make_unique<TQXTableItemInfo>(1, 2);
  Outer->GetCells(0, 0)->SetItemText(0, u"left");
  TQXTableCellData* Cell = Outer->GetCells(0, 1);
  Cell->SetItemText(0, u"above");
  auto Inner = std::make_unique<TQXTableItemInfo>(2, 1);
  Inner->GetCells(0, 0)->SetItemText(0, u"i1");
  Inner->GetCells(1, 0)->SetItemText(0, u"i2");
  Cell->AddItem(std::move(Inner));
  Cell->AddText(u"below");
  E.GetData().AddItem(std::move(Outer));
  E.GetData().AddText(u"end");
  const std::string Want = Outline(E.GetData());
  // Pins the outline of the built document first, so that a mistake in building it is not taken
  // for one in writing or reading.
  ASSERT_EQ(Want, "|[1x2: (0,0: |left) (0,1: |above|[2x1: (0,0: |i1) (1,0: |i2)]|below)]|end");
  TMemoryStream M;
  QXSaveRTF(E.GetData(), M);
  TCustomQuillon Back;
  EXPECT_EQ(ReadRtf(test::StreamText(M), Back), Want) << test::StreamText(M);
}

TEST(RtfRead, PicturesByTheirBytes) {
  const test::TBytes Png = test::EncodePng(3, 2, std::vector<std::uint32_t>(6, 0xFFFF0000));
  std::string Hex;
  for (std::uint8_t B : Png) {
    static const char D[] = "0123456789abcdef";
    // Two digits for each byte, high half first: 0x89 becomes "89".
    Hex += D[B >> 4];
    Hex += D[B & 15];
  }
  TCustomQuillon E;
  // The same picture may be stored twice, so \nonshppict is skipped and one item results, not two.
  EXPECT_EQ(ReadRtf("{\\rtf1 x{\\*\\shppict{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60 " + Hex +
                        "}}{\\nonshppict{\\pict\\wmetafile8 0102}}\\par}",
                    E),
            "|x[pic 3x2]");
  const auto* P = dynamic_cast<const TQXGraphicItemInfo*>(E.GetData().GetItem(1));
  ASSERT_NE(P, nullptr);
  // The goal size sets the size shown, 90 / 15 = 6, apart from the 3 pixels the picture really
  // has.
  EXPECT_EQ(P->ImageWidth, 6);  // 90 twips
  // Bytes that are no picture are left out.
  EXPECT_EQ(ReadRtf("{\\rtf1 y{\\pict\\pngblip 00ff00}\\par}"), "|y");
}

TEST(RtfRead, MalformedDocumentsAreRefusedAndLeaveTheEditorUnchanged) {
  // Groups left open, a \' with one digit or with none that is hex, a \bin count beyond the end of
  // the data, and a text without the RTF header.
  const char* Bad[] = {"{\\rtf1 unclosed", "{\\rtf1 {x}", "{\\rtf1 \\'4", "{\\rtf1 \\'zz}", "{\\rtf1 \\bin99 x}",
                       "not rtf"};
  for (const char* B : Bad) {
    TCustomQuillon E;
    E.LoadText(u"kept");
    TMemoryStream M;
    M.WriteBuffer(B, static_cast<std::int64_t>(std::strlen(B)));
    M.SetPosition(0);
    EXPECT_THROW(QXLoadRTF(E, M), EQuillonError) << B;
    EXPECT_EQ(Outline(E.GetData()), "|kept") << B;
  }
  // The braces balance here, so depth is the only ground for refusal.
  std::string Deep = "{\\rtf1 ";
  for (int I = 0; I < 600; ++I) Deep += '{';
  for (int I = 0; I < 600; ++I) Deep += '}';
  Deep += '}';
  TCustomQuillon E;
  EXPECT_FALSE(test::Load(E, Bytes(Deep), {qxlfRTF}));
}

TEST(RtfWrite, OurDocumentReadsBackTheSame) {
  TCustomQuillon E;
  test::MakeSample(E);
  ASSERT_EQ(Outline(E.GetData()), test::SampleOutline());
  TMemoryStream M;
  QXSaveRTF(E.GetData(), M);
  const std::string Rtf = test::StreamText(M);
  // Searching backwards from position 0 can match only at the start, which makes this a test for a
  // prefix.
  EXPECT_EQ(Rtf.rfind("{\\rtf1", 0), 0u);
  TCustomQuillon Back;
  EXPECT_EQ(ReadRtf(Rtf, Back), test::SampleOutline()) << Rtf;
  const TCustomQXData& D = Back.GetData();
  // Items 1, 3 and 4 are "bold", the italic run and "Centred".
  EXPECT_EQ(Back.GetStyle().TextStyles[D.GetItem(1)->StyleNo].Color, 0xFFCC0000u);
  EXPECT_EQ(Back.GetStyle().TextStyles[D.GetItem(3)->StyleNo].FontName, u"Courier New");
  EXPECT_EQ(Back.GetStyle().ParaStyles[D.GetItem(4)->ParaNo].Alignment, qxaCenter);
}

TEST(RtfWrite, TextIsEscaped) {
  TCustomQuillon E;
  E.GetData().AddText(u"{a}\\b \u0416");
  TMemoryStream M;
  QXSaveRTF(E.GetData(), M);
  EXPECT_NE(test::StreamText(M).find("\\{a\\}\\\\b \\u1046?"), std::string::npos);
}

}  // namespace
}  // namespace qx
