// HTML import: blocks, inline formatting and CSS, lists, tables with spans, data: pictures,
// and what is never loaded.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXHtmlImport.h"

namespace qx {
namespace {

using test::Bytes;
using test::Outline;

// Feeds HTML to the editor's loader and checks the result, mostly as an outline string and, where
// the outline says nothing of colours, sizes or marker numbers, by following an item's StyleNo or
// ParaNo into the style tables. The two-argument ReadHtml fills the caller's editor so that a test
// can go on to inspect it, while the short form uses a temporary one and keeps only the outline.
// Item indices in the tests follow the order of the outline, where a text run, marker, picture or
// table takes one index. A failed load is recorded without stopping, so the mismatching outline is
// reported too.
std::string ReadHtml(const std::string& Html, TCustomQuillon& E) {
  EXPECT_TRUE(test::Load(E, Bytes(Html), {qxlfHTML}));
  return Outline(E.GetData());
}

std::string ReadHtml(const std::string& Html) {
  TCustomQuillon E;
  return ReadHtml(Html, E);
}

// A line end inside <p> collapses to one space, but inside <pre> both spaces stay, the line end
// becomes a line break and the tab a tab item. <hr> shows as [-1] because Outline prints the bare
// StyleNo of an item it has no notation for. Empty input still gives one paragraph.
TEST(HtmlImport, BlocksAndWhitespace) {
  struct TCase {
    const char* Html;
    const char* Outline;
  } Cases[] = {
      {"<p>one\n  two</p><p>three</p>", "|one two|three"},
      {"<h1>Title</h1>text", "|*Title*|text"},
      {"a<br>b<div>c</div>", "|a/b|c"},
      {"<pre>x  y\n\tz</pre>", "|x  y/\\tz"},
      {"<p>a</p><hr><p>b</p>", "|a|[-1]|b"},
      {"<head><title>T</title><style>p{}</style></head><body><script>x()</script>shown</body>", "|shown"},
      {"", "|"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ReadHtml(C.Html), C.Outline) << C.Html;
}

TEST(HtmlImport, InlineFormattingAndCss) {
  TCustomQuillon E;
  EXPECT_EQ(ReadHtml("<p style=\"text-align:center;margin-left:30px\">c <b>b</b><i>i</i>"
                     "<span style=\"color:#ff0000;background-color:rgb(0,0,255);font-size:15pt;"
                     "font-family:'Courier New',monospace;text-decoration:underline\">s</span>"
                     "<font color=\"green\">f</font></p>",
                     E),
            "|c *b*_i_sf");
  const TCustomQXData& D = E.GetData();
  const TQXStyle& S = E.GetStyle();
  // The items are "c ", "b", "i", "s" and "f", so index 3 is the span and index 4 the font
  // element.
  const TQXParaStyle& P = S.ParaStyles[D.GetItem(0)->ParaNo];
  EXPECT_EQ(P.Alignment, qxaCenter);
  EXPECT_EQ(P.LeftIndent, 30);
  const TQXTextStyle& Span = S.TextStyles[D.GetItem(3)->StyleNo];
  // Colours are held as alpha, red, green, blue; CSS colours without alpha come in opaque, hence
  // the leading FF.
  EXPECT_EQ(Span.Color, 0xFFFF0000u);
  EXPECT_EQ(Span.BackColor, 0xFF0000FFu);
  EXPECT_EQ(Span.Size, 15);
  // The first family of the list is taken, without its quotes.
  EXPECT_EQ(Span.FontName, u"Courier New");
  EXPECT_TRUE(Span.Style.Contains(qxfsUnderline));
  // The CSS name green is 008000, not full green.
  EXPECT_EQ(S.TextStyles[D.GetItem(4)->StyleNo].Color, 0xFF008000u);
}

TEST(HtmlImport, ListsNestAndOrderedListsCountFromTheirStart) {
  TCustomQuillon E;
  EXPECT_EQ(ReadHtml("<ol start=\"4\"><li>four<ul><li>dot</li></ul></li><li>five</li></ol><ol><li>one</li></ol>", E),
            "|#0 four|#1 dot|#0 five|#0 one");
  const TCustomQXData& D = E.GetData();
  // The cast to a reference throws when the item is no marker, so a shifted index fails the test
  // instead of reading a wrong object.
  auto Text = [&](int I) { return dynamic_cast<const TQXMarkerItemInfo&>(*D.GetItem(I)).MarkerText; };
  EXPECT_EQ(Text(0), u"4.");
  // Markers are items 0, 2, 4 and 6, with their texts between them. The nested bullet does not use
  // up a number, so "4." is followed by "5.", and the second <ol> starts again at 1.
  EXPECT_EQ(Text(4), u"5.");
  EXPECT_EQ(Text(6), u"1.");
  EXPECT_EQ(Text(2), u"\u25e6");
}

TEST(HtmlImport, TablesWithSpansAndBackgrounds) {
  TCustomQuillon E;
  // A covers (1,0) and (2,0), so B, the first cell written in the last row, moves on to column 1.
  // Covered positions hold no cell and are missing from the outline.
  EXPECT_EQ(ReadHtml("<table><thead><tr><th>H1</th><th>H2</th><th>H3</th></tr></thead><tbody>"
                     "<tr><td rowspan=2 bgcolor=#00ff00>A</td><td colspan=2 style=\"background-color:red\">wide</td></tr>"
                     "<tr><td>B</td><td><table><tr><td>in</td></tr></table></td></tr></tbody></table>after",
                     E),
            "|[3x3: (0,0: |*H1*) (0,1: |*H2*) (0,2: |*H3*) (1,0 2x1: |A) (1,1 1x2: |wide) (2,1: |B) (2,2: |[1x1: (0,0: "
            "|in)])]|after");
  const auto* T = dynamic_cast<const TQXTableItemInfo*>(E.GetData().GetItem(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetCells(1, 0)->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(T->GetCells(1, 1)->GetColor(), 0xFFFF0000u);
}

TEST(HtmlImport, PicturesOnlyFromDataUris) {
  TCustomQuillon Source;
  auto G = std::make_unique<TQXGraphicFM>();
  G->LoadFromBytes(test::EncodePng(6, 3, std::vector<std::uint32_t>(18, 0xFFFF00FF)));
  const std::string Uri = QXGraphicToDataURI(*G);
  TCustomQuillon E;
  // Only the first of the five pictures becomes an item: the others point to the web or to files,
  // or carry data that is no picture.
  EXPECT_EQ(ReadHtml("<p>x<img src=\"" + Uri + "\" width=\"12\" alt=\"dots\"><img src=\"http://example.com/a.png\">"
                     "<img src=\"file:///etc/passwd\"><img src=\"a.png\"><img src=\"data:image/png;base64,AAAA\"></p>",
                     E),
            "|x[pic 6x3]");
  const auto* P = dynamic_cast<const TQXGraphicItemInfo*>(E.GetData().GetItem(1));
  // Only the width is given, so the height follows the 6 x 3 proportions: 12 * 3 / 6 = 6.
  EXPECT_EQ(P->ImageWidth, 12);
  EXPECT_EQ(P->ImageHeight, 6);
  EXPECT_EQ(P->GetHint(), u"dots");
}

TEST(HtmlImport, OurOwnExportReadsBackWithItsTextAndTables) {
  TCustomQuillon E;
  test::MakeSample(E);
  TMemoryStream M;
  SaveHTML(E.GetData(), M);
  TCustomQuillon Back;
  const std::string Out = ReadHtml(test::StreamText(M), Back);
  // Searches for the table and the picture only, not for the whole outline.
  EXPECT_NE(Out.find("|[3x3: (0,0: |A1) (0,1: |B1) (0,2: |C1) (1,0 2x1: |A2) (1,1 1x2: |wide) (2,1: |B3) (2,2: |C3)]"),
            std::string::npos)
      << Out;
  EXPECT_NE(Out.find("[pic 4x2]"), std::string::npos) << Out;
}

TEST(HtmlImport, DeepMarkupIsRefused) {
  std::string Deep;
  for (int I = 0; I < 5000; ++I) Deep += "<div>";
  TCustomQuillon E;
  E.LoadText(u"kept");
  TMemoryStream M;
  M.WriteBuffer(Deep.data(), static_cast<std::int64_t>(Deep.size()));
  M.SetPosition(0);
  // Calls the loader directly because the exception is the point here; the text loaded before must
  // survive the refusal.
  EXPECT_THROW(QXLoadHTML(E, M), EQuillonError);
  EXPECT_EQ(Outline(E.GetData()), "|kept");
  // Elements that close themselves do not count.
  std::string Many;
  // Each new <p> ends the one before and <br> holds nothing, so 10000 elements never nest deeply.
  for (int I = 0; I < 5000; ++I) Many += "<p>x<br>";
  EXPECT_TRUE(test::Load(E, Bytes(Many), {qxlfHTML}));
}

}  // namespace
}  // namespace qx
