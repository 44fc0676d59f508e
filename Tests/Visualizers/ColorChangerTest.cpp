// The visualizer base item and the colour changer: Ids, the value range widened by
// ProcessValue, numbers of values, the colour scale, and storage of the colours.
#include <gtest/gtest.h>

#include "Rtl/PropertyStreaming.h"
#include "Generator/fmxQXReportTable.h"
#include "Graphics/Canvas.h"
#include "Quillon/QXGraphicInterface.h"
#include "Visualizers/fmxQXReportColorChanger.h"

using namespace qx;

namespace {

struct Changers {
  TQXReportColorChangers List{nullptr};
  TQXReportColorChangerItem* Add(Variant Min = 0, Variant Max = 100) {
    TQXReportColorChangerItem* C = List.Add();
    C->MinValue = Min;
    C->MaxValue = Max;
    return C;
  }
};

TAlphaColor ColorOf(const TQXReportColorChangerItem& C, const Variant& V) {
  TAlphaColor Color = 1;
  TQXOpacity Op = -1;
  EXPECT_TRUE(C.GetColor(V, Color, Op));
  return Color;
}

}  // namespace

TEST(VisualizerIds, FindByIdAndCopiesWithAndWithoutIds) {
  Changers S;
  S.Add();
  S.Add();
  EXPECT_EQ(S.List.FindById(-1), -1);
  EXPECT_EQ(S.List.FindById(0), -1);  // gives both items their Ids
  const int Id1 = S.List.GetItem(1)->GetId();
  EXPECT_GT(Id1, 0);
  EXPECT_EQ(S.List.GetItem(1)->GetId(), Id1);
  EXPECT_NE(S.List.GetItem(0)->GetId(), Id1);
  EXPECT_EQ(S.List.FindById(Id1), 1);

  TQXReportColorChangers Copy(nullptr);
  Copy.Assign(&S.List);
  EXPECT_EQ(Copy.FindById(Id1), -1);
  Copy.AssignWithId(S.List);
  EXPECT_EQ(Copy.FindById(Id1), 1);
  EXPECT_EQ(Copy.GetItem(1)->MaxValue.ToInt32(), 100);
}

TEST(VisualizerRange, ProcessValueWidensOnlyWhereAllowed) {
  Changers S;
  TQXReportColorChangerItem* C = S.Add(Variant::Null(), Variant::Null());
  for (Variant V : {Variant(5), Variant(2), Variant(9), Variant::Null(), Variant()}) C->ProcessValue(V);
  EXPECT_EQ(C->MinValue.ToInt32(), 2);
  EXPECT_EQ(C->MaxValue.ToInt32(), 9);
  // Text that is no number cannot be ordered against numeric bounds: skipped, not raised.
  EXPECT_NO_THROW(C->ProcessValue(u"abc"));
  EXPECT_NO_THROW(C->ProcessValue(u""));
  EXPECT_EQ(C->MinValue.ToInt32(), 2);
  EXPECT_EQ(C->MaxValue.ToInt32(), 9);
  // A text of digits compares as its number.
  C->ProcessValue(u"12");
  EXPECT_EQ(C->MaxValue.ToString(), u"12");

  C->AutoMinValue = C->AutoMaxValue = false;
  C->ProcessValue(-100);
  C->ProcessValue(1000);
  EXPECT_EQ(C->MinValue.ToInt32(), 2);
}

TEST(VisualizerRange, GetFloatReadsEveryKindWithoutRaising) {
  struct Case { Variant V; long double Expected; };
  const Case cases[] = {
      {Variant(u"12.5"), 12.5L}, {Variant(u"abc"), 0}, {Variant(true), 1}, {Variant(false), 0},
      {Variant(), 0}, {Variant::Null(), 0}, {Variant(u"99999999999"), 99999999999.0L},
      {Variant(std::int64_t{1} << 40), static_cast<long double>(std::int64_t{1} << 40)}, {Variant(-2.25), -2.25L},
  };
  for (const Case& c : cases) EXPECT_EQ(TQXReportCustomValueVisualizerBase::GetFloat(c.V), c.Expected);
}

TEST(ColorChangerScale, DefaultThreeStopScale) {
  Changers S;
  TQXReportColorChangerItem* C = S.Add();
  struct Case { Variant V; TAlphaColor Expected; };
  const Case cases[] = {
      {0, 0xFF63BE7B}, {50, 0xFFFFEB84}, {100, 0xFFF8696B}, {-20, 0xFF63BE7B}, {250, 0xFFF8696B},
      // halfway between begin and middle, halves to even: (0x63+0xFF)/2 = 177, (0xBE+0xEB)/2 = 212.5 -> 212,
      // (0x7B+0x84)/2 = 127.5 -> 128
      {25, 0xFFB1D480}, {u"25", 0xFFB1D480},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorOf(*C, c.V), c.Expected) << StringToUtf8(c.V.ToString());
  TAlphaColor Color = 0;
  TQXOpacity Op = 0;
  C->GetColor(75, Color, Op);
  EXPECT_EQ(Op, QXOpaque);
}

TEST(ColorChangerScale, StopsAndRanges) {
  Changers S;
  TQXReportColorChangerItem* C = S.Add();
  C->SetAlphaColorMiddle(0);  // straight from begin to end
  C->SetAlphaColorBegin(0xFF000000);
  C->SetAlphaColorEnd(0xFFC8C8C8);
  C->OpacityBegin = 0;
  EXPECT_EQ(ColorOf(*C, 50), 0xFF646464u);
  TAlphaColor Color = 0;
  TQXOpacity Op = 0;
  C->GetColor(50, Color, Op);
  EXPECT_EQ(Op, 50000);

  C->SetAlphaColorMiddle(0xFF0000FF);
  C->SetPercentMiddle(0);  // everything on the middle-to-end part
  EXPECT_EQ(ColorOf(*C, 0), 0xFF0000FFu);
  C->SetPercentMiddle(100);  // the maximum lands at t = 0.5 of middle-to-end
  EXPECT_EQ(ColorOf(*C, 100), 0xFF6464E4u);
  EXPECT_EQ(ColorOf(*C, 50), 0xFF000080u);

  C->SetPercentMiddle(150);
  EXPECT_EQ(C->GetPercentMiddle(), 100.0f);
  C->SetPercentMiddle(-3);
  EXPECT_EQ(C->GetPercentMiddle(), 0.0f);

  // An empty range gives the begin colour as stored, alpha included.
  C->SetAlphaColorBegin(0x80102030);
  C->MaxValue = 0;
  C->OpacityBegin = 700;
  EXPECT_TRUE(C->GetColor(42, Color, Op));
  EXPECT_EQ(Color, 0x80102030u);
  EXPECT_EQ(Op, 700);

  // A null value or bound: nothing.
  Color = 7;
  EXPECT_FALSE(C->GetColor(Variant::Null(), Color, Op));
  C->MaxValue = Variant::Null();
  EXPECT_FALSE(C->GetColor(1, Color, Op));
  EXPECT_EQ(Color, 7u);
  // A reversed range is a reversed scale.
  C->SetAlphaColorBegin(0xFF000000);
  C->SetAlphaColorMiddle(0);
  C->MinValue = 100;
  C->MaxValue = 0;
  EXPECT_EQ(ColorOf(*C, 100), 0xFF000000u);
}

TEST(ColorChangerStorage, OnlyChangedColoursAreWrittenAndReadBack) {
  TQXReportTableItemInfo T(1, 1);
  TQXReportColorChangerItem* C = T.GetBackgroundColorChangers()->Add();
  const String Plain = PropertiesToText(T);
  EXPECT_NE(Plain.find(u"IDProp"), String::npos);
  EXPECT_EQ(Plain.find(u"ColorBegin"), String::npos);
  EXPECT_EQ(Plain.find(u"Opacity"), String::npos);

  C->SetAlphaColorBegin(0x80FF0000);
  C->SetAlphaColorMiddle(0);
  C->SetPercentMiddle(20);
  C->OpacityEnd = 1234;
  C->AutoMinValue = false;
  C->Name = u"heat";
  const String Text = PropertiesToText(T);
  EXPECT_NE(Text.find(u"ColorBeginOpacity"), String::npos);
  EXPECT_EQ(Text.find(u"ColorEnd "), String::npos);

  TQXReportTableItemInfo Back(1, 1);
  TextToProperties(Text, Back);
  ASSERT_EQ(Back.GetBackgroundColorChangers()->Count(), 1);
  TQXReportColorChangerItem* B = Back.GetBackgroundColorChangers()->GetItem(0);
  EXPECT_EQ(B->GetAlphaColorBegin(), 0x80FF0000u);
  EXPECT_EQ(B->GetAlphaColorMiddle(), 0u);  // "no colour" survives
  EXPECT_EQ(B->GetAlphaColorEnd(), TQXReportColorChangerItem::DefaultColorEnd);
  EXPECT_EQ(B->GetPercentMiddle(), 20.0f);
  EXPECT_EQ(B->OpacityEnd, 1234);
  EXPECT_FALSE(B->AutoMinValue);
  EXPECT_TRUE(B->MinValue.IsNull());
  EXPECT_EQ(B->Name, u"heat");
  EXPECT_EQ(B->GetId(), C->GetId());
}

TEST(ColorChangerScale, DrawGradientPaintsTheScaleAndCopesWithNarrowRectangles) {
  Changers S;
  TQXReportColorChangerItem* C = S.Add();
  C->OpacityEnd = 0;  // the end blends into the background entirely
  TQXGraphicInterface GI;
  TBitmap B(101, 4);
  B.Clear(TAlphaColors::White);
  {
    TCanvas Canvas(B);
    C->DrawGradient(Canvas, TRectF(0, 0, 101, 4), 0xFF000000, GI);
  }
  EXPECT_EQ(B.GetPixel(0, 2), TQXReportColorChangerItem::DefaultColorBegin);
  EXPECT_EQ(B.GetPixel(100, 2), 0xFF000000u);
  EXPECT_EQ(B.GetPixel(50, 2), 0xFFFFEB84u);
  EXPECT_EQ(GreenOf(B.GetPixel(75, 2)), 85);  // halfway to the end: green 170 at half opacity over black
  for (float W : {1.0f, 0.5f, 0.0f}) {
    TBitmap N(4, 4);
    N.Clear(TAlphaColors::White);
    TCanvas Canvas(N);
    EXPECT_NO_THROW(C->DrawGradient(Canvas, TRectF(1, 0, 1 + W, 4), 0xFFFFFFFF, GI));
  }
}
