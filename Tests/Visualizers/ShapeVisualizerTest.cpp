// The coloured-shape and shape-repeater visualizers: thresholds, the filled share of the grid,
// the filling order, guards against unusable items and huge grids, storage, and the order in
// which the visualizer classes are registered.
#include <gtest/gtest.h>

#include <algorithm>

#include "Generator/fmxQXReportTable.h"
#include "Rtl/ClassRegistry.h"
#include "Rtl/PropertyStreaming.h"
#include "VisualizerTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {
TQXConditionalShapePropertiesItem* AddItem(TQXReportColoredShapeVisualizer& V, Variant Value, TAlphaColor Color,
                                           double Delta = 0) {
  TQXConditionalShapePropertiesItem* I = V.GetConditionalShapeProperties()->Add();
  I->Value = Value;
  I->AlphaColor = Color;
  I->DeltaAngle = Delta;
  return I;
}
}  // namespace

TEST(ColoredShapeVisualizer, TheHighestReachedThresholdApplies) {
  TOwnVisualizer<TQXReportColoredShapeVisualizer> V(0, 200);
  TAlphaColor C = 0;
  double A = 0;
  V->FindConditionalShapeProperties(75, C, A);
  EXPECT_EQ(C, V->GetAlphaColor());  // no items
  AddItem(*V, 0, 0xFF000001);
  AddItem(*V, 50, 0xFF000002, 45);
  AddItem(*V, 80, 0xFF000003);
  // Thresholds no number can be set against never apply and raise nothing.
  AddItem(*V, u"abc", 0xFF0000EE);
  AddItem(*V, Variant(), 0xFF0000EE);
  AddItem(*V, Variant::Null(), 0xFF0000EE);
  V->GetShapeProperties()->SetStartAngle(10);
  V->FindConditionalShapeProperties(75, C, A);
  EXPECT_EQ(C, 0xFF000002u);
  EXPECT_EQ(A, 55);

  // Drawn: 150 of 0..200 is 75 %, so the item at 50 colours the shape (flat, no outline).
  V->Gradient = false;
  V->SetLineAlphaColor(0);
  V->GetShapeProperties()->SetShape(qxrshSquare);
  TDrawn D = DrawVisualizer(*V, 40, 40, 150);
  EXPECT_EQ(D.At(20, 20), 0xFF000002u);
  V->AbsoluteValues = true;  // 150 itself reaches 80
  D = DrawVisualizer(*V, 40, 40, 150);
  EXPECT_EQ(D.At(20, 20), 0xFF000003u);
  V->AbsoluteValues = false;
  D = DrawVisualizer(*V, 40, 40, -5);  // clamped to 0: the item at 0
  EXPECT_EQ(D.At(20, 20), 0xFF000001u);
}

TEST(ColoredShapeVisualizer, DesignModeScaleAndContentSize) {
  TOwnVisualizer<TQXReportColoredShapeVisualizer> V;
  V->GetShapeProperties()->SetShape(qxrshSquare);
  AddItem(*V, 0, 0xFF000001);
  // Design: an outline in Color (gradient and LineUsesFillColor on), no fill, no items.
  const TDrawn D = DrawVisualizer(*V, 40, 40, Variant(), qxrdmDesign);
  EXPECT_EQ(D.At(0, 20), V->GetAlphaColor());
  EXPECT_TRUE(D.White(20, 20));
  V->LineUsesFillColor = false;
  V->SetLineAlphaColor(0);
  EXPECT_EQ(DrawVisualizer(*V, 40, 40, Variant(), qxrdmDesign).At(0, 20), 0xFFC0C0C0u);

  V->ShapeScaleX = -5;
  DrawVisualizer(*V, 40, 40, 50);
  EXPECT_EQ(V->ShapeScaleX, 1);

  TQXStyle Style;
  V->ShapeScaleX = 100;
  V->MaxSize = 10;
  V->HMargin = V->VMargin = 2;
  EXPECT_EQ(V->GetContentSize(TSizeF(100, 100), Style, 96), TSizeF(14, 14));
}

TEST(ColoredShapeVisualizer, ItemsSortFindAndStore) {
  TQXReportTableItemInfo T(1, 1);
  auto* V = T.GetBackgroundVisualizers()->Add<TQXReportColoredShapeVisualizer>();
  TQXConditionalShapePropertiesCollection& Items = *V->GetConditionalShapeProperties();
  EXPECT_EQ(Items.FindByValue(5), -1);
  AddItem(*V, 30, 0xFFFFFFFF, 1e-9);
  AddItem(*V, u"x", 0x80FF0000, 1e-7);
  AddItem(*V, 10, 0, 0);
  AddItem(*V, 30, 0xFF00FF00);
  EXPECT_EQ(Items.FindByValue(30), 0);
  EXPECT_EQ(Items.FindByValue(u"x"), -1);
  Items.Sort();
  EXPECT_EQ(Items.GetItem(0)->Value.ToString(), u"x");  // no number: first
  EXPECT_EQ(Items.GetItem(1)->Value.ToInt32(), 10);
  EXPECT_EQ(Items.GetItem(2)->Value.ToInt32(), 30);

  V->GetShapeProperties()->SetShape(qxrshStar);
  V->GetShapeProperties()->SetPointCount(7);
  V->Gradient = false;
  V->ShapeScaleX = 150;
  const String Text = PropertiesToText(T);
  EXPECT_EQ(std::count(Text.begin(), Text.end(), u'\n') > 0, true);
  TQXReportTableItemInfo Back(1, 1);
  TextToProperties(Text, Back);
  auto* B = dynamic_cast<TQXReportColoredShapeVisualizer*>(Back.GetBackgroundVisualizers()->GetItem(0));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetShapeProperties()->GetShape(), qxrshStar);
  EXPECT_EQ(B->GetShapeProperties()->GetPointCount(), 7);
  EXPECT_FALSE(B->Gradient);
  EXPECT_EQ(B->ShapeScaleX, 150);
  TQXConditionalShapePropertiesCollection& BI = *B->GetConditionalShapeProperties();
  ASSERT_EQ(BI.Count(), 4);
  EXPECT_EQ(BI.GetItem(0)->AlphaColor, 0x80FF0000u);
  EXPECT_EQ(BI.GetItem(0)->DeltaAngle, 1e-7);
  EXPECT_EQ(BI.GetItem(1)->AlphaColor, 0u);
  EXPECT_EQ(BI.GetItem(2)->DeltaAngle, 0);  // 1e-9 is not stored
  EXPECT_EQ(BI.GetItem(3)->AlphaColor, 0xFF00FF00u);
}

// --- shape repeater ---------------------------------------------------------------------------

namespace {
// The colour in the middle of each of the repeater's default five shapes in a 100 x 20 cell.
std::vector<TAlphaColor> Shapes(const TDrawn& D, int Count = 5, int Width = 100, int Y = 10) {
  std::vector<TAlphaColor> Res;
  for (int i = 0; i < Count; ++i) Res.push_back(D.At(Width * (2 * i + 1) / (2 * Count), Y));
  return Res;
}
}  // namespace

TEST(ShapeRepeaterVisualizer, TheValueFillsAShareOfTheShapes) {
  TOwnVisualizer<TQXReportShapeRepeaterVisualizer> V;
  V->Gradient = false;
  V->GetShapeProperties()->SetShape(qxrshSquare);
  const TAlphaColor F = V->GetAlphaColor();
  // Empty shapes: silver ($C0) at half opacity over white, about $DF.
  struct Case { Variant Value; int Filled; };
  const Case cases[] = {{50, 2}, {0, 0}, {100, 5}, {70, 4}};
  for (const Case& c : cases) {
    const std::vector<TAlphaColor> S = Shapes(DrawVisualizer(*V, 100, 20, c.Value));
    int Filled = 0;
    for (TAlphaColor Col : S) Filled += Col == F;
    EXPECT_EQ(Filled, c.Filled) << c.Value.ToInt32();
    for (int i = c.Filled; i < 5; ++i) EXPECT_NEAR(RedOf(S[static_cast<std::size_t>(i)]), 0xDF, 2) << i;
  }
  // Empty colours 0: only the filled shapes are drawn.
  V->AlphaColorEmpty = 0;
  V->LineAlphaColorEmpty = 0;
  const std::vector<TAlphaColor> S = Shapes(DrawVisualizer(*V, 100, 20, 50));
  EXPECT_EQ(S[2], TAlphaColors::White);
  EXPECT_EQ(S[4], TAlphaColors::White);
}

TEST(ShapeRepeaterVisualizer, FillingOrderAndDesignMode) {
  TOwnVisualizer<TQXReportShapeRepeaterVisualizer> V;
  V->RowCount = 3;
  V->ColCount = 2;
  V->Direction = qxrbdUp;
  long long R = 0, C = 0;
  V->GetShapeRowCol(0, R, C);
  EXPECT_EQ(std::make_pair(R, C), std::make_pair(2LL, 1LL));
  V->GetShapeRowCol(1, R, C);
  EXPECT_EQ(std::make_pair(R, C), std::make_pair(1LL, 1LL));
  V->GetShapeRowCol(3, R, C);
  EXPECT_EQ(std::make_pair(R, C), std::make_pair(2LL, 0LL));
  V->Direction = qxrbdLeft;
  V->GetShapeRowCol(0, R, C);
  EXPECT_EQ(std::make_pair(R, C), std::make_pair(2LL, 1LL));
  V->GetShapeRowCol(1, R, C);
  EXPECT_EQ(std::make_pair(R, C), std::make_pair(2LL, 0LL));

  // Design: outlines only, the first N div 2 in the filled look, the rest in the empty look.
  TOwnVisualizer<TQXReportShapeRepeaterVisualizer> W;
  W->GetShapeProperties()->SetShape(qxrshSquare);
  const TDrawn D = DrawVisualizer(*W, 100, 20, Variant(), qxrdmDesign);
  EXPECT_TRUE(D.White(10, 10));
  // 18-pixel squares one pixel apart from x = 3 (the grid of 96 centred, padding 1).
  EXPECT_EQ(D.At(3, 10), W->GetAlphaColor());
  EXPECT_EQ(D.At(79, 10), W->AlphaColorEmpty);
}

TEST(ShapeRepeaterVisualizer, HugeOrZeroGridsDrawNothing) {
  TOwnVisualizer<TQXReportShapeRepeaterVisualizer> V;
  V->RowCount = 0;
  EXPECT_EQ(CountPixels(DrawVisualizer(*V, 100, 20, 50, qxrdmIcon).Bitmap, TAlphaColors::White), 2000);
  TQXStyle Style;
  EXPECT_EQ(V->GetContentSize(TSizeF(100, 20), Style, 96), TSizeF(0, 0));
  V->RowCount = 1;
  EXPECT_EQ(V->GetContentSize(TSizeF(100, 20), Style, 96).Width, 100);
  EXPECT_FLOAT_EQ(V->GetContentSize(TSizeF(100, 20), Style, 96).Height, 19.2f);
  // A grid of 2^31 shapes, or one whose shapes cannot get a pixel each: nothing, at once.
  V->RowCount = 65536;
  V->ColCount = 32768;
  EXPECT_EQ(CountPixels(DrawVisualizer(*V, 100, 20, 50).Bitmap, TAlphaColors::White), 2000);
  V->RowCount = 1;
  V->ColCount = 200;
  EXPECT_EQ(CountPixels(DrawVisualizer(*V, 100, 20, 50).Bitmap, TAlphaColors::White), 2000);
}

TEST(ShapeRepeaterVisualizer, BackgroundAndStorage) {
  TOwnVisualizer<TQXReportShapeRepeaterVisualizer> V;
  V->BackgroundAlphaColor = 0xFF000000;
  V->BackgroundOpacity = 50000;
  V->Padding = 3;
  const TDrawn D = DrawVisualizer(*V, 100, 20, 100);
  EXPECT_NEAR(RedOf(D.At(11, 10)), 127, 1);  // the grid of 80 centred; shapes start at 13
  EXPECT_TRUE(D.White(9, 10));

  TQXReportTableItemInfo T(1, 1);
  auto* R = T.GetBackgroundVisualizers()->Add<TQXReportShapeRepeaterVisualizer>();
  String Text = PropertiesToText(T);
  EXPECT_EQ(Text.find(u"Color"), String::npos);  // the yellow fill is the default
  R->BackgroundAlphaColor = 0x80FFFFFF;
  R->Direction = qxrbdDown;
  R->RowCount = 2;
  R->OpacityEmpty = 1;
  Text = PropertiesToText(T);
  EXPECT_NE(Text.find(u"BackgroundColorEmpty"), String::npos);
  EXPECT_NE(Text.find(u"BackgroundColorOpacity"), String::npos);
  TQXReportTableItemInfo Back(1, 1);
  TextToProperties(Text, Back);
  auto* B = dynamic_cast<TQXReportShapeRepeaterVisualizer*>(Back.GetBackgroundVisualizers()->GetItem(0));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->BackgroundAlphaColor, 0x80FFFFFFu);
  EXPECT_EQ(B->Direction, qxrbdDown);
  EXPECT_EQ(B->RowCount, 2);
  EXPECT_EQ(B->OpacityEmpty, 1);
  EXPECT_EQ(B->GetAlphaColor(), 0xFFF8CF39u);
}

TEST(VisualizerRegistration, SevenClassesInTheirOrder) {
  std::vector<String> Names;
  for (const TClassInfo* C : RegisteredClasses())
    if (C->InheritsFrom(ClassOf<TQXReportCustomValueVisualizer>())) Names.push_back(C->ClassName());
  EXPECT_EQ(Names, (std::vector<String>{u"TQXReportAreaSizeVisualizer", u"TQXReportBarVisualizer",
                                        u"TQXReportColoredShapeVisualizer", u"TQXReportShapeRepeaterVisualizer",
                                        u"TQXReportPieVisualizer", u"TQXReportGaugeVisualizer",
                                        u"TQXReportSignalStrengthVisualizer"}));
}
