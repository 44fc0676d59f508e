// Markdown import: CommonMark blocks and inlines mapped onto paragraphs, lists and styles.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXMarkdownImport.h"

namespace qx {
namespace {

using test::Bytes;
using test::Outline;

// Loads Markdown through the editor and compares outlines, or looks up the styles and marker texts
// behind single items. The form with an editor argument leaves the document open to inspection;
// the other returns just the outline.
std::string ReadMd(const std::string& Md, TCustomQuillon& E) {
  EXPECT_TRUE(test::Load(E, Bytes(Md), {qxlfMarkdown}));
  return Outline(E.GetData());
}

std::string ReadMd(const std::string& Md) {
  TCustomQuillon E;
  return ReadMd(Md, E);
}

// A soft break turns into a space, two spaces at a line end into a line break, and each line of a
// fenced block into its own paragraph with its indent kept. Raw tags vanish but their text stays.
// Pipe tables are not parsed, so their lines are joined as plain text.
TEST(MarkdownImport, BlocksAndInlines) {
  struct TCase {
    const char* Md;
    const char* Outline;
  } Cases[] = {
      {"# Title\n\nSome *em* and **strong**\nsoft break.", "|*Title*|Some _em_ and *strong* soft break."},
      {"line one  \nline two", "|line one/line two"},
      {"- a\n- b\n  - c\n\n1. x\n2. y", "|#0 a|#0 b|#1 c|#0 x|#0 y"},
      {"```\ncode\n  more\n```\nafter", "|code|  more|after"},
      {"a\n\n---\n\nb", "|a|[-1]|b"},
      {"[link](http://example.com) <b>raw</b>", "|link raw"},
      {"| a | b |\n|---|---|\n| 1 | 2 |", "|| a | b | |---|---| | 1 | 2 |"},
      {"", "|"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ReadMd(C.Md), C.Outline) << C.Md;
}

TEST(MarkdownImport, StylesOfHeadingsQuotesAndCode) {
  TCustomQuillon E;
  ReadMd("## Sub\n\n> quoted\n\n`mono`\n\n3. three\n4. four", E);
  const TCustomQXData& D = E.GetData();
  const TQXStyle& S = E.GetStyle();
  EXPECT_EQ(S.TextStyles[D.GetItem(0)->StyleNo].Size, 18);
  EXPECT_EQ(S.ParaStyles[D.GetItem(1)->ParaNo].LeftIndent, 40);
  EXPECT_EQ(S.TextStyles[D.GetItem(2)->StyleNo].FontName, u"Courier New");
  // Items 3 and 5 are the markers, item 4 being the text "three"; numbering starts from the number
  // written.
  EXPECT_EQ(dynamic_cast<const TQXMarkerItemInfo&>(*D.GetItem(3)).MarkerText, u"3.");
  EXPECT_EQ(dynamic_cast<const TQXMarkerItemInfo&>(*D.GetItem(5)).MarkerText, u"4.");
}

TEST(MarkdownImport, PicturesOnlyFromDataUris) {
  TQXGraphicFM G;
  G.LoadFromBytes(test::EncodePng(2, 2, std::vector<std::uint32_t>(4, 0xFF000000)));
  // The two spaces at the end are those before the dropped pictures, whose alt text is not put in
  // their place.
  EXPECT_EQ(ReadMd("x ![alt](" + QXGraphicToDataURI(G) + ") ![remote](http://example.com/a.png) ![f](/etc/x.png)"),
            "|x [pic 2x2]  ");
}

}  // namespace
}  // namespace qx
