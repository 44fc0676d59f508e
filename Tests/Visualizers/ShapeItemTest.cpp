/*
 * Takes the shape item through initial values, the native text and binary formats, property access
 * by name and by number, copying, unit conversion, painting and the RTF, DocX and HTML exports. A
 * test works on a bare item where it can, and adds a style, a data object or an editor where
 * painting, saving or loading needs one. Drawing is judged by exact pixels, taken either from
 * GetBitmap or from a test bitmap wrapped in a canvas scope. Exports are judged by searching the
 * written bytes as text. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "Quillon/QXData.h"
#include "Quillon/QXFormat.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXUtils.h"
#include "Quillon/QXWriterContext.h"
#include "Quillon/QuillonTestUtil.h"
#include "Support/Render.h"
#include "Visualizers/fmxQXReportShapeItem.h"

namespace qx {
namespace {

using test::CountPixels;

constexpr TAlphaColor W = TAlphaColors::White, Fill = 0xFF638EC6, Red = 0xFFFF0000;

// Copies the whole stream by its size, whatever its current position, and keeps zero bytes, so
// binary picture data does not cut the text short.
std::string StreamText(const TMemoryStream& M) {
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

TEST(ShapeItem, NewItemHasTheInitialValuesAndStoresNothing) {
  TQXShapeItemInfo I;
  EXPECT_EQ(I.StyleNo, -211);
  EXPECT_EQ(I.Color, Fill);
  EXPECT_EQ(I.StartColor, 0xFFFFFFFFu);
  EXPECT_EQ(I.LineColor, 0xFF000000u);
  EXPECT_EQ(I.Width, 48);
  EXPECT_TRUE(I.EqualSides);
  EXPECT_EQ(I.GetShapeProperties().GetShape(), qxrshCircle);
  // Only differences from the initial values are stored. Changing one of the values checked above
  // would therefore change how existing documents load.
  EXPECT_EQ(I.GetQXFExtraPropertyCount(), 0);
  TQXFProperties Props;
  I.WriteQXFProperties(Props);
  EXPECT_TRUE(Props.empty());
  // A stored item is identified by its style number, so loading depends on -211 being registered
  // and creating this very class.
  EXPECT_TRUE(IsQuillonItemClassRegistered(-211));
  EXPECT_NE(dynamic_cast<TQXShapeItemInfo*>(CreateQuillonItem(-211).get()), nullptr);
}

// Every property set away from its initial value, through the native format and back.
TEST(ShapeItem, NativeFormatRoundTripOfEveryProperty) {
  TCustomQuillon Editor;
  auto Item = std::make_unique<TQXShapeItemInfo>();
  // The reference is used again after the item has moved into the editor, when Alt is compared
  // below; that relies on the editor keeping the same object.
  TQXShapeItemInfo& I = *Item;
  I.Color = 0x80FF0000;
  I.StartColor = 0x4000FF00;
  I.LineColor = 0xFF0000FF;
  I.LineWidth = 3;
  I.LineUsesFillColor = true;
  I.EqualSides = false;
  I.GradientType = qxgtHorizontal;
  I.BackgroundOpacity = 25000;
  I.Opacity = 70000;
  I.GetShapeProperties().SetShape(qxrshNo);
  I.GetShapeProperties().SetPointCount(9);
  I.GetShapeProperties().SetMiddlePercent(35);
  I.GetShapeProperties().SetStartAngle(12.34);
  I.Width = 100;
  I.Height = 50;
  // Quotes and a line break are the hard case for a text format that puts one quoted value on each
  // line.
  I.Alt = u"A \"shape\"\nwith two lines";
  I.Padding = 2;
  I.BorderWidth = 1;
  I.BorderColor = 0xFF123456;
  I.HSpacing = 4;
  I.VSpacing = 5;
  I.BackgroundColor = 0xFFABCDEF;
  I.VAlign = qxvaAbsMiddle;
  I.Hidden = true;
  TQXFProperties Props;
  I.WriteQXFProperties(Props);
  // The announced count and the list actually written come from separate methods and must agree.
  EXPECT_EQ(int(Props.size()), I.GetQXFExtraPropertyCount());
  Editor.GetData().AddItem(std::move(Item));
  const std::string Text = test::SaveText(Editor);

  TCustomQuillon Back;
  test::LoadText(Back, Text);
  ASSERT_EQ(Back.GetData().ItemCount(), 1);
  const auto* R = dynamic_cast<const TQXShapeItemInfo*>(Back.GetData().GetItem(0));
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Color, 0x80FF0000u);
  EXPECT_EQ(R->StartColor, 0x4000FF00u);
  EXPECT_EQ(R->LineColor, 0xFF0000FFu);
  EXPECT_EQ(R->LineWidth, 3);
  EXPECT_TRUE(R->LineUsesFillColor);
  EXPECT_FALSE(R->EqualSides);
  EXPECT_EQ(R->GradientType, qxgtHorizontal);
  EXPECT_EQ(R->BackgroundOpacity, 25000);
  EXPECT_EQ(R->Opacity, 70000);
  EXPECT_EQ(R->GetShapeProperties().GetShape(), qxrshNo);
  EXPECT_EQ(R->GetShapeProperties().GetPointCount(), 9);
  EXPECT_EQ(R->GetShapeProperties().GetMiddlePercent(), 35);
  EXPECT_DOUBLE_EQ(R->GetShapeProperties().GetStartAngle(), 12.34);
  EXPECT_EQ(R->Width, 100);
  EXPECT_EQ(R->Height, 50);
  EXPECT_EQ(R->Alt, I.Alt);
  EXPECT_EQ(R->Padding, 2);
  EXPECT_EQ(R->BorderWidth, 1);
  EXPECT_EQ(R->BorderColor, 0xFF123456u);
  EXPECT_EQ(R->HSpacing, 4);
  EXPECT_EQ(R->VSpacing, 5);
  EXPECT_EQ(R->BackgroundColor, 0xFFABCDEFu);
  EXPECT_EQ(R->VAlign, qxvaAbsMiddle);
  EXPECT_TRUE(R->Hidden);
  // Saving the loaded copy again must reproduce the text, which catches a property that is lost or
  // altered on reading even if it is not compared above.
  EXPECT_EQ(test::SaveText(Back), Text);

  // The binary form carries the same.
  TMemoryStream Bin;
  Editor.SaveQXFToStream(Bin, false);
  // Writing leaves the position at the end, and the load must start from the first byte.
  Bin.SetPosition(0);
  TCustomQuillon FromBin;
  FromBin.LoadQXFFromStream(Bin);
  EXPECT_EQ(test::SaveText(FromBin), Text);
}

TEST(ShapeItem, MalformedLinesAreReportedWithTheirLine) {
  // In turn: text where a number belongs, a number beyond 32 bits, a number where text belongs,
  // and an unknown name.
  for (const char* Line : {"prop shape = \"star\"", "prop linewidth = 99999999999", "prop alt = 5", "prop colour = 1"}) {
    TCustomQuillon Editor;
    const std::string Text = std::string("qxf 1\nitem style=-211\n  ") + Line + "\nend\n";
    try {
      test::LoadText(Editor, Text);
      // Reached only if the load did not throw.
      ADD_FAILURE() << Line;
    } catch (const EQuillonError& E) {
      EXPECT_NE(StringToUtf8(E.Message()).find("line 3"), std::string::npos) << StringToUtf8(E.Message());
    }
  }
}

TEST(ShapeItem, ColourLinesCarryAlphaSeparately) {
  TQXShapeItemInfo I;
  I.Color = 0x80FF0000;
  TQXFProperties Props;
  I.WriteQXFProperties(Props);
  // One changed colour gives two entries, because the stored colour has no room for alpha; 0x80
  // goes into the second one as 128.
  ASSERT_EQ(Props.size(), 2u);
  EXPECT_EQ(Props[0].Name, u"shapecolor");
  // Red sits in the lowest byte of the stored value, the reverse of the in-memory order.
  EXPECT_EQ(std::get<std::int64_t>(Props[0].Value), 0x0000FF);  // opaque red in the stored encoding
  EXPECT_EQ(Props[1].Name, u"shapecoloropacity");
  EXPECT_EQ(std::get<std::int64_t>(Props[1].Value), 128);
  TQXShapeItemInfo Back;
  for (const auto& P : Props) EXPECT_TRUE(Back.ReadQXFProperty(P.Name, P.Value));
  EXPECT_EQ(Back.Color, 0x80FF0000u);
}

TEST(ShapeItem, StartAngleInHundredths) {
  TQXShapeItemInfo I;
  I.GetShapeProperties().SetStartAngle(12.34);
  std::int32_t V = 0;
  ASSERT_TRUE(I.GetExtraIntPropertyEx(qxsipStartAngle, V));
  EXPECT_EQ(V, 1234);
  // 0.004 degrees is 0.4 hundredths, which rounds to 0, the initial value, so there is nothing to
  // store.
  I.GetShapeProperties().SetStartAngle(0.004);
  EXPECT_EQ(I.GetQXFExtraPropertyCount(), 0);
  I.GetShapeProperties().SetStartAngle(1e300);  // no overflow into undefined behaviour
  ASSERT_TRUE(I.GetExtraIntPropertyEx(qxsipStartAngle, V));
  // The value is clamped to the largest 32-bit number.
  EXPECT_EQ(V, INT32_MAX);
  ASSERT_TRUE(I.SetExtraIntPropertyEx(qxsipStartAngle, -4550));
  EXPECT_DOUBLE_EQ(I.GetShapeProperties().GetStartAngle(), -45.5);
}

TEST(ShapeItem, StoredColourEncoding) {
  struct {
    std::uint32_t Stored;
    // A high byte of FF may select a fixed colour, as in 0xFF00000D and 0xFF000000, yet 0xFF000019
    // and 0xFF00001F come back as plain colours with the low byte as red. 0x1FFFFFFF becomes 0, no
    // colour. The last case shows the byte order: 12 is red, 34 green and 56 blue.
    TAlphaColor Color;
  } const Cases[] = {{0xFF00000D, 0xFF0078FF}, {0xFF000019, 0xFF190000}, {0x1FFFFFFF, 0},
                     {0x000000FF, 0xFFFF0000}, {0xFF000000, 0xFFD3D3D3}, {0xFF00001F, 0xFF1F0000},
                     {0x00563412, 0xFF123456}};
  for (const auto& C : Cases) {
    TQXShapeItemInfo I;
    // The property takes signed decimal text, so values with the top bit set are passed as
    // negative numbers: 0xFF00000D becomes -16777203.
    ASSERT_TRUE(I.SetExtraCustomProperty(u"linecolor", AsciiToString(std::to_string(std::int32_t(C.Stored)))));
    EXPECT_EQ(I.LineColor, C.Color) << std::hex << C.Stored;
    EXPECT_EQ(QXShapeItemColorFromStored(C.Stored), C.Color);
  }
  // Opaque colours and 0 survive the trip through the stored form; a half-transparent one would
  // not, since its alpha is stored separately.
  for (TAlphaColor C : {0xFF123456u, 0u, 0xFFFF0000u})
    EXPECT_EQ(QXShapeItemColorFromStored(std::uint32_t(QX_QXColorToTColor(C, false))), C);
  TQXShapeItemInfo I;
  EXPECT_FALSE(I.SetExtraCustomProperty(u"ShapeColor", u"255"));  // names are exact
  // A known name with text that is no number throws, whereas an unknown name only returns false.
  EXPECT_THROW(I.SetExtraCustomProperty(u"shapecolor", u"red"), EConvertError);
  EXPECT_EQ(GetShapeItemPropId(u"linecoloropacity"), 215);
  EXPECT_EQ(GetShapeItemPropId(u"nothing"), -1);
}

TEST(ShapeItem, ExtraPropertiesByIdAndByKind) {
  TQXShapeItemInfo I;
  // Every id in this range can be read even on a new item, unlike the file format, which leaves
  // initial values out.
  for (int Id = 200; Id <= 215; ++Id) {
    std::int32_t V;
    EXPECT_TRUE(I.GetExtraIntPropertyEx(Id, V)) << Id;
    EXPECT_EQ(I.GetExtraIntPropertyReformat(Id), Id <= 212 ? qxrkReformat : qxrkNone) << Id;
  }
  std::int32_t V;
  EXPECT_FALSE(I.GetExtraIntPropertyEx(216, V));
  EXPECT_TRUE(I.SetExtraIntPropertyEx(qxsipShapeColorOpacity, 64));
  // 64 is 0x40 and replaces only the alpha byte; the colour part 638EC6 stays.
  EXPECT_EQ(I.Color, 0x40638EC6u);
  EXPECT_TRUE(I.SetExtraIntProperty(qxipImageWidth, 77));
  EXPECT_TRUE(I.GetExtraIntProperty(qxipImageWidth, V));
  EXPECT_EQ(V, 77);
  // Starts non-empty so that the check can see that a failed read clears the string.
  String S = u"x";
  EXPECT_FALSE(I.GetExtraStrProperty(qxspHint, S));
  EXPECT_TRUE(S.empty());
  EXPECT_TRUE(I.SetExtraStrProperty(qxspAltText, u"alt"));
  EXPECT_TRUE(I.GetExtraStrProperty(qxspAltText, S));
  EXPECT_EQ(S, u"alt");
  EXPECT_TRUE(I.GetBoolValue(8));
  EXPECT_TRUE(I.GetBoolValue(21));
  TQXStyle Style;
  EXPECT_FALSE(I.GetBoolValueEx(1, Style));
  EXPECT_TRUE(I.GetBoolValueEx(2, Style));
  EXPECT_FALSE(I.GetBoolValueEx(3, Style));
}

TEST(ShapeItem, StoredKindsOutsideTheirEnumerationsDrawNothing) {
  TQXShapeItemInfo I;
  I.LineColor = 0;
  // 300 is 256 + 44 and is cut to one byte instead of being refused, so an item with an unknown
  // kind still loads and keeps that kind, but draws nothing.
  ASSERT_TRUE(I.ReadQXFProperty(u"shape", TQXFValue(std::int64_t(300))));       // low byte 44
  ASSERT_TRUE(I.ReadQXFProperty(u"gradienttype", TQXFValue(std::int64_t(7))));  // no such gradient
  EXPECT_EQ(int(I.GetShapeProperties().GetShape()), 44);
  TQXStyle Style;
  const auto B = I.GetBitmap(Style, W, false, 96, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(CountPixels(*B, W), 48 * 48);
  // A number that does not fit 32 bits is an error, not something to cut down like the kind above.
  EXPECT_THROW(I.ReadQXFProperty(u"linewidth", TQXFValue(std::int64_t(1) << 40)), EQuillonError);
}

TEST(ShapeItem, AssignAndUnits) {
  TQXShapeItemInfo A;
  A.Color = Red;
  A.Width = 96;
  A.Padding = 3;
  A.GetShapeProperties().SetShape(qxrshStar);
  A.SetTag(u"tag");
  TQXShapeItemInfo B;
  B.Assign(&A);
  EXPECT_EQ(B.Color, Red);
  EXPECT_EQ(B.Width, 96);
  EXPECT_EQ(B.Padding, 3);
  EXPECT_EQ(B.GetShapeProperties().GetShape(), qxrshStar);
  EXPECT_EQ(B.GetTag(), u"tag");
  // Clone returns the base type; the cast and the star show that the copy is a full shape item.
  auto Copy = A.Clone();
  EXPECT_EQ(static_cast<TQXShapeItemInfo&>(*Copy).GetShapeProperties().GetShape(), qxrshStar);
  // From another class only the common attributes come.
  TQXTextItemInfo Text(0, u"x");
  Text.SetTag(u"other");
  B.Assign(&Text);
  EXPECT_EQ(B.GetTag(), u"other");
  // Still red from the first Assign: a source of another class must not reset the shape's own
  // properties.
  EXPECT_EQ(B.Color, Red);

  TQXStyle Style;
  // At 96 pixels per inch one pixel is 1440 / 96 = 15 twips, so width 96 becomes 1440, height 48
  // becomes 720, line width 1 becomes 15 and padding 3 becomes 45.
  B.ConvertToDifferentUnits(Style, qxstuPixels, qxstuTwips, true);
  EXPECT_EQ(B.Width, 1440);
  EXPECT_EQ(B.Height, 720);
  EXPECT_EQ(B.LineWidth, 15);
  EXPECT_EQ(B.Padding, 45);
}

// --- sizing and painting ---------------------------------------------------------------------

TEST(ShapeItem, SizeAtTwiceTheResolution) {
  TQXShapeItemInfo I;
  I.Padding = 2;
  I.GetShapeProperties().SetShape(qxrshSquare);
  I.LineColor = 0;
  TQXStyle Style;
  EXPECT_EQ(I.GetImageWidth(Style, 192), 96);
  // At 192 per inch the 48 pixels become 96 and the padding of 2 becomes 4 on each side: 96 + 2 *
  // 4 = 104.
  EXPECT_FLOAT_EQ(I.GetWidth(Style, 192, 1), 104);
  EXPECT_FLOAT_EQ(I.GetHeight(Style, 192, 1), 104);
  // Painted over colour 0, so the padding reads as 0 and the square must fill exactly columns 4 to
  // 99.
  const auto B = I.GetBitmap(Style, 0, true, 192, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 104);
  EXPECT_EQ(CountPixels(*B, Fill), 96 * 96);
  EXPECT_EQ(B->GetPixel(3, 50), 0u);
  EXPECT_EQ(B->GetPixel(4, 50), Fill);
  EXPECT_EQ(B->GetPixel(99, 50), Fill);
  EXPECT_EQ(B->GetPixel(100, 50), 0u);
  // The device has different resolutions across and down: 48 * 600 / 96 = 300 wide, but 48 * 300 /
  // 96 = 150 high.
  const TQXScreenAndDevice SaD{96, 96, 600, 300};
  EXPECT_EQ(I.GetImageWidthEx(Style, &SaD, 96), 300);
  EXPECT_EQ(I.GetImageHeightEx(Style, &SaD, 96), 150);
}

TEST(ShapeItem, EqualSidesDrawsInACentredSquare) {
  TQXShapeItemInfo I;
  I.Width = 100;
  I.Height = 50;
  I.GetShapeProperties().SetShape(qxrshSquare);
  I.LineColor = 0;
  TQXStyle Style;
  const auto B = I.GetBitmap(Style, W, false, 96, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 100);
  EXPECT_EQ(CountPixels(*B, Fill), 50 * 50);
  EXPECT_EQ(B->GetPixel(24, 25), W);
  EXPECT_EQ(B->GetPixel(25, 25), Fill);
  EXPECT_EQ(B->GetPixel(75, 25), W);

  // Printed on a device of 600 x 300 pixels per inch the square is physically square: twice as
  // many pixels wide as high.
  TCustomQXData Data(&Style);
  const TQXScreenAndDevice SaD{96, 96, 600, 300};
  // The item's 100 x 50 becomes 100 * 600 / 96 = 625 by 50 * 300 / 96 = 156.25 device pixels.
  const float PW = I.GetWidthEx(Style, &SaD, 96, 1), PH = I.GetHeightEx(Style, &SaD, 96, 1);
  EXPECT_FLOAT_EQ(PW, 625);
  EXPECT_FLOAT_EQ(PH, 156.25f);
  TBitmap Page(640, 160);
  Page.Clear(W);
  {
    TQXCanvasScope Scope(Style.GetGraphicInterface(), &Page.GetCanvas(), true);
    TQXDrawItem D;
    D.Rect = TRectF(0, 0, PW, PH);
    I.Print(Scope.Get(), 0, 0, PW, true, false, false, &SaD, nullptr, qxcmColor, Data, D, 0, false);
  }
  // The full height of 156.25 rows needs 312.5 columns at twice the density, and the half is
  // rounded to the even 312.
  EXPECT_EQ(CountPixels(Page, Fill, 0, 78, 640, 79), 312);  // one row: Round(600 * 156.25 / 300)
  EXPECT_EQ(Page.GetPixel(312, 2), Fill);
  // Centring leaves about (625 - 312) / 2 = 156 columns free on the left, so column 150 is still
  // page white.
  EXPECT_EQ(Page.GetPixel(150, 78), W);
}

TEST(ShapeItem, SelectedItemShowsTheSelectionColour) {
  TQXStyle Style;
  // 100000 is full opacity; a lower value would mix the selection colour with what lies beneath
  // and the exact comparison would fail.
  Style.SelOpacity = 100000;
  TCustomQXData Data(&Style);
  TQXShapeItemInfo I;
  I.Padding = 4;
  I.BackgroundColor = Red;
  for (bool Selected : {false, true}) {
    TBitmap B(60, 60);
    B.Clear(W);
    {
      TQXCanvasScope Scope(Style.GetGraphicInterface(), &B.GetCanvas(), true);
      TQXItemDrawStates State;
      if (Selected) State.Include(qxidsSelected);
      TQXDrawItem D;
      D.Rect = TRectF(0, 0, I.GetWidth(Style, 96, 1), I.GetHeight(Style, 96, 1));
      I.Paint(0, 0, Scope.Get(), State, D, Data, false, false);
    }
    // (1, 1) lies in the padding, where the selection replaces the background; the shape itself
    // keeps its fill either way.
    EXPECT_EQ(B.GetPixel(1, 1), Selected ? Style.GetSelectionColor(false, true) : Red);
    EXPECT_EQ(B.GetPixel(28, 28), Fill);
  }
}

TEST(ShapeItem, OutlineAndGradientRules) {
  TQXStyle Style;
  TQXShapeItemInfo I;
  I.GetShapeProperties().SetShape(qxrshSquare);
  I.Color = Red;
  I.LineColor = 0;
  // Unlike in the control, line colour 0 does not drop the outline here once the fill colour is
  // used for it; only the line width of 0 set further down does.
  I.LineUsesFillColor = true;
  I.LineWidth = 3;
  auto B = I.GetBitmap(Style, W, false, 96, nullptr);
  EXPECT_EQ(B->GetPixel(0, 20), QX_ChangeColorLuminance(Red, 0.5));  // the darker red
  I.LineWidth = 0;
  B = I.GetBitmap(Style, W, false, 96, nullptr);
  EXPECT_EQ(B->GetPixel(0, 20), Red);  // no outline

  // A vertical gradient from white to red, except in grey scale (a plain grey brush).
  I.GradientType = qxgtVertical;
  B = I.GetBitmap(Style, W, false, 96, nullptr);
  // White has green 255 and red has 0, so the green channel alone shows how far the gradient has
  // run between the top and the bottom.
  EXPECT_GT(GreenOf(B->GetPixel(20, 2)), 200u);
  EXPECT_LT(GreenOf(B->GetPixel(20, 46)), 20u);
  TBitmap Gray(48, 48);
  Gray.Clear(W);
  {
    TQXCanvasScope Scope(Style.GetGraphicInterface(), &Gray.GetCanvas(), false);
    I.PaintAt(Scope.Get(), TRectF(0, 0, 48, 48), qxcmGrayScale, false, Style, 96, nullptr, false);
  }
  // The same grey at both ends proves that the gradient was dropped and not merely converted to
  // grey.
  EXPECT_EQ(Gray.GetPixel(20, 2), QXGrayScaleColor(Red));
  EXPECT_EQ(Gray.GetPixel(20, 46), QXGrayScaleColor(Red));
}

TEST(ShapeItem, PicturesAreClampedOrLeftOut) {
  TQXStyle Style;
  TQXShapeItemInfo I;
  // An oversized picture is refused with a null result and not scaled down, so callers of
  // GetBitmap must be ready for null.
  I.Width = 1000000000;
  EXPECT_EQ(I.GetBitmap(Style, W, false, 96, nullptr), nullptr);
  I.Width = 20;
  // One pixel over the limit in height is enough, even though the width of 20 is harmless.
  I.Height = QXMaxShapeBitmapSide + 1;
  EXPECT_EQ(I.GetBitmap(Style, W, false, 96, nullptr), nullptr);
  // Zero and negative sizes are raised to 1 instead, so a picture still comes back.
  I.Width = 0;
  I.Height = -20;
  const auto B = I.GetBitmap(Style, W, false, 96, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 1);
  EXPECT_EQ(B->GetHeight(), 1);
}

// --- exports ---------------------------------------------------------------------------------

TEST(ShapeItem, RtfGroupWithBorder) {
  TQXStyle Style;
  Style.SetUnits(qxstuTwips);
  TCustomQXData Data(&Style);
  TQXShapeItemInfo I;
  I.Width = I.Height = 480;
  I.BorderWidth = 20;
  I.BorderColor = Red;
  TQXRTFTables Tables;
  // The tables must be filled before SaveRTF, which refers to the border colour by its index
  // there, the 1 in brdrcf1.
  I.FillRTFTables(&Tables, nullptr, Data);
  ASSERT_EQ(Tables.GetColorIndex(Red), 1);
  TQXRTFSavingData Saving(Tables, 0, 0);
  TMemoryStream M;
  ASSERT_TRUE(I.SaveRTF(M, Data, 0, 0, Saving, qxrdtMain, false));
  const std::string Rtf = StreamText(M);
  // rfind with start 0 tests for a prefix. The border opens a group around the picture's own, so
  // the text has to end with a closing brace.
  EXPECT_EQ(Rtf.rfind("{\\chbrdr\\brdrs\\brdrw20\\brdrcf1{\\pict", 0), 0u) << Rtf.substr(0, 60);
  EXPECT_EQ(Rtf.back(), '}');
  I.Hidden = true;
  TMemoryStream H;
  I.SaveRTF(H, Data, 0, 0, Saving, qxrdtMain, false);
  // Hidden text adds one more group outside the others, hence two braces at the end.
  EXPECT_EQ(StreamText(H).rfind("{\\v{", 0), 0u);
  EXPECT_EQ(StreamText(H).substr(StreamText(H).size() - 2), "}}");
}

TEST(ShapeItem, DocxBorderSizes) {
  TQXStyle Style;
  Style.SetUnits(qxstuTwips);
  TCustomQXData Data(&Style);
  TQXDocXSavingData Saving;
  TQXShapeItemInfo I;
  EXPECT_EQ(I.GetAdditionalOOXMLRunProperties(Data, 0, Saving), "");
  I.BorderColor = 0xFF00FF00;
  // The size is written in eighths of a point and a point is 20 twips: 20 twips give 8, and 15
  // twips, or 0.75 point, give 6.
  for (auto [Twips, Sz] : {std::pair{20, 8}, {15, 6}}) {
    I.BorderWidth = Twips;
    EXPECT_EQ(I.GetAdditionalOOXMLRunProperties(Data, 0, Saving),
              "<w:bdr w:val=\"single\" w:sz=\"" + std::to_string(Sz) + "\" w:space=\"0\" w:color=\"00FF00\"/>");
  }
}

// An item whose export id is text that is no positive integer.
class TOddIdShapeItem : public TQXShapeItemInfo {
 public:
  // Handed out unchecked as the export id, so the writer itself has to cope with unusable text.
  String Id;
  TQXObjectExportProperties GetObjectPropertiesForSaving(const TCustomQXData&, TQXSaveFormat, int) const override {
    return {Id, u"descr"};
  }
};

TEST(ShapeItem, DocxDrawingIdsStayUnique) {
  TQXStyle Style;
  TCustomQXData Data(&Style);
  // One saving object serves the whole loop, because the drawing ids and picture numbers must
  // continue from item to item.
  TQXDocXSavingData Saving;
  std::vector<std::string> Xml;
  for (const char16_t* Id : {u"", u"abc", u"-4", u"0", u"1", u"40"}) {
    TOddIdShapeItem I;
    I.Id = Id;
    TMemoryStream M;
    ASSERT_TRUE(I.SaveOOXML(M, Data, 0, Saving, false));
    Xml.push_back(StreamText(M));
  }
  // Invalid ids keep the counter (1, 2, 3, 4); "1" would repeat an id but is a valid one the
  // item asked for; "40" moves the counter on.
  EXPECT_EQ(Saving.DrawingIdCounter, 40);
  // Pictures are counted apart from drawing ids: six items give 6, and that number names the file
  // and the relation checked below.
  EXPECT_EQ(Saving.PictureCounter, 6);
  EXPECT_NE(Xml[0].find("id=\"1\""), std::string::npos);
  EXPECT_NE(Xml[3].find("id=\"4\""), std::string::npos);
  ASSERT_EQ(Saving.GetFiles().size(), 6u);
  EXPECT_EQ(Saving.GetCurCatalog().GetImages()[5], u"img6.png");
  EXPECT_NE(Xml[5].find("prId6"), std::string::npos);
}

TEST(ShapeItem, HtmlShowsThePicture) {
  TCustomQuillon Editor;
  auto Item = std::make_unique<TQXShapeItemInfo>();
  // Unescaped, the angle brackets would become markup in the page.
  Item->Alt = u"a <shape>";
  Editor.GetData().AddItem(std::move(Item));
  TMemoryStream M;
  SaveHTML(Editor.GetData(), M, {});
  const std::string Html = StreamText(M);
  EXPECT_NE(Html.find("<img"), std::string::npos);
  EXPECT_NE(Html.find("data:image/png;base64,"), std::string::npos);
  EXPECT_NE(Html.find("alt=\"a &lt;shape&gt;\""), std::string::npos);
}


TEST(ShapeItem, PaintsInTheColourModeOfItsDocument) {
  TQXStyle Style;
  TCustomQXData Data(&Style);
  TQXShapeItemInfo I;
  I.Padding = 4;
  for (int Mode : {int(qxcmColor), int(qxcmGrayScale)}) {
    // The colour mode is set on the document, and Paint has to pick it up from there, since no
    // argument of the call carries it.
    Data.GetRootProperties().ColorMode = static_cast<std::uint8_t>(Mode);
    TBitmap B(60, 60);
    B.Clear(W);
    {
      TQXCanvasScope Scope(Style.GetGraphicInterface(), &B.GetCanvas(), true);
      TQXDrawItem D;
      D.Rect = TRectF(0, 0, I.GetWidth(Style, 96, 1), I.GetHeight(Style, 96, 1));
      I.Paint(0, 0, Scope.Get(), TQXItemDrawStates(), D, Data, false, false);
    }
    // The centre of the shape: padding 4 plus half of 48. Fill has three different channels, so
    // the grey checks cannot pass without a conversion.
    const TAlphaColor C = B.GetPixel(28, 28);
    if (Mode == qxcmColor) {
      EXPECT_EQ(C, Fill);
    } else {
      EXPECT_EQ((C >> 16) & 0xFF, C & 0xFF);  // grey: red and blue alike
      EXPECT_EQ((C >> 8) & 0xFF, C & 0xFF);
    }
  }
}

}  // namespace
}  // namespace qx
