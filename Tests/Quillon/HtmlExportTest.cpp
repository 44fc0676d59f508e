/*
 * Exports small documents to HTML and reads the page back as XML, so most checks look at the text
 * and attributes a reader would get. The fixture holds the style, the data built on it and the
 * result of the last export: a test fills Data, calls Export, then looks at Html or Dom. Each
 * export replaces both, so nodes from an earlier one must not be used afterwards. Besides text,
 * lists, tables and pictures, the tests cover the hooks for cell backgrounds and item writers. A
 * writer registered by a test stays in force until it is removed, so each such test clears its
 * own.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Graphics/Picture.h"
#include "Quillon/QXHtmlExport.h"
#include "Support/PictureSamples.h"

namespace qx {
namespace {

// A style with a second text style and a decimal list, and a document on it.
struct HtmlExportFixture : ::testing::Test {
  // Data holds a pointer to Style, so Style is declared first: it is built before Data and
  // destroyed after it.
  TQXStyle Style;
  TCustomQXData Data{&Style};
  std::string Html;
  pugi::xml_document Dom;

  HtmlExportFixture() {
    // This becomes text style 1, next to the default style 0, and shows up in the page as class
    // qxs1.
    TQXTextStyle& Bold = Style.TextStyles.Add();
    Bold.Style = TQXFontStyles{qxfsBold, qxfsItalic};
    Bold.Color = TAlphaColors::Red;
    Bold.BackColor = TAlphaColors::Yellow;
    TQXListLevel& Level = Style.ListStyles.Add().AddLevel();
    Level.ListType = qxlstDecimal;
    // The number replaces %s, so the markers read "1." and "2.".
    Level.FormatString = u"%s.";
    Level.LeftIndent = 48;
  }

  // Exports Data and parses the result; the page must be well-formed XML.
  void Export(const TQXHTMLSaveOptions& Options = {}) {
    TMemoryStream S;
    SaveHTML(Data, S, Options);
    Html.assign(reinterpret_cast<const char*>(S.Memory()), S.Bytes().size());
    const pugi::xml_parse_result R = Dom.load_buffer(Html.data(), Html.size(), pugi::parse_default, pugi::encoding_utf8);
    // A failed assertion here leaves only this method; the test records the failure and goes on
    // with a partly read page.
    ASSERT_TRUE(R) << R.description() << " at offset " << R.offset << "\n" << Html;
  }
  // A child that does not exist gives an empty node with empty text, so a wrong structure fails a
  // comparison instead of crashing.
  pugi::xml_node Body() const { return Dom.child("html").child("body"); }
  pugi::xpath_node_set Select(const char* XPath) const { return Dom.select_nodes(XPath); }
};

TEST_F(HtmlExportFixture, EveryTextIsEscapedAndStaysUtf8) {
  // The text already looks like markup and holds an entity. Its ampersand has to be escaped again,
  // or the parser would return a plain "&" and the comparison would fail.
  const String Tricky = u"<b>&amp;\"quoted\" 'single'</b>";
  Data.AddText(Tricky);
  // The blanks after D800 and DE00 also end the hex escapes, which would otherwise take in any hex
  // digits that follow.
  Data.AddText(String(u"bad\x01\xD800 pair \xD83D\xDE00 end"), 0, 0, qxisParagraph);
  TQXHTMLSaveOptions Titled;
  // A title written as it stands would close its own element early.
  Titled.Title = u"Title </title> & more";
  Export(Titled);
  EXPECT_EQ(Html.find("<b>"), std::string::npos);
  EXPECT_STREQ(Dom.child("html").child("head").child_value("title"), "Title </title> & more");
  const auto Paragraphs = Select("/html/body/p");
  ASSERT_EQ(Paragraphs.size(), 2u);
  EXPECT_EQ(std::string(Paragraphs[0].node().child("span").child_value()), StringToUtf8(Tricky));
  // Controls and an unpaired surrogate become U+FFFD; a pair becomes one 4-byte character.
  EXPECT_EQ(std::string(Paragraphs[1].node().child("span").child_value()),
            "bad\xEF\xBF\xBD\xEF\xBF\xBD pair \xF0\x9F\x98\x80 end");
}

TEST_F(HtmlExportFixture, ParagraphsLinesAndStyles) {
  // The arguments after the text are the text style, the paragraph style and where the item
  // starts: a new paragraph, a new line in the same one, or right behind the item before.
  Data.AddText(u"one ", 0, 0, qxisParagraph);
  Data.AddText(u"bold", 1, 0, qxisContinue);
  Data.AddText(u"second line", 0, 0, qxisLine);
  Data.AddText(u"", 0, 0, qxisParagraph);  // an empty paragraph keeps its line
  Export();
  const auto Paragraphs = Select("/html/body/p");
  ASSERT_EQ(Paragraphs.size(), 2u);
  const pugi::xml_node First = Paragraphs[0].node();
  std::vector<std::string> Children;
  // Each child becomes name:class:text, so order, style and content are compared at once. A break
  // has neither class nor text and reads "br::".
  for (pugi::xml_node N : First.children()) Children.push_back(std::string(N.name()) + ":" + N.attribute("class").value() + ":" + N.child_value());
  EXPECT_EQ(Children, (std::vector<std::string>{"span:qxs0:one ", "span:qxs1:bold", "br::", "span:qxs0:second line"}));
  // A paragraph without any content would collapse in a browser, so it holds a break.
  EXPECT_STREQ(Paragraphs[1].node().first_child().name(), "br");
  EXPECT_STREQ(First.attribute("class").value(), "qxp0");

  const std::string Css = Dom.child("html").child("head").child_value("style");
  // The rule is searched as one string, so a change in the order of its properties fails here too.
  EXPECT_NE(Css.find(".qxs1{font-family:'Arial';font-size:10pt;color:#ff0000;background-color:#ffff00;"
                     "font-weight:bold;font-style:italic;}"),
            std::string::npos)
      << Css;
  EXPECT_NE(Css.find(".qxp0{text-align:left;"), std::string::npos);
}

TEST_F(HtmlExportFixture, FontNamesCannotBreakOutOfTheStyleSheet) {
  // Were this name copied as it is, the quote would end the CSS string and the tag would end the
  // whole style element.
  Style.TextStyles[0].FontName = u"Evil'</style><script>x</script>";
  Data.AddText(u"x");
  Export();
  EXPECT_EQ(Html.find("<script>"), std::string::npos);
  // The first and the last match are the same one, so the sheet is closed just once.
  EXPECT_EQ(Html.find("</style>"), Html.rfind("</style>"));
  // Special characters become CSS hex escapes, each ended by a blank: the quote is \27 and the "<"
  // is \3c. Without the blank, hex digits in the name would be read as part of the escape.
  EXPECT_NE(Html.find("font-family:'Evil\\27 \\3c \\2f style\\3e "), std::string::npos);
}

TEST_F(HtmlExportFixture, ListMarkersShowTheirNumbersAndIndent) {
  for (const char16_t* Text : {u"first", u"second"}) {
    // The marker opens the paragraph and the text continues it, so both land in the same p
    // element.
    Data.AddItem(std::make_unique<TQXMarkerItemInfo>(0, 0));
    Data.AddText(Text, 0, 0, qxisContinue);
  }
  // The numbers are worked out here, so the call comes after the last marker is added and before
  // the export.
  Data.RecalcMarkers();
  Export();
  const auto Markers = Select("/html/body/p/span[@class='qxm']");
  ASSERT_EQ(Markers.size(), 2u);
  EXPECT_STREQ(Markers[0].node().child_value(), "1.");
  EXPECT_STREQ(Markers[1].node().child_value(), "2.");
  EXPECT_STREQ(Markers[1].node().next_sibling().child_value(), "second");
  // The indent of the list level goes on the paragraph, not on the marker's span.
  EXPECT_STREQ(Markers[0].node().parent().attribute("style").value(), "margin-left:48px;");
}

TEST_F(HtmlExportFixture, TablesKeepSpansBackgroundsAndCellContent) {
  Data.AddText(u"before");
  // The document takes ownership of the table; the pointer returned is just for filling the cells.
  auto* Table = static_cast<TQXTableItemInfo*>(Data.AddItem(std::make_unique<TQXTableItemInfo>(3, 3)));
  Data.AddText(u"after", 0, 0, qxisParagraph);
  ASSERT_TRUE(Table->MergeCells(0, 0, 2, 2));
  // A new cell already holds one empty text item, which this call replaces instead of adding a
  // second paragraph.
  Table->GetCells(0, 0)->SetItemText(0, u"merged & <big>");
  Table->GetCells(0, 2)->SetColor(TAlphaColors::Blue);
  // Half opacity makes the alpha 128, written as 128 / 255 = 0.502 in rgba form. The opaque cell
  // below keeps the short hex form.
  Table->GetCells(0, 2)->SetOpacity(50000);
  Table->GetCells(2, 1)->SetColor(TAlphaColors::Lime);
  Export();

  const auto Rows = Select("/html/body/table/tr");
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Select("/html/body/table/tr/td").size(), 6u);  // 9 positions, 3 covered
  const pugi::xml_node Main = Rows[0].node().child("td");
  EXPECT_STREQ(Main.attribute("rowspan").value(), "2");
  EXPECT_STREQ(Main.attribute("colspan").value(), "2");
  EXPECT_STREQ(Main.child("p").child("span").child_value(), "merged & <big>");
  EXPECT_NE(std::string(Main.next_sibling("td").attribute("style").value()).find("background-color:rgba(0,0,255,0.502)"),
            std::string::npos);
  // Row 1 has lost columns 0 and 1 to the merged cell, so just its third cell is written.
  EXPECT_EQ(Rows[1].node().select_nodes("td").size(), 1u);
  EXPECT_NE(std::string(Rows[2].node().child("td").next_sibling("td").attribute("style").value())
                .find("background-color:#00ff00"),
            std::string::npos);
  // The table is a block between the paragraphs, not inside one.
  std::vector<std::string> Blocks;
  // Reading the names of the body's direct children shows the table closing the paragraph before
  // it and the next text opening a new one.
  for (pugi::xml_node N : Body().children()) Blocks.push_back(N.name());
  EXPECT_EQ(Blocks, (std::vector<std::string>{"p", "table", "p"}));
}

// The page byte by byte: classes per style, paragraph styles, a marker's indent after a page
// break, a tab, a table with spans and the same colour at two opacities, a horizontal line.
TEST_F(HtmlExportFixture, PageIsWrittenByteForByte) {
  // This is paragraph style 1 and appears as class qxp1 below.
  Style.ParaStyles.Add().Alignment = qxaRight;
  Data.AddText(u"one & <two>", 0, 1);
  Data.AddText(u"bold", 1, 1, qxisContinue);
  Data.AddText(u"next line", 0, 1, qxisLine);
  auto* Marker = Data.AddItem(std::make_unique<TQXMarkerItemInfo>(0, 0));
  // The break is set on the item that opens the paragraph and turns into a style of the p element,
  // in front of the indent.
  Marker->SetPageBreakBefore(true);
  // The tab goes out as a real tab character in a span of its own text style.
  Data.AddItem(std::make_unique<TQXTabItemInfo>(1))->SetStart(qxisContinue);
  Data.AddText(u"listed", 0, 0, qxisContinue);
  auto* Table = static_cast<TQXTableItemInfo*>(Data.AddItem(std::make_unique<TQXTableItemInfo>(2, 3)));
  // The third argument is the number of columns and the fourth the number of rows: 2 and 1 give
  // the colspan of 2 below and no rowspan.
  ASSERT_TRUE(Table->MergeCells(0, 0, 2, 1));
  Table->GetCells(0, 0)->SetItemText(0, u"merged");
  for (int Col : {0, 1, 2}) Table->GetCells(1, Col)->SetColor(TAlphaColors::Blue);
  Table->GetCells(1, 0)->SetOpacity(50000);
  // Cells 0 and 2 share colour and opacity while cell 1 is opaque, so the page has to switch
  // between rgba and hex and back again.
  Table->GetCells(1, 2)->SetOpacity(50000);
  Table->GetCells(1, 1)->SetBestWidth(40);
  // The cell's own empty paragraph stays in front, so the cell is written as a break paragraph
  // followed by "second".
  Table->GetCells(1, 1)->AddText(u"second", 1, 1);
  Data.AddItem(std::make_unique<TQXBreakItemInfo>())->SetStart(qxisParagraph);
  Data.AddText(u"", 0, 0, qxisParagraph);
  Data.RecalcMarkers();
  Export();
  const std::size_t Begin = Html.find("<body>"), End = Html.find("</body>");
  ASSERT_NE(End, std::string::npos);
  // The raw string holds a literal tab in the marker's paragraph and ends lines inside the cells,
  // so reformatting it or turning tabs into blanks makes the test fail.
  EXPECT_EQ(Html.substr(Begin, End - Begin), R"HTML(<body>
<p class="qxp1"><span class="qxs0">one &amp; &lt;two&gt;</span><span class="qxs1">bold</span><br/><span class="qxs0">next line</span></p>
<p class="qxp0" style="page-break-before:always;margin-left:48px;"><span class="qxm" style="font-family:'Arial';font-size:10pt;color:#000000;">1.</span><span class="qxs1">	</span><span class="qxs0">listed</span></p>
<table class="qx">
<tr><td colspan="2" style="vertical-align:top;"><p class="qxp0"><span class="qxs0">merged</span></p>
</td><td style="vertical-align:top;"><p class="qxp0"><br/></p>
</td></tr>
<tr><td style="vertical-align:top;background-color:rgba(0,0,255,0.502);"><p class="qxp0"><br/></p>
</td><td style="vertical-align:top;background-color:#0000ff;width:40px;"><p class="qxp0"><br/></p>
<p class="qxp1"><span class="qxs1">second</span></p>
</td><td style="vertical-align:top;background-color:rgba(0,0,255,0.502);"><p class="qxp0"><br/></p>
</td></tr>
</table>
<hr class="qx" style="border-top:1px solid currentColor"/>
<p class="qxp0"><br/></p>
)HTML");
}

// Reads base64 without using the exporter's own code. Six bits are added per character and a byte
// is taken as soon as eight are there: for "TW" the value is 19 * 64 + 22 = 1238, and shifted
// right by the 4 bits left over it gives 77, the letter M.
std::vector<std::uint8_t> DecodeBase64(std::string_view S) {
  auto Value = [](char C) -> int {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    return C == '+' ? 62 : C == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> Out;
  std::uint32_t Acc = 0;
  int Bits = 0;
  for (char C : S) {
    const int V = Value(C);
    // The "=" of the padding is not in the alphabet and ends the loop; the bits left over by then
    // are filler and are dropped.
    if (V < 0) break;
    // Old bits run off the top of the unsigned value, which does no harm because just the lowest
    // ones are still needed.
    Acc = Acc << 6 | std::uint32_t(V);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out.push_back(std::uint8_t(Acc >> Bits));
    }
  }
  return Out;
}

TEST_F(HtmlExportFixture, PicturesAreEmbeddedAsDataUris) {
  const auto Png = test::EncodePng(4, 2, std::vector<std::uint32_t>(8, 0xFF0000FF));
  auto Graphic = std::make_unique<TQXGraphicFM>();
  Graphic->LoadFromBytes(Png);
  Data.AddText(u"see ");
  TQXGraphicItemInfo* Item = QXInsertGraphic(Data, 1, std::move(Graphic), qxvaAbsMiddle);
  // The hint becomes the alt text, and its quotes must be escaped or they would end the attribute.
  Item->SetHint(u"a \"blue\" box");
  auto Gif = std::make_unique<TQXGraphicFM>();
  Gif->LoadFromBytes(test::RedPixelGif());
  TQXGraphicItemInfo* Scaled = QXInsertGraphic(Data, 2, std::move(Gif), qxvaBaseline);
  // The size set on the item replaces the picture's own, so the one-pixel GIF is written as 30 by
  // 20, while the PNG above keeps its 4 by 2.
  Scaled->ImageWidth = 30;
  Scaled->ImageHeight = 20;
  Export();

  const auto Images = Select("/html/body/p/img");
  ASSERT_EQ(Images.size(), 2u);
  const std::string Src = Images[0].node().attribute("src").value();
  const std::string Prefix = "data:image/png;base64,";
  ASSERT_EQ(Src.substr(0, Prefix.size()), Prefix);
  // The decoded bytes must equal the file that was loaded, so the picture is embedded as it came
  // and not encoded again.
  EXPECT_EQ(DecodeBase64(Src.substr(Prefix.size())), Png);
  EXPECT_STREQ(Images[0].node().attribute("width").value(), "4");
  EXPECT_STREQ(Images[0].node().attribute("height").value(), "2");
  EXPECT_STREQ(Images[0].node().attribute("alt").value(), "a \"blue\" box");
  EXPECT_STREQ(Images[0].node().attribute("style").value(), "vertical-align:middle;");

  const std::string GifSrc = Images[1].node().attribute("src").value();
  EXPECT_EQ(DecodeBase64(GifSrc.substr(GifSrc.find(',') + 1)), test::RedPixelGif());
  EXPECT_STREQ(Images[1].node().attribute("width").value(), "30");
  EXPECT_STREQ(Images[1].node().attribute("height").value(), "20");

  // Every remainder of the byte count modulo three gets the right base64 padding.
  for (std::size_t Extra : {0u, 1u, 2u}) {
    auto Bytes = test::RedPixelGif();
    // Three lengths in a row meet each remainder modulo three once. The added bytes come after the
    // picture data, and the export must keep them as well.
    Bytes.resize(Bytes.size() + Extra, 0x5A);
    TQXGraphicFM G;
    G.LoadFromBytes(Bytes);
    const std::string Uri = QXGraphicToDataURI(G);
    const std::string Payload = Uri.substr(Uri.find(',') + 1);
    EXPECT_EQ(Payload.size() % 4, 0u);
    EXPECT_EQ(DecodeBase64(Payload), Bytes);
  }
}

TEST_F(HtmlExportFixture, PicturesCanBeSavedAsFilesBesideThePage) {
  namespace fs = std::filesystem;
  // The process number keeps test runs that go on at the same time out of each other's folder; a
  // leftover from an earlier run is removed first.
  const fs::path Dir = fs::temp_directory_path() / ("qxhtml-" + std::to_string(getpid()));
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  const auto Png = test::EncodePng(4, 2, std::vector<std::uint32_t>(8, 0xFF0000FF));
  auto Graphic = std::make_unique<TQXGraphicFM>();
  Graphic->LoadFromBytes(Png);
  Data.AddText(u"see ");
  QXInsertGraphic(Data, 1, std::move(Graphic), qxvaBaseline);
  auto Gif = std::make_unique<TQXGraphicFM>();
  Gif->LoadFromBytes(test::RedPixelGif());
  QXInsertGraphic(Data, 2, std::move(Gif), qxvaBaseline);
  TQXHTMLSaveOptions O;
  O.SavePicturesAsFiles = true;
  // The prefix names a subfolder that the test does not create, so the export has to make it
  // before it writes the first picture.
  O.PicturePrefix = u"my files/pic 'ü' (";
  SaveHTMLToFile(Data, Utf8ToString((Dir / "page.html").string()), O);
  std::ifstream In(Dir / "page.html");
  Html.assign(std::istreambuf_iterator<char>(In), {});
  ASSERT_TRUE(Dom.load_buffer(Html.data(), Html.size()));
  const auto Images = Select("/html/body/p/img");
  ASSERT_EQ(Images.size(), 2u);
  // Names are URL paths: blanks, quotes, parentheses and non-ASCII letters percent-encoded.
  EXPECT_STREQ(Images[0].node().attribute("src").value(), "my%20files/pic%20%27%C3%BC%27%20%281.png");
  EXPECT_STREQ(Images[1].node().attribute("src").value(), "my%20files/pic%20%27%C3%BC%27%20%282.gif");
  // On disk the name is the plain one; percent-encoding belongs to the address in the page alone.
  std::ifstream Saved(Dir / "my files" / "pic 'ü' (1.png", std::ios::binary);
  ASSERT_TRUE(Saved);
  const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(Saved), {}};
  EXPECT_EQ(Bytes, Png);
  fs::remove_all(Dir);

  // The document's picture saving, as report cells use it: data URIs unless saving files.
  TQXGraphicFM G;
  G.LoadFromBytes(Png);
  int Counter = 0;
  const String Uri = Data.SavePicture(G, u"", u"x", Counter, false, true, 0);
  EXPECT_EQ(StringToUtf8(Uri).rfind("data:image/png;base64,", 0), 0u);
  // A data URI uses up no file name, so the counter must not move.
  EXPECT_EQ(Counter, 0);
  // Backslashes become slashes, so a Windows path works as a URL.
  EXPECT_EQ(QXGetHTMLPath(u"a\\b c.png"), "a/b%20c.png");
  EXPECT_EQ(QXGetHTMLPath(Uri), StringToUtf8(Uri));  // a data URI needs no escaping
}

// A table whose cells have a second background image, as report tables give their
// visualizers to HTML.
class TBackgroundTable : public TQXTableItemInfo {
 public:
  TBackgroundTable() : TQXTableItemInfo(1, 2) {}
  void GetSecondCellBackgroundImage(int Row, int Col, TQXHTMLSavingData& SD, std::string& Image,
                                    std::string& Position) override {
    // The base class runs first and decides what column 0 gets; just column 1 is given a picture
    // on top of that.
    TQXTableItemInfo::GetSecondCellBackgroundImage(Row, Col, SD, Image, Position);
    if (Col != 1) return;
    TQXGraphicFM G;
    G.LoadFromBytes(test::RedPixelGif());
    // The folder, prefix and counter come from the running export, so the picture is named along
    // with the page's others when files are saved.
    const String Name = GetCells(Row, Col)->SavePicture(G, SD.PageFolder, SD.PicturePrefix, SD.PictureCounter,
                                                        SD.SavePicturesAsFiles, true, SD.BackgroundColor);
    // Image has to be a complete CSS value, with url() and its quotes, because it goes into the
    // cell's style as it is.
    Image = "url('" + StringToHTMLStringW(Utf8ToString(QXGetHTMLPath(Name))) + "')";
    Position = "center bottom";
  }
};

TEST_F(HtmlExportFixture, CellsGetTheTablesSecondBackgroundImage) {
  Data.AddItem(std::make_unique<TBackgroundTable>());
  Export();
  const auto Cells = Select("//td");
  ASSERT_EQ(Cells.size(), 2u);
  EXPECT_EQ(std::string(Cells[0].node().attribute("style").value()).find("background-image"), std::string::npos);
  const std::string Css = Cells[1].node().attribute("style").value();
  EXPECT_NE(Css.find("background-image:url('data:image/gif;base64,"), std::string::npos) << Css;
  EXPECT_NE(Css.find("background-repeat:no-repeat;background-position:center bottom;"), std::string::npos) << Css;
}

// An item of a class that the export does not know, with a writer of its own.
class TStarItem : public TCustomQXItemInfo {
 public:
  // The number -300 identifies the kind of item, and the writer below is registered under the same
  // number.
  TStarItem() : TCustomQXItemInfo(-300) {}

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override { return std::make_unique<TStarItem>(); }
};

TEST_F(HtmlExportFixture, RegisteredItemWritersReplaceTheDefault) {
  Data.AddText(u"a");
  // Continuing the paragraph of "a" is what makes InParagraph true inside the writer.
  Data.AddItem(std::make_unique<TStarItem>())->SetStart(qxisContinue);
  Export();
  EXPECT_EQ(Html.find("star"), std::string::npos);  // unknown items without text write nothing

  RegisterQXHTMLItemWriter(-300, [](TQXHTMLWriter& W, const TCustomQXData&, int ItemNo) {
    EXPECT_TRUE(W.InParagraph());
    // WriteRaw puts markup out unchanged, while WriteText escapes, so the "<*>" comes back from
    // the parser as text. Returning true tells the export that the item is done.
    W.WriteRaw("<b class=\"star\">");
    W.WriteText(u"#" + Utf8ToString(std::to_string(ItemNo)) + u" <*>");
    W.WriteRaw("</b>");
    return true;
  });
  Export();
  // An empty function removes the writer. This comes before the assertions, since one that ends
  // the test early would leave the writer in place for later tests.
  RegisterQXHTMLItemWriter(-300, {});
  const auto Star = Select("/html/body/p/b[@class='star']");
  ASSERT_EQ(Star.size(), 1u);
  EXPECT_STREQ(Star[0].node().child_value(), "#1 <*>");
  // With the writer gone the item writes nothing again. The nodes in Star belong to the page
  // before this one and must not be used from here on.
  Export();
  EXPECT_EQ(Html.find("star"), std::string::npos);
}

// An item writer can write a table with extra CSS per cell; the hook sees each cell's position
// and its text ends the cell's style attribute.
TEST_F(HtmlExportFixture, TableWritersAddCssPerCell) {
  auto* Table = static_cast<TQXTableItemInfo*>(Data.AddItem(std::make_unique<TQXTableItemInfo>(2, 2)));
  ASSERT_TRUE(Table->MergeCells(0, 0, 2, 1));
  Table->GetCells(1, 1)->SetColor(TAlphaColors::Lime);
  // This takes over from the built-in handling of all tables until it is removed after the export.
  RegisterQXHTMLItemWriter(qxsTable, [](TQXHTMLWriter& W, const TCustomQXData& D, int ItemNo) {
    W.WriteTable(static_cast<const TQXTableItemInfo&>(*D.GetItem(ItemNo)),
                 [](const TQXTableItemInfo&, int Row, int Col) {
                   // The hook is called for cells that are written, not for covered positions:
                   // after the merge there is 0-0 but no 0-1, hence three styles for four
                   // positions.
                   return "--at:" + std::to_string(Row) + "-" + std::to_string(Col) + ";";
                 });
    return true;
  });
  Export();
  RegisterQXHTMLItemWriter(qxsTable, {});
  std::vector<std::string> Styles;
  for (const auto& Cell : Select("/html/body/table/tr/td")) Styles.push_back(Cell.node().attribute("style").value());
  EXPECT_EQ(Styles, (std::vector<std::string>{"vertical-align:top;--at:0-0;", "vertical-align:top;--at:1-0;",
                                              "vertical-align:top;background-color:#00ff00;--at:1-1;"}));
}

TEST_F(HtmlExportFixture, LargeDocumentKeepsEveryParagraphInOrder) {
  // Several megabytes, so the text reaches the stream in more than one piece.
  const int Count = 60000;
  for (int I = 0; I < Count; ++I)
    Data.AddText(u"paragraph number " + Utf8ToString(std::to_string(I)) + u" with some filler text", 0, 0,
                 qxisParagraph);
  // An empty paragraph at the very end shows that the last piece of the page also reaches the
  // stream.
  Data.AddText(u"", 0, 0, qxisParagraph);
  Export();
  // Guards the test itself: if the page got smaller than 3 MiB, it might no longer be written in
  // several pieces.
  ASSERT_GT(Html.size(), std::size_t{3} << 20);
  const auto Paragraphs = Select("/html/body/p");
  ASSERT_EQ(Paragraphs.size(), static_cast<std::size_t>(Count + 1));
  // The first two, the middle and the last paragraph stand for the rest; together with the exact
  // count, a lost or repeated piece would shift at least one of them.
  for (int I : {0, 1, Count / 2, Count - 1})
    EXPECT_EQ(std::string(Paragraphs[I].node().child("span").child_value()),
              "paragraph number " + std::to_string(I) + " with some filler text");
  EXPECT_TRUE(Paragraphs[Count].node().child("br"));
}

TEST(HtmlExport, DocumentWithoutStyleRaises) {
  TCustomQXData Orphan;
  TMemoryStream S;
  EXPECT_THROW(SaveHTML(Orphan, S), EQuillonError);
  // The check for a style comes before the first write, so a failed export leaves the stream empty
  // instead of holding half a page.
  EXPECT_EQ(S.GetSize(), 0);
}

}  // namespace
}  // namespace qx
