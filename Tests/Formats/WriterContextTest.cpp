// The writer context that item classes see: colour and font tables, escaping, the picture
// writers, and the item virtuals' defaults.
#include <gtest/gtest.h>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXWriterContext.h"
#include "Support/PictureSamples.h"

namespace qx {
namespace {

// Calls the writers' shared helpers directly, without saving a whole document, and compares return
// values or the bytes left in a memory stream, which Text returns as a string. The last test calls
// the export virtuals of a plain text item to pin what an item class gets when it overrides none
// of them.
std::string Text(const TMemoryStream& M) { return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size()); }

TEST(RTFTables, ColoursAreNumberedFromOneAndShareEntriesWhateverTheirAlpha) {
  TQXRTFTables T;
  EXPECT_EQ(T.AddColor(0), 0);
  EXPECT_EQ(T.AddColor(0xFFFF0000), 1);
  EXPECT_EQ(T.AddColor(0xFF00FF00), 2);
  // Differs from the first red only in alpha, so it gets the same number. Number 0 answers both
  // for the colour value 0 and, below, for a colour that was not added.
  EXPECT_EQ(T.AddColor(0x80FF0000), 1);
  EXPECT_EQ(T.GetColorIndex(0xFF00FF00), 2);
  EXPECT_EQ(T.GetColorIndex(0xFF0000FF), 0);
  // Fonts, unlike colours, are numbered from 0.
  EXPECT_EQ(T.AddFont(u"Arial"), 0);
  EXPECT_EQ(T.AddFont(u"Courier New"), 1);
  EXPECT_EQ(T.AddFont(u"Arial"), 0);
  EXPECT_EQ(T.GetFonts().size(), 2u);
}

TEST(WriterContext, XmlTextIsEscapedAndColoursAreHex) {
  // XML 1.0 does not allow the character U+0001, so U+FFFD takes its place.
  EXPECT_EQ(QX_MakeOOXMLStrW(u"a<b>&\"c\" \u00e9\x01"), "a&lt;b&gt;&amp;&quot;c&quot; \xc3\xa9\xef\xbf\xbd");
  EXPECT_EQ(QX_GetColorHex(0xFF12AB34, false), "12AB34");
  // The flag matters for the colour value 0, giving "auto" or black; for other colours the alpha
  // is dropped.
  EXPECT_EQ(QX_GetColorHex(0, true), "auto");
  EXPECT_EQ(QX_GetColorHex(0, false), "000000");
}

TEST(WriterContext, LengthsConvertToTwipsAndEMU) {
  TQXStyle Style;
  Style.SetUnits(qxstuPixels);
  // 96 pixels are an inch, which is 1440 twips or 914400 EMU; 20 twips are a point, 12700 EMU.
  EXPECT_EQ(QXGetAsTwipsEx(Style, 96), 1440);
  EXPECT_EQ(QXGetAsEMUEx(Style, 96), 914400);
  Style.SetUnits(qxstuTwips);
  EXPECT_EQ(QXGetAsEMUEx(Style, 20), 12700);
}

TEST(WriterContext, PicturesGoIntoRtfAsHexWithTheirSize) {
  TQXStyle Style;
  TQXGraphicFM G;
  G.LoadFromBytes(test::EncodePng(2, 3, std::vector<std::uint32_t>(6, 0xFF0000FF)));
  TMemoryStream M;
  QXSaveImageToRTF(M, Style, G, 0, 0, 0, nullptr, 0xFFFFFFFF, 7, true);
  const std::string S = Text(M);
  // With sizes of 0 the goal comes from the picture at 15 twips a pixel: 2 x 3 gives 30 and 45.
  EXPECT_EQ(S.rfind("{\\pict\\pngblip\\picw2\\pich3\\picwgoal30\\pichgoal45\\bliptag7", 0), 0u) << S;
  EXPECT_NE(S.find("89504e47"), std::string::npos);
  EXPECT_EQ(S.back(), '}');

  // A BMP is decoded and written as PNG.
  TQXGraphicFM B;
  B.LoadFromBytes(test::EncodeBmp(1, 1, {0xFF00FF00}));
  TMemoryStream M2;
  QXSaveImageToRTF(M2, Style, B, 96, 96, 0, nullptr, 0, 0, false);
  // The sizes passed in win over the picture's own: 96 * 15 = 1440 for a single pixel. The data
  // follows the goal size at once, so no \bliptag was written.
  EXPECT_NE(Text(M2).find("\\pngblip\\picw1\\pich1\\picwgoal1440\\pichgoal1440\n89504e47"), std::string::npos);
}

TEST(WriterContext, ItemsWriteNothingThemselvesByDefault) {
  TCustomQXData D;
  TQXTextItemInfo T(0, u"x");
  TQXRTFTables Tables;
  TQXRTFSavingData R(Tables, 0, 0);
  TQXDocXSavingData X;
  TMemoryStream M;
  EXPECT_FALSE(T.SaveRTF(M, D, 0, 0, R, qxrdtMain, false));
  EXPECT_FALSE(T.SaveOOXML(M, D, 0, X, false));
  EXPECT_TRUE(T.GetAdditionalOOXMLRunProperties(D, 0, X).empty());
  // False goes with an untouched stream: an item that declines must not leave part of its output
  // behind.
  EXPECT_EQ(M.GetSize(), 0);
  T.SetHint(u"alt");
  const TQXObjectExportProperties P = T.GetObjectPropertiesForSaving(D, qxsfDocX, 12);
  // The number passed in becomes the Id as decimal text, and the hint serves as the description.
  EXPECT_EQ(P.Id, u"12");
  EXPECT_EQ(P.Description, u"alt");
}

}  // namespace
}  // namespace qx
