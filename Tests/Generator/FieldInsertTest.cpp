// Inserting field values into documents: multi-line text and tabs, pictures from blobs with
// their layout, and documents from fields.
#include "FieldsFixture.h"

#include "Graphics/Picture.h"
#include "Quillon/QXItems.h"
#include "Support/PictureSamples.h"

using namespace qx;
using namespace qx::test;

namespace {

Variant PngCell(int W, int H) {
  const TBytes png = EncodePng(W, H, std::vector<std::uint32_t>(static_cast<std::size_t>(W * H), 0xFF00FF00u));
  return Bytes(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

TTestTable Content() {
  return TTestTable({{u"Name", qxrftText},
                     {u"Lines", qxrftUnicodeMemo},
                     {u"Tabs", qxrftText},
                     {u"Photo", qxrftBlob},
                     {u"Doc", qxrftBlob},
                     {u"List", qxrftBlob},
                     {u"Plain", qxrftUnicodeMemo},
                     {u"Crlf", qxrftText},
                     {u"Tall", qxrftPng}},
                    {{u"Ann", u"a\r\nb", u"a\tb", PngCell(200, 100),
                      Bytes("qxf 1\ntextstyle \"Normal text\"\ntext 0 \"inner \"\ntext 0 \"doc\"\npara\ntext \"two\"\n"),
                      Bytes("qxf 1\nliststyle \"L\"\n  level type=decimal\nend\nmarker list=0\ntext \"one\"\npara\n"
                            "marker list=0\ntext \"two\"\n"),
                      u"plain\ttext\r\nlines", u"end\r\n", PngCell(1, 200)}});
}

/// The texts of the items of a document, one string per paragraph, items joined by "|"; tab
/// items show as "<tab>", pictures as "<pic>".
String Shape(const TCustomQXData& Data) {
  String out;
  for (int i = 0; i < Data.ItemCount(); ++i) {
    const TCustomQXItemInfo* it = Data.GetItem(i);
    if (i > 0) out += it->StartsParagraph() ? u"\n" : u"|";
    if (it->StyleNo == qxsTab) out += u"<tab>";
    else if (it->StyleNo == qxsPicture) out += u"<pic>";
    else if (it->StyleNo == qxsListMarker) out += u"<marker>";
    else out += it->GetText();
  }
  return out;
}

}  // namespace

TEST(FieldInsertText, LinesBecomeParagraphsAndTabsBecomeTabItemsOrSpaces) {
  struct Case {
    const char16_t* Template;
    int SpacesInTab;
    const char16_t* Shape;
  } cases[] = {
      {u"x{Lines}y", 0, u"xa\nby"},
      {u"x{Lines}y {Name}", 0, u"xa\nby Ann"},
      {u"[{Tabs}]", 0, u"[a|<tab>|b]"},
      {u"[{Tabs}]", 4, u"[a    b]"},
      {u"{Crlf}", 0, u"end\n"},
  };
  for (const auto& c : cases) {
    FieldsRun run(Content());
    run.LoadParagraph(c.Template);
    run.editor.GetStyle().SpacesInTab = c.SpacesInTab;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(Shape(run.editor.GetData()), c.Shape) << StringToUtf8(c.Template);
    run.editor.GetData().CheckInvariants();
  }
}

TEST(FieldInsertPicture, BlobPictureIsInsertedAndTheRestOfTheItemStillFilled) {
  FieldsRun run(Content());
  run.LoadParagraph(u"a{Photo}b{Name}{Photo text}c");
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(Shape(run.editor.GetData()), u"a|<pic>|bAnnc");
  auto* pic = dynamic_cast<TQXGraphicItemInfo*>(run.editor.GetData().GetItem(1));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetGraphic()->GetKind(), gkPng);
  EXPECT_EQ(pic->ImageWidth, 0);  // its own size: no explicit size
  EXPECT_TRUE(run.reports.empty());
}

TEST(FieldInsertPicture, FormatSizesAndSpacesThePictureInTheDocumentUnits) {
  struct Case {
    const char16_t* Format;
    TQXStyleUnits Units;
    int Width, Height, Padding;
    bool Reported;
  } cases[] = {
      {u"width=50", qxstuPixels, 50, 25, 0, false},
      {u"maxwidth=100 minheight=80", qxstuPixels, 160, 80, 0, false},
      {u"maxwidth=400", qxstuPixels, 0, 0, 0, false},
      {u"height=10 maxwidth=5", qxstuPixels, 5, 10, 0, false},
      {u"padding=3 width=50 height=40", qxstuPixels, 50, 40, 3, false},
      {u"padding=3 width=50", qxstuTwips, 750, 375, 45, false},
      {u"padding=-4 width=-10", qxstuPixels, 0, 0, 0, false},
      {u"width=50 bogus", qxstuPixels, 50, 25, 0, true},
      {u"width=16384", qxstuEMU, 16384 * 9525, 16384 * 9525, 0, false},
  };
  for (const auto& c : cases) {
    FieldsRun run(Content());
    run.editor.GetStyle().SetUnits(c.Units);
    const bool tall = c.Units == qxstuEMU;  // 1 x 200: the computed height would be huge
    run.LoadParagraph(String(tall ? u"{Tall" : u"{Photo") + u" png \"" + String(c.Format) + u"\"}");
    run.editor.GetStyle().SetUnits(c.Units);
    ASSERT_TRUE(run.Run());
    auto* pic = dynamic_cast<TQXGraphicItemInfo*>(run.editor.GetData().GetItem(0));
    ASSERT_NE(pic, nullptr) << StringToUtf8(c.Format);
    EXPECT_EQ(pic->ImageWidth, c.Width) << StringToUtf8(c.Format);
    EXPECT_EQ(pic->ImageHeight, c.Height) << StringToUtf8(c.Format);
    EXPECT_EQ(pic->Padding, c.Padding) << StringToUtf8(c.Format);
    EXPECT_EQ(!run.reports.empty(), c.Reported) << StringToUtf8(c.Format);
  }
}

TEST(FieldInsertPicture, StreamThatIsNoPictureShowsTheInvalidValueError) {
  FieldsRun run(Content());
  EXPECT_EQ(run.Fill(u"{Doc png}"), u"{Invalid or unsupported value in field \"Doc\"}");
  EXPECT_EQ(run.reports, (std::vector<TReport>{{qxrgeFieldInvalidValue, u"Doc"}}));
}

TEST(FieldInsertDocument, DocumentsFromFieldsJoinTheTemplate) {
  FieldsRun run(Content());
  run.LoadFixture("fields-documents.qxf");
  ASSERT_TRUE(run.Run());
  TCustomQXData& data = run.editor.GetData();
  data.CheckInvariants();
  EXPECT_EQ(Shape(data), String(u"Report for Ann:\n"
                                u"before |inner |doc\n"
                                u"two after\n"
                                u"plain|<tab>|text\n"
                                u"lines\n"
                                u"<marker>|one\n"
                                u"<marker>|two\n"
                                u"end Ann"));
  EXPECT_TRUE(run.reports.empty());
}

TEST(FieldInsertDocument, StreamNotLoadableAsTheKindShowsTheInvalidValueError) {
  FieldsRun run(Content());
  EXPECT_EQ(run.Fill(u"[{Plain rtf}]"), u"[{Invalid or unsupported value in field \"Plain\"}]");
  EXPECT_EQ(run.reports, (std::vector<TReport>{{qxrgeFieldInvalidValue, u"Plain"}}));
}

TEST(FieldInsertDocument, FontPropertiesOfTheFormatComeFromThePlaceOfTheField) {
  FieldsRun run(Content());
  run.LoadQxf("qxf 1\ntextstyle \"Normal text\"\ntextstyle \"Red\" color=#FF0000 size=14\n"
              "text 1 \"<{Doc qxf \\\"color\\\"}>\"\npara\ntext 1 \"<{Doc qxf}>\"\n");
  ASSERT_TRUE(run.Run());
  TCustomQXData& data = run.editor.GetData();
  const TQXStyle& style = data.GetStyle();
  int recoloured = 0, kept = 0;
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (data.GetItemText(i) != u"inner ") continue;
    const TQXTextStyle& ts = style.TextStyles[data.GetItemStyle(i)];
    if (ts.Color == 0xFFFF0000u) ++recoloured;
    else if (ts.Color == style.TextStyles[0].Color) ++kept;
    EXPECT_EQ(ts.Size, 10);  // only the colour was lent
  }
  EXPECT_EQ(recoloured, 1);
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(run.reports.empty());
}
