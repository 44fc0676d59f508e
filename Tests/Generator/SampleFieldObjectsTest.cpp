// The sample field objects "num2words", "length", "uppercase", "star" and "imageinfo": the
// objects on their own and as type words of fields in a generated report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Expressions/fmxQXReportSampleFieldObjects.h"
#include "FieldsFixture.h"
#include "Graphics/Picture.h"
#include "Quillon/QXItems.h"
#include "Support/PictureSamples.h"

using namespace qx;
using namespace qx::test;

namespace {

// GetValue of Object on Value with Format; Stream takes in and gives out the data.
bool Apply(TQXReportCustomFieldObject& Object, Variant& Value, String Format = String(),
           std::unique_ptr<TStream>* Stream = nullptr, bool AllowBlobs = true) {
  std::unique_ptr<TStream> Own;
  std::unique_ptr<TStream>& S = Stream ? *Stream : Own;
  int StyleNo = 0;
  void* Data = nullptr;
  return Object.GetValue(u"", Format, Value, S, StyleNo, Data, AllowBlobs);
}

std::unique_ptr<TStream> StreamOf(const TBytes& Bytes) {
  auto S = std::make_unique<TMemoryStream>();
  if (!Bytes.empty()) S->WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  S->SetPosition(0);
  return S;
}

TQXImagePixels Decoded(TStream& S) {
  S.SetPosition(0);
  TQXGraphicFM G;
  G.LoadFromStream(S);
  TQXImagePixels Px;
  EXPECT_TRUE(G.Decode(Px));
  return Px;
}

}  // namespace

TEST(SampleFieldObjects, NumbersInEnglishWords) {
  const std::pair<std::int64_t, const char16_t*> Cases[] = {
      {0, u"zero"},
      {12, u"twelve"},
      {21, u"twenty one"},
      {40, u"forty"},
      {100, u"one hundred"},
      {105, u"one hundred and five"},
      {110, u"one hundred and ten"},
      {1000, u"one thousand"},
      {1001, u"one thousand and one"},
      {1234, u"one thousand, two hundred and thirty four"},
      {2000000, u"two million"},
      {1000000000000, u"one thousand billion"},
      {-5, u"minus five"},
      {-105, u"minus one hundred and five"},
      {std::numeric_limits<std::int64_t>::min(),
       u"minus nine billion, two hundred and twenty three million, three hundred and seventy two thousand and thirty "
       u"six billion, eight hundred and fifty four million, seven hundred and seventy five thousand, eight hundred and "
       u"eight"},
  };
  for (const auto& [N, Words] : Cases) EXPECT_EQ(NumberToEnglishWords(N), Words) << N;
}

TEST(SampleFieldObjects, Num2WordsOfFloatsAndTheirLimits) {
  TQXReportNumberToWordsFieldObject O;
  const std::pair<double, const char16_t*> Cases[] = {
      {2.5, u"two point fifty"},          {2.05, u"two point zero five"}, {-3.25, u"minus three point twenty five"},
      {7.0, u"seven"},                    {-0.5, u"minus zero point fifty"}, {3.999, u"four"},
      {-0.999, u"minus one"},             {0.125, u"zero point twelve"},
  };
  for (const auto& [X, Words] : Cases) {
    Variant V(X);
    ASSERT_TRUE(Apply(O, V)) << X;
    EXPECT_EQ(V.ToString(), Words) << X;
  }
  for (double Bad : {std::ldexp(1.0, 63), -std::ldexp(1.0, 64), std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    Variant V(Bad);
    EXPECT_FALSE(Apply(O, V)) << Bad;
  }
  Variant Text(u"12");
  EXPECT_FALSE(Apply(O, Text));
  EXPECT_EQ(O.GetFieldType(u"", qxrftText, true), qxrftUnknown);
  EXPECT_EQ(O.GetFieldType(u"", qxrftFloat, true), qxrftText);
}

TEST(SampleFieldObjects, ImageInfoNamesThePictureSize) {
  TQXReportImageInfoFieldObject O;
  const std::vector<std::uint32_t> Px(6 * 4, 0xFF336699);
  const std::pair<TBytes, const char16_t*> Cases[] = {
      {EncodePng(6, 4, Px), u"[Image 6\u00D74]"},
      {EncodeJpeg(6, 4, Px), u"[Image 6\u00D74]"},
      {TBytes{'h', 'e', 'l', 'l', 'o'}, u"[Not an image]"},
  };
  for (const auto& [Bytes, Text] : Cases) {
    std::unique_ptr<TStream> S = StreamOf(Bytes);
    Variant V;
    ASSERT_TRUE(Apply(O, V, u"", &S));
    EXPECT_EQ(V.ToString(), Text);
  }
  Variant V;
  EXPECT_FALSE(Apply(O, V));  // no data
}

TEST(SampleFieldObjects, StarDrawsItsPointsInItsColours) {
  TQXReportStarFieldObject O;
  {
    std::unique_ptr<TStream> S;
    Variant V(5);
    ASSERT_TRUE(Apply(O, V, u"size=16 color=red", &S));
    ASSERT_TRUE(S);
    const TQXImagePixels P = Decoded(*S);
    ASSERT_EQ(P.Width, 16);
    ASSERT_EQ(P.Height, 16);
    EXPECT_EQ(P.Pixels[8 * 16 + 8], 0xFFFF0000u);  // the middle is filled
    EXPECT_EQ(P.Pixels[0] >> 24, 0u);              // the corner is transparent
  }
  {
    // A gradient runs from a lighter colour at the top to the colour itself at the bottom.
    std::unique_ptr<TStream> S;
    Variant V(4);
    ASSERT_TRUE(Apply(O, V, u"size=64 color=#204080 gradient=1 middlepercent=90", &S));
    const TQXImagePixels P = Decoded(*S);
    const std::uint32_t Top = P.Pixels[14 * 64 + 32], Bottom = P.Pixels[50 * 64 + 32];
    EXPECT_EQ(Top >> 24, 0xFFu);
    EXPECT_GT(Top & 0xFF, Bottom & 0xFF);
  }
  {
    std::unique_ptr<TStream> S;
    Variant V(2);  // too few points: an empty picture of the default size
    ASSERT_TRUE(Apply(O, V, u"", &S));
    const TQXImagePixels P = Decoded(*S);
    ASSERT_EQ(P.Width, 32);
    for (std::uint32_t Px : P.Pixels) EXPECT_EQ(Px >> 24, 0u);
  }
  for (const char16_t* Bad : {u"middlepercent=100", u"size=0", u"size=5000", u"color=nocolour", u"size=x", u"oops"}) {
    std::unique_ptr<TStream> S;
    Variant V(5);
    EXPECT_FALSE(Apply(O, V, Bad, &S)) << StringToUtf8(Bad);
  }
  Variant V(7);
  EXPECT_TRUE(Apply(O, V, u"size=5000", nullptr, false));  // no pictures: the number stays
  EXPECT_EQ(V.OrdinalValue(), 7);
  EXPECT_EQ(O.GetFieldType(u"", qxrftInteger, false), qxrftInteger);
  EXPECT_EQ(O.GetFieldType(u"", qxrftInteger, true), qxrftPng);
}

TEST(SampleFieldObjects, TypeWordsInAGeneratedReport) {
  const std::vector<std::uint32_t> Px(3 * 2, 0xFF00FF00);
  TTestTable T({{u"Name", qxrftText}, {u"N", qxrftInteger}, {u"X", qxrftFloat}, {u"Pic", qxrftPng}},
               {{Variant(u"Stra\u00DFe \U0001F600"), Variant(1234), Variant(2.05), Variant()}});
  {
    FieldsRun run(T);
    EXPECT_EQ(run.Fill(u"{Name length} {Name uppercase} {N num2words} {X num2words}"),
              u"9 STRA\u00DFE \U0001F600 one thousand, two hundred and thirty four two point zero five");
    EXPECT_TRUE(run.reports.empty());
  }
  {
    FieldsRun run(T);
    run.LoadParagraph(u"{N star \"size=20\"}");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.reports, std::vector<TReport>{});
    int Pictures = 0;
    for (int i = 0; i < run.editor.GetData().ItemCount(); ++i)
      if (auto* G = dynamic_cast<TQXGraphicItemInfo*>(run.editor.GetData().GetItem(i))) {
        ++Pictures;
        ASSERT_NE(G->GetGraphic(), nullptr);
        EXPECT_EQ(G->GetGraphic()->GetWidth(), 20);
      }
    EXPECT_EQ(Pictures, 1);
  }
}
