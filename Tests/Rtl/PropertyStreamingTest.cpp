#include <gtest/gtest.h>

#include <cmath>

#include "Rtl/Collections.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/StringList.h"
#include "Rtl/Streams.h"

using namespace qx;

namespace {

enum TShapeKind { skCircle = 0, skSquare = 1, skStar = 2 };
enum TFontStyle { fsBold = 0, fsItalic = 1, fsUnderline = 2 };

class TFontProps : public TPersistent {
 public:
  int Size = 10;
  String Face;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TFontProps>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Integer(u"Size", [](const TFontProps& f) { return f.Size; }, [](TFontProps& f, int v) { f.Size = v; }, 10);
      b.String(u"Face", [](const TFontProps& f) { return f.Face; }, [](TFontProps& f, const String& v) { f.Face = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TShape : public TPersistent {
 public:
  int Corners = 0;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TShape>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Integer(u"Corners", [](const TShape& s) { return s.Corners; }, [](TShape& s, int v) { s.Corners = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TStar : public TShape {
 public:
  int Points = 5;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TStar>(&TShape::ClassProperties(), [](auto& b) {
      b.Integer(u"Points", [](const TStar& s) { return s.Points; }, [](TStar& s, int v) { s.Points = v; }, 5);
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TRuleItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  String Name;
  Variant Value;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TRuleItem>(&TCollectionItem::ClassProperties(), [](auto& b) {
      b.String(u"Name", [](const TRuleItem& r) { return r.Name; }, [](TRuleItem& r, const String& v) { r.Name = v; });
      b.Variant(u"Value", [](const TRuleItem& r) { return r.Value; }, [](TRuleItem& r, const Variant& v) { r.Value = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TNestedRuleItem : public TRuleItem {
 public:
  using TRuleItem::TRuleItem;
  int Depth = 0;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TNestedRuleItem>(&TRuleItem::ClassProperties(), [](auto& b) {
      b.Integer(u"Depth", [](const TNestedRuleItem& r) { return r.Depth; }, [](TNestedRuleItem& r, int v) { r.Depth = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TReportThing : public TPersistent {
 public:
  TReportThing() : Rules(this, TCollectionItemClass::Of<TRuleItem>()) {}
  bool Active = true;
  int Count = 0;
  std::int64_t Big = 0;
  double Ratio = 0.5;
  TShapeKind Kind = skCircle;
  TSet<TFontStyle> Styles;
  String Caption;
  Variant Value;
  TStringList Lines;
  TFontProps Font;
  std::unique_ptr<TShape> Shape;
  TOwnedCollection Rules;
  int Hidden = 0;                    // never stored
  std::uint32_t Colour = 0;          // a pseudo-property, written when not 0
  std::vector<std::uint8_t> Blob;    // a binary pseudo-property

  static const TPropertyTable& ClassProperties() {
    using T = TReportThing;
    static auto table = TPropertyTable::Build<T>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Boolean(u"Active", [](const T& o) { return o.Active; }, [](T& o, bool v) { o.Active = v; }, true);
      b.Integer(u"Count", [](const T& o) { return o.Count; }, [](T& o, int v) { o.Count = v; });
      b.Int64(u"Big", [](const T& o) { return o.Big; }, [](T& o, std::int64_t v) { o.Big = v; });
      b.Float(u"Ratio", [](const T& o) { return o.Ratio; }, [](T& o, double v) { o.Ratio = v; }, 0.5);
      b.Enum(u"Kind", [](const T& o) { return o.Kind; }, [](T& o, TShapeKind v) { o.Kind = v; }, skCircle,
             {u"skCircle", u"skSquare", u"skStar"});
      b.Set(u"Styles", [](const T& o) { return o.Styles; }, [](T& o, TSet<TFontStyle> v) { o.Styles = v; },
            TSet<TFontStyle>{}, {u"fsBold", u"fsItalic", u"fsUnderline"});
      b.String(u"Caption", [](const T& o) { return o.Caption; }, [](T& o, const String& v) { o.Caption = v; });
      b.Variant(u"Value", [](const T& o) { return o.Value; }, [](T& o, const Variant& v) { o.Value = v; });
      b.Strings(u"Lines", [](T& o) { return &o.Lines; });
      b.Persistent(u"Font", [](T& o) { return &o.Font; });
      b.template Object<TShape>(u"Shape", [](const T& o) { return o.Shape.get(); },
                                [](T& o, std::unique_ptr<TShape> v) { o.Shape = std::move(v); });
      b.Collection(u"Rules", [](T& o) { return &o.Rules; });
      b.Integer(u"Hidden", [](const T& o) { return o.Hidden; }, [](T& o, int v) { o.Hidden = v; })
          .StoredWhen([](const T&) { return false; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty(
        u"Colour", [this](TReader& r) { Colour = static_cast<std::uint32_t>(r.ReadInt64()); },
        [this](TWriter& w) { w.WriteInteger(Colour); }, Colour != 0);
    Filer.DefineBinaryProperty(
        u"Blob",
        [this](TStream& s) {
          Blob.resize(static_cast<std::size_t>(s.GetSize()));
          s.ReadBuffer(Blob.data(), s.GetSize());
        },
        [this](TStream& s) { s.WriteBuffer(Blob.data(), static_cast<std::int64_t>(Blob.size())); }, !Blob.empty());
  }
};

// Keeps its collection and a list of numbers in pseudo-properties only.
class TPanelThing : public TPersistent {
 public:
  TPanelThing() : Hidden(this, TCollectionItemClass::Of<TRuleItem>()) {}
  TOwnedCollection Hidden;
  std::vector<int> Stops;
  bool ReadOnlyHalf = false;  // a faulty reader that leaves values unread

  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty(
        u"HiddenProp",
        [this](TReader& r) {
          if (r.NextValue() != TValueType::vaCollection) throw EReadError(u"Invalid property value");
          r.ReadCollection(Hidden);
        },
        [this](TWriter& w) { w.WriteCollection(Hidden); }, Hidden.Count() > 0);
    Filer.DefineProperty(
        u"Stops",
        [this](TReader& r) {
          Stops.clear();
          r.ReadListBegin();
          while (!r.EndOfList()) {
            Stops.push_back(r.ReadInteger());
            if (ReadOnlyHalf) return;
          }
          r.ReadListEnd();
        },
        [this](TWriter& w) {
          w.WriteListBegin();
          for (int v : Stops) w.WriteInteger(v);
          w.WriteListEnd();
        },
        !Stops.empty());
  }
};

class TNotAnItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
};

struct PropertyStreaming : ::testing::Test {
  static void SetUpTestSuite() {
    RegisterClasses<TReportThing, TFontProps, TShape, TStar, TRuleItem, TNestedRuleItem, TNotAnItem, TPanelThing>();
  }
  static void TearDownTestSuite() {
    UnRegisterClasses<TReportThing, TFontProps, TShape, TStar, TRuleItem, TNestedRuleItem, TNotAnItem, TPanelThing>();
  }
};

bool SameKindAndValue(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) return false;
  switch (a.VarType()) {
    case varEmpty:
    case varNull: return true;
    case varBoolean: return a.BoolValue() == b.BoolValue();
    case varInteger: return a.Int32Value() == b.Int32Value();
    case varInt64: return a.Int64Value() == b.Int64Value();
    case varDouble: return a.DoubleValue() == b.DoubleValue() || (std::isnan(a.DoubleValue()) && std::isnan(b.DoubleValue()));
    case varUString: return a.StringValue() == b.StringValue();
    default: return a.DateValue() == b.DateValue();
  }
}

}  // namespace

TEST_F(PropertyStreaming, WriterOmitsDefaultsAndUnstoredProperties) {
  TReportThing thing;
  thing.Hidden = 9;
  EXPECT_EQ(ObjectToText(thing), u"object TReportThing\nend\n");
  EXPECT_EQ(PropertiesToText(thing), u"");
  thing.Count = 3;
  thing.Font.Face = u"Serif";
  EXPECT_EQ(ObjectToText(thing),
            u"object TReportThing\n"
            u"  Count = 3\n"
            u"  Font = object TFontProps\n"
            u"    Face = 'Serif'\n"
            u"  end\n"
            u"end\n");
}

// A sub-object left out leaves nothing behind: the next property starts the text or its line.
TEST_F(PropertyStreaming, DefaultSubObjectLeavesNoTrace) {
  TReportThing thing;
  auto star = std::make_unique<TStar>();
  star->Points = 7;
  thing.Shape = std::move(star);
  EXPECT_EQ(PropertiesToText(thing), u"Shape = object TStar\n  Points = 7\nend\n");
  thing.Count = 2;
  EXPECT_EQ(PropertiesToText(thing), u"Count = 2\nShape = object TStar\n  Points = 7\nend\n");
}

TEST_F(PropertyStreaming, TextFormatIsReadable) {
  TReportThing thing;
  thing.Active = false;
  thing.Ratio = 2;
  thing.Kind = skStar;
  thing.Styles = {fsBold, fsUnderline};
  thing.Caption = u"It's\ta test";
  thing.Lines.Add(u"one");
  thing.Lines.Add(u"two");
  auto star = std::make_unique<TStar>();
  star->Points = 7;
  thing.Shape = std::move(star);
  static_cast<TRuleItem*>(thing.Rules.Add())->Value = Variant(std::int64_t{5});
  thing.Colour = 0xFF00FF;
  thing.Blob = {0x01, 0xAB};
  EXPECT_EQ(ObjectToText(thing),
            u"object TReportThing\n"
            u"  Active = False\n"
            u"  Ratio = 2.0\n"
            u"  Kind = skStar\n"
            u"  Styles = [fsBold, fsUnderline]\n"
            u"  Caption = 'It''s'#9'a test'\n"
            u"  Lines = (\n"
            u"    'one'\n"
            u"    'two'\n"
            u"  )\n"
            u"  Shape = object TStar\n"
            u"    Points = 7\n"
            u"  end\n"
            u"  Rules = <\n"
            u"    item TRuleItem\n"
            u"      Value = Int64(5)\n"
            u"    end\n"
            u"  >\n"
            u"  Colour = 16711935\n"
            u"  Blob = {01AB}\n"
            u"end\n");
}

TEST_F(PropertyStreaming, StringsAreQuotedInRunsWithControlsAsCodes) {
  const struct {
    String Value;
    String Written;
  } Cases[] = {
      {u"'", u"''''"},
      {u"it's", u"'it''s'"},
      {u"\x01", u"#1"},
      {u"a\x01\x7F" u"b", u"'a'#1#127'b'"},
      {u"\xD83D\xDE00!", u"'\xD83D\xDE00!'"},
      {String(u"x") + char16_t(0xD800), u"'x'#55296"},
      {String(1, char16_t(0xDC00)) + u"y", u"#56320'y'"},
      {String(1, char16_t(0xD800)) + u"'", u"#55296''''"},
      // Long runs are scanned eight units a step: a stop at the first lane, inside, at the end.
      {u"'abcdefghijklmnop", u"'''abcdefghijklmnop'"},
      {u"abcdefghij'klmnopq", u"'abcdefghij''klmnopq'"},
      {u"abcdefghijklmno\x01", u"'abcdefghijklmno'#1"},
      {u"abcdefg\u00E9hijklmnop~", u"'abcdefg\u00E9hijklmnop~'"},
  };
  for (const auto& C : Cases) {
    TReportThing thing;
    thing.Caption = C.Value;
    const String text = ObjectToText(thing);
    EXPECT_NE(text.find(u"  Caption = " + C.Written + u"\n"), String::npos) << StringToUtf8(text);
    EXPECT_EQ(TextToObject<TReportThing>(text)->Caption, C.Value);
  }
}

TEST(PropertyTextLines, SplitsAtEachLineFeed) {
  const String Long(20, u'x');
  const struct {
    String Text;
    std::vector<String> Lines;
  } Cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\n", {u"a"}},
      {u"a\n\nb\r\n", {u"a", u"", u"b\r"}},
      {u"\n", {u""}},
      {Long + u"\n" + Long, {Long, Long}},
      {u"abcdefgh\nijklmnopq\n", {u"abcdefgh", u"ijklmnopq"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(PropertyTextLines(C.Text), C.Lines) << StringToUtf8(C.Text);
}

TEST_F(PropertyStreaming, ReaderRestoresTheObjectGraphExactly) {
  TReportThing thing;
  thing.Active = false;
  thing.Count = -2147483647 - 1;
  thing.Big = 9223372036854775807;
  thing.Ratio = 0.1;
  thing.Kind = skSquare;
  thing.Styles = {fsItalic};
  const String tricky = String(u"q'\"\r\n\x7F") + char16_t(0xD800) + u"x" + u"😀é";
  thing.Caption = tricky;
  thing.Value = Variant::Null();
  thing.Lines.Add(u"");
  thing.Lines.Add(u"a=b");
  thing.Font.Size = 14;
  thing.Shape = std::make_unique<TShape>();
  thing.Shape->Corners = 4;
  thing.Colour = 1;
  thing.Blob = {0, 255, 16};
  const Variant kinds[] = {Variant::Null(),
                           Variant(true),
                           Variant(std::int32_t{-7}),
                           Variant(std::int64_t{7}),
                           Variant(3.0),
                           Variant(-1e-300),
                           Variant(std::nan("")),
                           Variant(-INFINITY),
                           Variant(String(u"7")),
                           Variant(String()),
                           Variant::FromDateTime(45000.25)};
  for (const Variant& v : kinds) {
    auto* item = (thing.Rules.Count() % 2 == 0) ? thing.Rules.Add() : thing.Rules.Add<TNestedRuleItem>();
    static_cast<TRuleItem*>(item)->Value = v;
    static_cast<TRuleItem*>(item)->Name = u"r" + AsciiToString(std::to_string(thing.Rules.Count()));
    if (auto* n = dynamic_cast<TNestedRuleItem*>(item)) n->Depth = thing.Rules.Count();
  }
  thing.Rules.Add();  // an item with nothing but defaults

  const String text = ObjectToText(thing);
  std::unique_ptr<TReportThing> back = TextToObject<TReportThing>(text);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Active, false);
  EXPECT_EQ(back->Count, thing.Count);
  EXPECT_EQ(back->Big, thing.Big);
  EXPECT_EQ(back->Ratio, 0.1);
  EXPECT_EQ(back->Kind, skSquare);
  EXPECT_EQ(back->Styles, thing.Styles);
  EXPECT_EQ(back->Caption, tricky);
  EXPECT_TRUE(back->Value.IsNull());
  EXPECT_TRUE(back->Lines.Equals(thing.Lines));
  EXPECT_EQ(back->Font.Size, 14);
  ASSERT_NE(back->Shape, nullptr);
  EXPECT_EQ(back->Shape->ClassName(), u"TShape");
  EXPECT_EQ(back->Shape->Corners, 4);
  EXPECT_EQ(back->Colour, 1u);
  EXPECT_EQ(back->Blob, thing.Blob);
  ASSERT_EQ(back->Rules.Count(), thing.Rules.Count());
  for (int i = 0; i < thing.Rules.Count(); ++i) {
    auto* want = static_cast<TRuleItem*>(thing.Rules.Items(i));
    auto* got = static_cast<TRuleItem*>(back->Rules.Items(i));
    EXPECT_EQ(got->ClassName(), want->ClassName()) << i;
    EXPECT_EQ(got->Name, want->Name);
    EXPECT_TRUE(SameKindAndValue(got->Value, want->Value)) << i << ": " << StringToUtf8(text);
    if (auto* n = dynamic_cast<TNestedRuleItem*>(want)) {
      EXPECT_EQ(static_cast<TNestedRuleItem*>(got)->Depth, n->Depth);
    }
  }
  EXPECT_EQ(ObjectToText(*back), text);
}

TEST_F(PropertyStreaming, HandWrittenTextWithCommentsReads) {
  const String text =
      u"// a report thing\n"
      u"object treportthing\n"
      u"  count=12   ratio = 3\n"
      u"  Styles = []\n"
      u"  Value = 'x'#10 \n"
      u"  Rules = < item\n Name = 'plain'\n end\n item TNestedRuleItem Depth = 2 end >\n"
      u"  Shape = nil\n"
      u"end\n";
  auto thing = TextToObject<TReportThing>(text);
  EXPECT_EQ(thing->Count, 12);
  EXPECT_EQ(thing->Ratio, 3.0);
  EXPECT_EQ(thing->Value.StringValue(), u"x\n");
  ASSERT_EQ(thing->Rules.Count(), 2);
  EXPECT_EQ(static_cast<TRuleItem*>(thing->Rules.Items(0))->Name, u"plain");
  EXPECT_EQ(static_cast<TNestedRuleItem*>(thing->Rules.Items(1))->Depth, 2);
}

TEST_F(PropertyStreaming, BadTextRaisesReadErrorNamingTheLine) {
  struct Case {
    const char16_t* text;
    const char16_t* message;  // a part of the message
  };
  const Case cases[] = {
      {u"object TReportThing\n  Nope = 1\nend", u"Line 2: property Nope does not exist in TReportThing"},
      {u"object TMissing\nend", u"Line 1: class TMissing is not registered"},
      {u"object TReportThing\n Count = 'x'\nend", u"Line 2: property Count needs an integer, not a string"},
      {u"object TReportThing\n Count = 3000000000\nend", u"out of range"},
      {u"object TReportThing\n Big = 99999999999999999999\nend", u"integer out of range"},
      {u"object TReportThing\n Kind = skOval\nend", u"'skOval' is no value of Kind"},
      {u"object TReportThing\n Styles = [fsBold, fsNone]\nend", u"'fsNone' is no element of Styles"},
      {u"object TReportThing\n Caption = 'open\nend", u"Line 2: unterminated string"},
      {u"object TReportThing\n Count = 1\n", u"'end' expected"},
      {u"object TReportThing\nend\nobject", u"text after the final 'end'"},
      {u"object TReportThing\n Shape = object TReportThing\n end\nend", u"class TReportThing is not a TShape"},
      {u"object TReportThing\n Rules = <\n item TNotAnItem\n end\n >\nend", u"Line 3: class TNotAnItem is not a TRuleItem"},
      {u"object TReportThing\n Rules = < item TRuleItem Name = 1 end >\nend", u"property Name needs a string"},
      {u"object TReportThing\n Font = object TShape\n end\nend", u"holds a TFontProps, not a TShape"},
      {u"object TReportThing\n Colour = 'red'\nend", u"an integer expected, not a string"},
      {u"object TReportThing\n Blob = {ABC}\nend", u"odd number of hexadecimal digits"},
      {u"object TReportThing\n Lines = ('a' 2)\nend", u"needs a string, not an integer"},
      {u"object TReportThing\n Caption = #70000\nend", u"character code out of range"},
      {u"object TReportThing\n Ratio = 1.5x\nend", u"malformed number"},
      {u"object TReportThing\n Value = Int64('1')\nend", u"integer expected in Int64(...)"},
      {u"", u"'object' expected"},
      // Errors after objects were made and handed over: everything is freed.
      {u"object TReportThing\n Shape = object TStar Points = 3 end\n Rules = < item end >\n Nope = 1\nend",
       u"Line 4: property Nope does not exist"},
  };
  for (const Case& c : cases) {
    try {
      TextToObject<TReportThing>(c.text);
      ADD_FAILURE() << "no error for: " << StringToUtf8(c.text);
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.message), String::npos)
          << StringToUtf8(e.Message()) << " / wanted: " << StringToUtf8(c.message);
    }
  }
  String deep = u"object TReportThing\n Value = ";
  for (int i = 0; i < 5000; ++i) deep += u"(";
  EXPECT_THROW(TextToObject<TReportThing>(deep), EReadError);
  EXPECT_THROW(TextToObject<TShape>(u"object TReportThing\nend"), EReadError);
}

TEST_F(PropertyStreaming, FailedReadIntoAnObjectKeepsItsCollection) {
  TReportThing thing;
  static_cast<TRuleItem*>(thing.Rules.Add())->Name = u"kept";
  EXPECT_THROW(TextToObjectInto(u"object TReportThing\n Rules = < item Name = 'new' end item TNestedRuleItem Depth = 'x' end >\nend",
                                thing),
               EReadError);
  ASSERT_EQ(thing.Rules.Count(), 1);
  EXPECT_EQ(static_cast<TRuleItem*>(thing.Rules.Items(0))->Name, u"kept");
  EXPECT_THROW(TextToObjectInto(u"object TShape\nend", thing), EReadError);
  TextToProperties(u"Count = 4\nCaption = 'c'", thing);
  EXPECT_EQ(thing.Count, 4);
  EXPECT_EQ(thing.Caption, u"c");
}

TEST_F(PropertyStreaming, PseudoPropertiesCarryListsAndCollections) {
  TPanelThing panel;
  panel.Hidden.Add<TNestedRuleItem>()->Depth = 2;
  panel.Stops = {1, -2, 3};
  const String text = ObjectToText(panel);
  EXPECT_EQ(text,
            u"object TPanelThing\n"
            u"  HiddenProp = <\n"
            u"    item TNestedRuleItem\n"
            u"      Depth = 2\n"
            u"    end\n"
            u"  >\n"
            u"  Stops = (\n"
            u"    1\n"
            u"    -2\n"
            u"    3\n"
            u"  )\n"
            u"end\n");
  auto back = TextToObject<TPanelThing>(text);
  ASSERT_EQ(back->Hidden.Count(), 1);
  EXPECT_EQ(static_cast<TNestedRuleItem*>(back->Hidden.Items(0))->Depth, 2);
  EXPECT_EQ(back->Stops, panel.Stops);

  EXPECT_THROW(TextToObject<TPanelThing>(u"object TPanelThing\n HiddenProp = 5\nend"), EReadError);
  TPanelThing half;
  half.ReadOnlyHalf = true;
  try {
    TextToObjectInto(u"object TPanelThing\n\n Stops = (1 2)\nend", half);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Line 3: property Stops was not read completely");
  }
}

TEST_F(PropertyStreaming, TheCollectionsOwnItemClassNeedsNoRegistration) {
  UnRegisterClass<TRuleItem>();
  auto thing = TextToObject<TReportThing>(u"object TReportThing\n Rules = < item TRuleItem Name = 'a' end >\nend");
  RegisterClass<TRuleItem>();
  ASSERT_EQ(thing->Rules.Count(), 1);
  EXPECT_EQ(static_cast<TRuleItem*>(thing->Rules.Items(0))->Name, u"a");
}
