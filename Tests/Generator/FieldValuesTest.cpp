// Field values: the conversion table (source kind x type word), number colours and the
// styles they make, and field objects.
#include <cmath>
#include <limits>

#include "FieldsFixture.h"

#include "Expressions/fmxQXReportFunctions.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportValueFormat.h"
#include "Graphics/Picture.h"
#include "Quillon/QXItems.h"
#include "Rtl/DateUtils.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"
#include "Support/PictureSamples.h"

using namespace qx;
using namespace qx::test;

namespace {

TTestTable Values() {
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
  return TTestTable(
      {{u"Name", qxrftText},     {u"Qty", qxrftInteger},   {u"Big", qxrftInteger},   {u"Price", qxrftFloat},
       {u"Half", qxrftFloat},    {u"Huge", qxrftFloat},    {u"Inf", qxrftFloat},     {u"Paid", qxrftBoolean},
       {u"When", qxrftDateTime}, {u"Day", qxrftDate},      {u"Mins", qxrftInteger},  {u"Whole", qxrftInteger},
       {u"Neg", qxrftInteger},   {u"Empty", qxrftText},    {u"Num", qxrftText},      {u"Memo", qxrftUnicodeMemo},
       {u"Pic", qxrftBlob},      {u"Small", qxrftFloat},   {u"Minus", qxrftFloat},   {u"BadInt", qxrftInteger},
       {u"Odd", qxrftUnknown}},
      {{u"abc", 3, std::int64_t(5000000000), 12.5, 2.5, 1e300, std::numeric_limits<double>::infinity(), true,
        Variant::FromDateTime(when), Variant::FromDateTime(EncodeDate(2024, 3, 5)), 90, 1440, -5, Variant::Null(),
        u"3.5", u"first\r\nsecond", Variant::Null(), 5e-9, -2e-8, u"x", u"?"}});
}

struct ValueCase {
  const char16_t* Field;  // the field text
  const char16_t* Expected;
  std::vector<TQXReportGeneratorError> Codes;
};

std::vector<TQXReportGeneratorError> Codes(const std::vector<TReport>& Reports) {
  std::vector<TQXReportGeneratorError> codes;
  for (const auto& r : Reports) codes.push_back(r.Code);
  return codes;
}

}  // namespace

TEST(FieldConversion, EachSourceKindByTypeWord) {
  const String when = DateTimeToStr(EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0));
  const ValueCase cases[] = {
      // text
      {u"Name", u"abc", {}},
      {u"Name int", u"abc", {qxrgeFieldInvalidValue}},
      {u"Name int \"000\"", u"abc", {qxrgeFieldInvalidValue}},  // the raw text, no mask
      {u"Name date", u"", {qxrgeInvalidTypeCast}},
      {u"Num float \"0.00\"", u"3.50", {}},
      {u"Name text \">LLL\"", u"ABC", {}},
      // integer
      {u"Qty", u"3", {}},
      {u"Qty float \"0.00\"", u"3.00", {}},
      {u"Qty bool", u"true", {}},
      {u"Qty int \"roman\"", u"iii", {}},
      {u"Qty date", u"3", {qxrgeInvalidTypeCast}},
      {u"Big", u"5000000000", {}},
      {u"Mins minutes", u"1:30:00 AM", {}},
      {u"Mins seconds", u"12:01:30 AM", {}},
      {u"Whole minutes", u"", {qxrgeFieldInvalidValue}},
      {u"Neg minutes", u"", {qxrgeFieldInvalidValue}},
      // float
      {u"Price", u"12.5", {}},
      {u"Half int", u"2", {}},
      {u"'=Half + 1' int", u"4", {}},
      {u"Price bool", u"true", {}},
      {u"Price text", u"12.5", {}},
      {u"Huge int", u"", {qxrgeInvalidTypeCast}},
      {u"Inf int", u"", {qxrgeInvalidTypeCast}},
      {u"Price date", u"12.5", {qxrgeInvalidTypeCast}},
      // Boolean
      {u"Paid", u"true", {}},
      {u"Paid float \"0.0\"", u"1.0", {}},
      {u"Paid bool \"yes;no\"", u"yes", {}},
      {u"Paid date", u"", {qxrgeInvalidTypeCast}},
      // date and time
      {u"When", when.c_str(), {}},
      {u"When time", u"2:30:00 PM", {}},
      {u"When date \"yyyy-mm-dd\"", u"2024-03-05", {}},
      {u"When date \"yyyy-mm-dd hh:nn\"", u"2024-03-05 00:00", {}},
      {u"When time \"yyyy hh:nn\"", u"1899 14:30", {}},
      {u"When int", when.c_str(), {qxrgeInvalidTypeCast}},
      {u"Day", u"3/5/2024", {}},
      // values the field cannot give
      {u"BadInt", u"{Invalid or unsupported value in field \"BadInt\"}", {qxrgeFieldInvalidValue}},
      {u"Odd", u"{Type of field \"Odd\" is not supported}", {qxrgeFieldUnsupportedType}},
      // empty fields insert nothing, whatever their type and format
      {u"Empty int \"bad\"", u"", {}},
      // expressions and variables
      {u"'=Name' int", u"abc", {qxrgeFieldInvalidValue}},
      {u"'=Qty * 1.5' \"0.0\"", u"4.5", {}},
      {u"%Phone \"(000) 000;0;_\"", u"(555) 123", {}},
      {u"%Phone object", u"{Invalid value in variable \"Phone\"}", {qxrgeVariableUnsupportedObject}},
  };
  for (const auto& c : cases) {
    FieldsRun run(Values());
    run.gen.GetVariables()->Add(u"Phone=555123");
    const String tpl = u"{" + String(c.Field) + u"}";
    EXPECT_EQ(run.Fill(tpl), c.Expected) << StringToUtf8(tpl);
    EXPECT_EQ(Codes(run.reports), c.Codes) << StringToUtf8(tpl);
  }
}

TEST(FieldConversion, UnreadableTextIsReportedWithTheFieldAndTheText) {
  FieldsRun run(Values());
  run.Fill(u"{Name int}");
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].Text, u"{Name int}:abc");
}

TEST(FieldConversion, StopOnATypeCastShowsTheTypeOrFormatError) {
  FieldsRun run(Values());
  run.stopOn = {qxrgeInvalidTypeCast};
  EXPECT_EQ(run.Fill(u"{When int} {Qty}"), u"{Wrong type or format in When} {Qty}");
}

TEST(FieldConversion, SeparatorsNamedByAFormatServeThatFieldOnly) {
  FieldsRun run(Values());
  EXPECT_EQ(run.Fill(u"{Big float \"[fmt,.]#,##0.00\"} {Big float \"#,##0.00\"} {Price \"[fmt,]0.00\"} {Price}"),
            u"5.000.000.000,00 5,000,000,000.00 12,50 12.5");
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
  EXPECT_EQ(FormatSettings().ThousandSeparator, u',');
  // A separator bracket without its end is reported; the value goes in without the format.
  FieldsRun bad(Values());
  EXPECT_EQ(bad.Fill(u"{Price \"[fmt,.0.00\"}"), u"12.5");
  EXPECT_EQ(Codes(bad.reports), std::vector<TQXReportGeneratorError>{qxrgeInvalidFormatString});
}

TEST(FieldConversion, RepeatedFloatFormatsFollowTheGlobalSeparators) {
  FieldsRun run(Values());
  const String fields = u"{Big float \"#,##0.00\"} {Price \"0.0\"} {Big float \"#,##0.00\"} {Price \"[fmt,]0.0\"}";
  EXPECT_EQ(run.Fill(fields), u"5,000,000,000.00 12.5 5,000,000,000.00 12,5");
  // The same formats again after the application changed its separators.
  TFormatSettings& global = FormatSettings();
  const TFormatSettings saved = global;
  global.DecimalSeparator = u',';
  global.ThousandSeparator = u'.';
  FieldsRun again(Values());
  const String text = again.Fill(fields);
  global = saved;
  EXPECT_EQ(text, u"5.000.000.000,00 12,5 5.000.000.000,00 12,5");
  // A malformed format is reported at each of its fields, not only the first.
  FieldsRun bad(Values());
  EXPECT_EQ(bad.Fill(u"{Price \"[fmt,.0.00\"} {Price \"[fmt,.0.00\"}"), u"12.5 12.5");
  EXPECT_EQ(Codes(bad.reports),
            (std::vector<TQXReportGeneratorError>{qxrgeInvalidFormatString, qxrgeInvalidFormatString}));
  EXPECT_TRUE(run.reports.empty() && again.reports.empty());
}

TEST(FieldColours, NumberSectionsColourTheTextAndReuseTheirStyle) {
  FieldsRun run(Values());
  const String fmt = u" \"[green]0.0#######;[red]-0.0#######;[blue]0.00\"";
  const String mask = u"0.0#######;-0.0#######;0.00";
  const String small = FormatFloat(mask, 5e-9), minus = FormatFloat(mask, -2e-8), price = FormatFloat(mask, 12.5);
  run.LoadParagraph(u"a{Small" + fmt + u"}b{Minus" + fmt + u"}c{Minus" + fmt + u"}d{Price" + fmt + u"}");
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Text(), u"a" + small + u"b" + minus + u"c" + minus + u"d" + price);
  EXPECT_EQ(minus, u"-0.00000002");
  TCustomQXData& data = run.editor.GetData();
  TQXStyle& style = data.GetStyle();
  auto colourOf = [&](const String& text) -> TAlphaColor {
    for (int i = 0; i < data.ItemCount(); ++i)
      if (data.GetItemText(i) == text) return style.TextStyles[data.GetItemStyle(i)].Color;
    ADD_FAILURE() << StringToUtf8(text) << " not found";
    return 0;
  };
  TAlphaColor green = 0, red = 0, blue = 0;
  ASSERT_TRUE(StringToColor(u"green", green) && StringToColor(u"red", red) && StringToColor(u"blue", blue));
  EXPECT_EQ(colourOf(small), blue);  // 5e-9 lies in the zero band
  EXPECT_EQ(colourOf(price), green);
  EXPECT_EQ(colourOf(u"a"), style.TextStyles[0].Color);
  // Both negative numbers use one added style that differs from style 0 only in colour.
  int negStyle = -1, negItems = 0;
  for (int i = 0; i < data.ItemCount(); ++i)
    if (data.GetItemText(i) == minus) {
      if (negStyle >= 0) {
        EXPECT_EQ(data.GetItemStyle(i), negStyle);
      }
      negStyle = data.GetItemStyle(i);
      ++negItems;
    }
  EXPECT_EQ(negItems, 2);
  ASSERT_GT(negStyle, 0);
  EXPECT_EQ(style.TextStyles[negStyle].Color, red);
  TQXTextStyle copy;
  copy.Assign(&style.TextStyles[negStyle]);
  copy.Standard = style.TextStyles[0].Standard;  // copies made by code are not standard styles
  EXPECT_TRUE(copy.IsEqual(style.TextStyles[0], true));
  EXPECT_EQ(style.TextStyles.Count(), 4);
  data.CheckInvariants();
}

TEST(FieldColours, ThousandsOfColouredNumbersInOneItemKeepTheirOrder) {
  FieldsRun run(Values());
  String tpl, expected;
  for (int i = 0; i < 2000; ++i) {
    tpl += u"<{Minus \"[red]0.0#######;[red]-0.0#######\"}|{Qty}>";
    expected += u"<-0.00000002|3>";
  }
  EXPECT_EQ(run.Fill(tpl), expected);
  TCustomQXData& data = run.editor.GetData();
  EXPECT_EQ(data.ItemCount(), 4001);  // text, number, text, ... text
  EXPECT_EQ(data.GetItemText(data.ItemCount() - 1), u"|3>");
  data.CheckInvariants();
}

namespace {

// Field objects for the tests: "shout" upper-cases text, "dot" turns any value into a picture
// stream of its own, "never" refuses every field.
class ShoutObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String&, TQXReportFieldType, bool) override { return qxrftText; }
  bool GetValue(const String&, String&, Variant& Value, std::unique_ptr<TStream>&, int&, void*&, bool) override {
    Value = AnsiUpperCase(VarToStr(Value));
    return true;
  }
};
class DotObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String&, TQXReportFieldType, bool) override { return qxrftPng; }
  bool GetValue(const String&, String&, Variant&, std::unique_ptr<TStream>& Stream, int&, void*& CustomData,
                bool) override {
    const TBytes png = EncodePng(4, 2, std::vector<std::uint32_t>(8, 0xFF0000FFu));
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(png.data(), static_cast<std::int64_t>(png.size()));
    Stream = std::move(s);
    CustomData = std::malloc(8);
    return true;
  }
  void ApplyToImageItem(TQXGraphicItemInfo* Item, TCustomQXData*, void* CustomData) override {
    Applied = CustomData != nullptr;
    Item->ImageWidth = 40;
  }
  bool Applied = false;
};
class NeverObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String&, TQXReportFieldType, bool) override { return qxrftUnknown; }
  bool GetValue(const String&, String&, Variant&, std::unique_ptr<TStream>&, int&, void*&, bool) override {
    return false;
  }
};

struct FieldObjects {
  ShoutObject shout;
  DotObject dot;
  NeverObject never;
  FieldObjects() {
    QXReportPluginManager()->RegisterFieldObject(u"shout", &shout);
    QXReportPluginManager()->RegisterFieldObject(u"dot", &dot);
    QXReportPluginManager()->RegisterFieldObject(u"never", &never);
  }
  ~FieldObjects() {
    QXReportPluginManager()->UnRegisterFieldObject(u"shout", &shout);
    QXReportPluginManager()->UnRegisterFieldObject(u"dot", &dot);
    QXReportPluginManager()->UnRegisterFieldObject(u"never", &never);
  }
};

}  // namespace

TEST(FieldObjectsInFields, ObjectsConvertValuesAndSupplyPictures) {
  FieldObjects objects;
  FieldsRun run(Values());
  EXPECT_EQ(run.Fill(u"{Name SHOUT}, {'=Name' shout}"), u"ABC, ABC");
  EXPECT_TRUE(run.reports.empty());

  // The object's own stream is what gets inserted, and the object adjusts the picture.
  run.LoadParagraph(u"x{Name dot}y");
  ASSERT_TRUE(run.Run());
  TCustomQXData& data = run.editor.GetData();
  ASSERT_EQ(data.ItemCount(), 3);
  auto* pic = dynamic_cast<TQXGraphicItemInfo*>(data.GetItem(1));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetGraphic()->GetWidth(), 4);
  EXPECT_EQ(pic->ImageWidth, 40);
  EXPECT_TRUE(objects.dot.Applied);
  EXPECT_EQ(data.GetItemText(2), u"y");

  // A refused value goes in its own kind after the report.
  EXPECT_EQ(run.Fill(u"{Qty never}"), u"3");
  EXPECT_EQ(Codes(run.reports), (std::vector<TQXReportGeneratorError>{qxrgeInvalidTypeCast}));

  // In a string a picture object inserts nothing.
  TQXReportGenerationSession session(&run.gen, &run.editor.GetData());
  session.Push(std::make_unique<TTestQueryProcessor>(Values()), nullptr, nullptr, u"");
  session.GetItems(0)->QueryProcessor->Execute();
  String s = u"[{Name dot}][{Name shout}]";
  ASSERT_TRUE(run.gen.ProcessString(s, &session));
  EXPECT_EQ(s, u"[][ABC]");
}

TEST(FieldVariables, PictureObjectOfAVariableIsInsertedAsACopy) {
  FieldsRun run(Values());
  auto logo = std::make_unique<TQXGraphicFM>();
  const TBytes png = EncodePng(8, 4, std::vector<std::uint32_t>(32, 0xFF123456u));
  logo->LoadFromBytes(png);
  TQXGraphicFM* original = logo.get();
  run.gen.GetVariables()->AddObject(u"Logo=", logo.release());
  run.LoadParagraph(u"[{%Logo object \"width=4\"}]");
  ASSERT_TRUE(run.Run());
  TCustomQXData& data = run.editor.GetData();
  ASSERT_EQ(data.ItemCount(), 3);
  auto* pic = dynamic_cast<TQXGraphicItemInfo*>(data.GetItem(1));
  ASSERT_NE(pic, nullptr);
  EXPECT_NE(pic->GetGraphic(), original);
  EXPECT_EQ(pic->ImageWidth, 4);
  EXPECT_EQ(pic->ImageHeight, 2);
  // In a string the object cannot go in.
  TQXReportGenerationSession session(&run.gen, &run.editor.GetData());
  String s = u"{%Logo object}";
  ASSERT_TRUE(run.gen.ProcessString(s, &session));
  EXPECT_EQ(s, u"{Invalid value in variable \"Logo\"}");
}

namespace {
// Two value fields over one row of two cells: Qty holds 3 and 4, None holds no values.
class TwoCells : public IQXReportValueMatrix {
 public:
  void GetRange(int& R1, int& R2, int& C1, int& C2) override { R1 = R2 = C1 = 0, C2 = 1; }
  const TQXReportIntegerArray& GetIndexes(int) override { return Indexes; }
  const TQXReportVariantArray& GetValues(int Id) override { return Id == 0 ? Qty : None; }
  TQXReportIntegerArray Indexes{0, 1};
  TQXReportVariantArray Qty{Variant(3), Variant(4)}, None{Variant::Null(), Variant::Null()};
  TQXReportFieldType GetFieldType(int) override { return qxrftInteger; }
  bool IsReady() override { return true; }
  int GetValueID(const String& Name) override { return SameText(Name, u"Qty") ? 0 : SameText(Name, u"None") ? 1 : -1; }
};
}  // namespace

TEST(FieldAggregates, AggregatesOverTheCrossTabValuesAreConvertedLikeValues) {
  struct Case {
    const char16_t* Field;
    const char16_t* Expected;
    std::vector<TQXReportGeneratorError> Codes;
    bool Stop;
  } cases[] = {
      {u"sum(Qty)", u"7", {}, false},
      {u"sum(\"Qty\") float \"0.0\"", u"7.0", {}, false},
      {u"average(Qty)", u"3.5", {}, false},
      {u"sum(Qty) text", u"7", {}, false},
      {u"sum(Qty) date", u"7", {qxrgeInvalidTypeCast}, false},
      {u"sum(Qty) date", u"\u2013", {qxrgeInvalidTypeCast}, true},
      {u"sum(Qty) bogus", u"\u2013", {qxrgeFieldUnknownType}, true},
      {u"min(None)", u"\u2013", {}, false},
      {u"sum(Missing)", u"\u2013", {qxrgeFuncBadParam}, false},
  };
  for (const auto& c : cases) {
    FieldsRun run(Values());
    if (c.Stop) run.stopOn = {qxrgeInvalidTypeCast, qxrgeFieldUnknownType};
    TQXReportGenerationSession session(&run.gen, &run.editor.GetData());
    session.Push(std::make_unique<TTestQueryProcessor>(Values()), nullptr, nullptr, u"");
    session.GetItems(0)->CrossTabValuesIfc = std::make_shared<TwoCells>();
    String s = u"{" + String(c.Field) + u"}";
    EXPECT_EQ(run.gen.ProcessString(s, &session), !c.Stop) << StringToUtf8(c.Field);
    EXPECT_EQ(s, c.Expected) << StringToUtf8(c.Field);
    EXPECT_EQ(Codes(run.reports), c.Codes) << StringToUtf8(c.Field);
  }
}
