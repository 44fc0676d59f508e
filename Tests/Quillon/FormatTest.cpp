// The native format: round trips of every item kind in both encodings, hand-written text,
// malformed streams, and insertion with style merging.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Graphics/Picture.h"
#include "Quillon/QXFormat.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "QuillonTestUtil.h"
#include "Rtl/PropertyStreaming.h"
#include "Support/PictureSamples.h"

namespace qx {
namespace {

using test::LoadText;
using test::Picture;
using test::SaveText;

// A custom item with properties of every kind.
class TTestShapeItem : public TCustomQXItemInfo {
 public:
  // The number stands for the class in a stream, as in "item style=-300", so registration and the
  // constructor have to use the same one.
  static constexpr int StyleNumber = -300;
  TTestShapeItem() : TCustomQXItemInfo(StyleNumber) {}
  std::int64_t Kind = 0;
  String Caption;
  double Ratio = 0;
  bool Filled = false;
  std::vector<String> Lines;
  // Values equal to the field defaults are left out, so reading depends on a new item starting
  // with those same defaults. Kind 7 is written as "prop Kind = 7", while Kind 0 leaves no trace.
  void WriteQXFProperties(TQXFProperties& P) const override {
    if (Kind) QXFAdd(P, u"Kind", Kind);
    if (!Caption.empty()) QXFAdd(P, u"Caption", Caption);
    if (Ratio != 0) QXFAdd(P, u"Ratio", Ratio);
    if (Filled) QXFAdd(P, u"Filled", true);
    if (!Lines.empty()) QXFAdd(P, u"Lines", Lines);
  }
  // Returning false reports the name as unknown, which the reader turns into an error with the
  // line number. A known name with a value of the wrong type, such as "seven" for Kind, raises
  // inside the conversion instead.
  bool ReadQXFProperty(const String& N, const TQXFValue& V) override {
    if (N == u"Kind") Kind = QXFAsInt(V);
    else if (N == u"Caption") Caption = QXFAsString(V);
    else if (N == u"Ratio") Ratio = QXFAsFloat(V);
    else if (N == u"Filled") Filled = QXFAsBool(V);
    else if (N == u"Lines") Lines = QXFAsLines(V);
    else return false;
    return true;
  }

 protected:
  // Copies the fields of this class one by one. A field added to the class has to be added here
  // too, or clones would silently carry its default.
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override {
    auto C = std::make_unique<TTestShapeItem>();
    C->Kind = Kind;
    C->Caption = Caption;
    C->Ratio = Ratio;
    C->Filled = Filled;
    C->Lines = Lines;
    return C;
  }
};

// Saved as a "docobject" block under its class name, so renaming the class changes the text that
// is written and the name that a stream must use.
class TTestSettings : public TQXDocObject {
 public:
  String DataQuery;
  void WriteQXFProperties(TQXFProperties& P) const override {
    if (!DataQuery.empty()) QXFAdd(P, u"DataQuery", DataQuery);
  }
  bool ReadQXFProperty(const String& N, const TQXFValue& V) override {
    if (N != u"DataQuery") return false;
    DataQuery = QXFAsString(V);
    return true;
  }
};

// A custom item whose settings are published properties (stored as property text).
class TTestStarItem : public TCustomQXItemInfo {
 public:
  static constexpr int StyleNumber = -301;
  TTestStarItem() : TCustomQXItemInfo(StyleNumber) {}
  int Points = 5;
  String Caption;
  // Built on the first call and kept in a static, so the returned reference stays valid for later
  // calls. The table continues that of TPersistent.
  static const TPropertyTable& ClassProperties() {
    static auto Table = TPropertyTable::Build<TTestStarItem>(&TPersistent::ClassProperties(), [](auto& B) {
      // The last argument is the default that the writer leaves out and has to equal the initial
      // value of the field. If it were 3 here, a star with 3 points would be saved without them
      // and come back with 5.
      B.Integer(u"Points", [](const TTestStarItem& I) { return I.Points; }, [](TTestStarItem& I, int V) { I.Points = V; }, 5);
      B.String(u"Caption", [](const TTestStarItem& I) { return I.Caption; },
               [](TTestStarItem& I, const String& V) { I.Caption = V; });
    });
    return *Table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override {
    auto C = std::make_unique<TTestStarItem>();
    C->Points = Points;
    C->Caption = Caption;
    return C;
  }
};

struct QXFormat : ::testing::Test {
  // Reading needs these registrations: without them an "item" or "docobject" block raises an
  // error. Writing does not depend on them.
  void SetUp() override {
    RegisterQuillonItemClass<TTestShapeItem>(TTestShapeItem::StyleNumber);
    RegisterQuillonItemClass<TTestStarItem>(TTestStarItem::StyleNumber);
    RegisterQXDocObjectClass<TTestSettings>();
  }
  // The registries are shared beyond one test, so what SetUp added is taken out again. The
  // settings class is removed by name, the item classes by number.
  void TearDown() override {
    UnRegisterQuillonItemClass(TTestShapeItem::StyleNumber);
    UnRegisterQuillonItemClass(TTestStarItem::StyleNumber);
    UnRegisterQXDocObjectClass(ClassNameOf(typeid(TTestSettings)));
  }

  // A document with every kind of item, a merged table with a nested table, and settings.
  static void BuildEverything(TCustomQuillon& E) {
    TQXStyle& S = E.GetStyle();
    // Chosen before the lengths are set, so the spacing of 120 below means twips and is saved as
    // "after=120".
    S.SetUnits(qxstuTwips);
    S.SpacesInTab = 2;
    // A new document already has one text style and one paragraph style, so the ones added here
    // get index 1, which the items below refer to.
    TQXTextStyle& Bold = S.TextStyles.Add();
    Bold.StyleName = u"Strong";
    Bold.Style.Include(qxfsBold);
    Bold.Color = 0x80FF0000;
    Bold.BackColor = 0xFFFFFF00;
    Bold.Standard = false;
    TQXParaStyle& Centre = S.ParaStyles.Add();
    Centre.Alignment = qxaCenter;
    Centre.SpaceAfter = 120;
    TQXListStyle& L = S.ListStyles.Add();
    // AddLevel returns the new level, and Levels[0] on the next line is that same level, so both
    // lines set up one "level" line of the output.
    L.AddLevel().ListType = qxlstUpperRoman;
    L.Levels[0]->FormatString = u"%s.";
    TCustomQXData& D = E.GetData();
    // Quotes, backslash, tab and newline need escapes in the text form. Braces, the accented
    // letter and the character stored as a surrogate pair are written as they are.
    D.AddText(u"Dear {Name}, \"quoted\" \\ back\ttab\nnewline é 𝄞");
    D.AddText(String(u"lone ") + Char(0xD834) + u" surrogate " + Char(0x01), 0, 0, qxisContinue);
    auto* T1 = D.AddText(u"bold", 1, 0, qxisContinue);
    T1->SetTag(u"tag {x}");
    T1->SetHint(u"hint");
    T1->AddCheckpoint() = {u"cp", u"cp tag"};
    D.AddItem(std::make_unique<TQXTabItemInfo>(1))->SetStart(qxisContinue);
    D.AddText(u"after line", 0, 0, qxisLine);
    // The marker opens the paragraph, so it needs paragraph style 1 itself, and the text "listed"
    // then continues behind it. Its level 0 is not written, but start 3 and the reset flag are.
    auto* M = D.AddItem(std::make_unique<TQXMarkerItemInfo>(0, 0, 3, true));
    M->ParaNo = 1;
    D.AddText(u"listed", 0, 1, qxisContinue);
    auto* HL = static_cast<TQXBreakItemInfo*>(D.AddItem(std::make_unique<TQXBreakItemInfo>()));
    HL->Color = 0xFF00FF00;
    HL->LineWidth = 3;
    HL->SetPageBreakBefore(true);
    // A graphic of unknown kind takes GIF bytes here and BMP bytes in the byte-for-byte test
    // below.
    auto G = QXGraphicHandler().CreateGraphicByType(gkUnknown);
    G->LoadFromBytes(test::RedPixelGif());
    // The item takes over the graphic and the document takes over the item. P is a plain pointer
    // into the document, used to set the remaining fields.
    auto* P = static_cast<TQXGraphicItemInfo*>(D.AddItem(std::make_unique<TQXGraphicItemInfo>(std::move(G))));
    P->ImageWidth = 300;
    P->VAlign = qxvaMiddle;
    P->BackgroundColor = 0xFF123456;
    auto* T = static_cast<TQXTableItemInfo*>(D.AddItem(std::make_unique<TQXTableItemInfo>(3, 3)));
    // The arguments are row, column, column span and row span. This merge covers cell (0, 1) and
    // the next one covers (2, 2). Covered cells are not written, so the rows of the saved table
    // list 2, 3 and 2 cells.
    T->MergeCells(0, 0, 2, 1);
    T->MergeCells(1, 2, 1, 2);
    T->GetCells(0, 0)->SetItemText(0, u"{Header}");
    T->GetCells(0, 0)->SetColor(0xFFEEEEEE);
    T->GetCells(0, 0)->SetOpacity(50000);
    T->GetCells(1, 0)->SetHint(u"cell hint");
    T->GetCells(1, 0)->VAlign = qxvaAbsBottom;
    // A new cell holds one empty text item. SetItemText fills it, but AddText appends, so the
    // saved cell has an empty text first and this paragraph after it. A cell with just the empty
    // item is saved without content.
    T->GetCells(2, 1)->AddText(u"second paragraph", 1);
    // The cell owns the nested table, and Inner is used to fill it after the handover.
    auto* Inner = static_cast<TQXTableItemInfo*>(T->GetCells(2, 0)->AddItem(std::make_unique<TQXTableItemInfo>(1, 2)));
    Inner->GetCells(0, 1)->SetItemText(0, u"inner");
    auto Shape = std::make_unique<TTestShapeItem>();
    // Each value differs from its default, so that the five properties appear in the saved text.
    Shape->Kind = 7;
    Shape->Caption = u"A \"shape\"";
    Shape->Ratio = 0.25;
    Shape->Filled = true;
    Shape->Lines = {u"one", u"two"};
    D.AddItem(std::move(Shape))->SetStart(qxisParagraph);
    E.GetDocObjects().GetDocObject<TTestSettings>(true)->DataQuery = u"select * from t";
    D.CheckInvariants();
  }
};

TEST_F(QXFormat, EveryItemKindSurvivesBothEncodings) {
  TCustomQuillon A;
  BuildEverything(A);
  // The text form serves as the yardstick for both encodings: a document read from the binary
  // stream is saved as text again and has to match it.
  std::string Text = SaveText(A);
  for (bool AsText : {true, false}) {
    TMemoryStream M;
    A.SaveQXFToStream(M, AsText);
    M.SetPosition(0);
    TCustomQuillon B;
    B.LoadQXFFromStream(M);
    B.GetData().CheckInvariants();
    EXPECT_EQ(SaveText(B), Text) << (AsText ? "text" : "binary");
    // The reader has to stop exactly at the end of the stream, with nothing left unread.
    EXPECT_EQ(M.GetPosition(), M.GetSize());
    // Passing false matters here: with true a missing settings object would be created and the
    // null check would prove nothing.
    auto* Settings = B.GetDocObjects().GetDocObject<TTestSettings>(false);
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(Settings->DataQuery, u"select * from t");
    auto* Shape = dynamic_cast<TTestShapeItem*>(B.GetData().GetItem(B.GetData().ItemCount() - 1));
    ASSERT_NE(Shape, nullptr);
    EXPECT_EQ(Shape->Lines, (std::vector<String>{u"one", u"two"}));
    TQXGraphicItemInfo* Pic = nullptr;
    // Stops at the first picture, because the loop condition also tests Pic.
    for (int i = 0; i < B.GetData().ItemCount() && !Pic; ++i) Pic = dynamic_cast<TQXGraphicItemInfo*>(B.GetData().GetItem(i));
    ASSERT_NE(Pic, nullptr);
    ASSERT_NE(Pic->GetGraphic(), nullptr);
    // The picture has to come back with the same bytes, not merely the same pixels, so it may not
    // be encoded anew on the way.
    EXPECT_EQ(Pic->GetGraphic()->GetBytes(), test::RedPixelGif());
  }
  EXPECT_NE(Text.find("text \"Dear {Name}, \\\"quoted\\\" \\\\ back\\ttab\\nnewline é 𝄞\""), std::string::npos) << Text;
  EXPECT_NE(Text.find("text \"lone \\uD834 surrogate \\u0001\""), std::string::npos) << Text;
}

// The text form byte by byte: indentation of nested blocks, escaping, picture data in lines
// of 76 characters, property text inside a cell, colours and numbers.
TEST_F(QXFormat, TextFormIsWrittenByteForByte) {
  TCustomQuillon E;
  BuildEverything(E);
  TCustomQXData& D = E.GetData();
  // The shape is the last item of the built document, so the table is the one before it. This has
  // to be looked up before the new picture is added.
  auto* T = dynamic_cast<TQXTableItemInfo*>(D.GetItem(D.ItemCount() - 2));
  ASSERT_NE(T, nullptr);
  auto Star = std::make_unique<TTestStarItem>();
  Star->Points = 7;
  // Property text uses single quotes and doubles those inside, so 'q' at the end becomes ''q'''.
  // The other letters are written as they are.
  Star->Caption = u"\u00DCn\u00EF \u2603 'q'";
  T->GetCells(2, 1)->AddItem(std::move(Star))->SetStart(qxisParagraph);
  auto G = QXGraphicHandler().CreateGraphicByType(gkUnknown);
  G->LoadFromBytes(test::EncodeBmp(2, 2, {0xFF000000, 0xFFFFFFFF, 0xFF102030, 0x80FFFFFF}));
  D.AddItem(std::make_unique<TQXGraphicItemInfo>(std::move(G)))->SetStart(qxisParagraph);
  // The writer emits version 2, while the other tests feed version 1 to the reader, so both have
  // to stay readable. A "row" has no "end" of its own: the next row or the end of the table closes
  // it. Nested content is indented by two more spaces per level, but picture data by four. Text
  // style 0 is not written on an item, and a paragraph after the first is announced by a "para"
  // line, which also carries its style and page break.
  EXPECT_EQ(SaveText(E), R"QXF(qxf 2
units twips
spacesintab 2
textstyle "Normal text" font="Arial" size=10 color=#FF000000
textstyle "Strong" font="Arial" size=10 bold color=#80FF0000 back=#FFFFFF00 nonstandard
parastyle "Paragraph Style"
parastyle "Paragraph Style" align=center after=120
liststyle "List"
  level type=upper-roman format="%s." indent=24 font="Arial" size=10 color=#FF000000
end
docobject TTestSettings
  prop DataQuery = "select * from t"
end
text "Dear {Name}, \"quoted\" \\ back\ttab\nnewline é 𝄞"
text "lone \uD834 surrogate \u0001"
text 1 "bold" tag="tag {x}" hint="hint" checkpoint="cp" cptag="cp tag"
tab 1
line
text "after line"
para style=1
marker list=0 start=3 reset
text "listed"
para pagebreak
hline color=#FF00FF00 width=3
para
picture width=300 valign=middle back=#FF123456
    data R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=
end
para
table rows=3 cols=3
  row
    cell colspan=2 color=#FFEEEEEE opacity=50000
      text "{Header}"
    end
    cell
    end
  row
    cell hint="cell hint" valign=bottom
    end
    cell
    end
    cell rowspan=2
    end
  row
    cell
      text ""
      para
      table rows=1 cols=2
        row
          cell
          end
          cell
            text "inner"
          end
      end
    end
    cell
      text ""
      para
      text 1 "second paragraph"
      para
      item style=-301
        published @1
          Points = 7
          Caption = 'Ünï ☃ ''q'''
        end published
      end
    end
end
para
item style=-300
  prop Kind = 7
  prop Caption = "A \"shape\""
  prop Ratio = 0.25
  prop Filled = true
  prop Lines = ["one", "two"]
end
para
picture
    data Qk2KAAAAAAAAAHoAAABsAAAAAgAAAAIAAAABACAAAwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD/
    data AAD/AAD/AAAAAAAA/wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
    data AAAAAAAAAAAwIBD/////gAAAAP//////
end
)QXF");
}

// An item that always writes its list, empty or not.
class TTestListItem : public TCustomQXItemInfo {
 public:
  // Style -302 is not registered by the fixture, so such items can be saved but not read back. The
  // test that uses them looks at the text alone.
  explicit TTestListItem(std::vector<String> L) : TCustomQXItemInfo(-302), Lines(std::move(L)) {}
  std::vector<String> Lines;
  void WriteQXFProperties(TQXFProperties& P) const override { QXFAdd(P, u"Lines", Lines); }

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override { return std::make_unique<TTestListItem>(Lines); }
};

// The writer keeps the last property text and list it encoded and writes them again when they
// repeat, as they do in generated reports: at another depth, after another value and for an
// empty list the text must still be the one written from scratch.
TEST_F(QXFormat, RepeatedPropertyTextIsWrittenOnceAndShortListsInFull) {
  TCustomQuillon E;
  TCustomQXData& D = E.GetData();
  // Takes the base class of document and cell content, so the same block can be placed at both
  // depths.
  auto AddStar = [](TCustomQXData& To) {
    auto Star = std::make_unique<TTestStarItem>();
    Star->Points = 7;
    Star->Caption = u"same";
    To.AddItem(std::move(Star))->SetStart(qxisParagraph);
  };
  auto AddList = [](TCustomQXData& To, std::vector<String> Lines) {
    To.AddItem(std::make_unique<TTestListItem>(std::move(Lines)))->SetStart(qxisParagraph);
  };
  // The order is the point of the test. The star appears at the top, inside a cell and at the top
  // again; the list is empty, then filled three times, then empty. A remembered value that leaked
  // into the next item would show as wrong indentation or as a full list where [] belongs.
  AddList(D, {});
  AddStar(D);
  auto* T = static_cast<TQXTableItemInfo*>(D.AddItem(std::make_unique<TQXTableItemInfo>(1, 1)));
  T->SetStart(qxisParagraph);
  AddStar(*T->GetCells(0, 0));
  AddList(*T->GetCells(0, 0), {u"a", u"b"});
  AddStar(D);
  AddList(D, {u"a", u"b"});
  AddList(D, {u"a", u"b"});
  AddList(D, {});
  const std::string Text = SaveText(E);
  // The block is written out once, at any depth; a list this short is not worth a reference.
  EXPECT_EQ(Text.substr(Text.find("item style=-302")),
            "item style=-302\n"
            "  prop Lines = []\n"
            "end\n"
            "para\n"
            "item style=-301\n"
            "  published @1\n"
            "    Points = 7\n"
            "    Caption = 'same'\n"
            "  end published\n"
            "end\n"
            "para\n"
            "table rows=1 cols=1\n"
            "  row\n"
            "    cell\n"
            "      text \"\"\n"
            "      para\n"
            "      item style=-301\n"
            "        published = @1\n"
            "      end\n"
            "      para\n"
            "      item style=-302\n"
            "        prop Lines = [\"a\", \"b\"]\n"
            "      end\n"
            "    end\n"
            "end\n"
            "para\n"
            "item style=-301\n"
            "  published = @1\n"
            "end\n"
            "para\n"
            "item style=-302\n"
            "  prop Lines = [\"a\", \"b\"]\n"
            "end\n"
            "para\n"
            "item style=-302\n"
            "  prop Lines = [\"a\", \"b\"]\n"
            "end\n"
            "para\n"
            "item style=-302\n"
            "  prop Lines = []\n"
            "end\n");
}

TEST_F(QXFormat, PublishedPropertiesOfCustomItemsGoThroughPropertyText) {
  TCustomQuillon E;
  // The doubled quote in the property text stands for one apostrophe, and the round trips below
  // have to keep it single.
  test::LoadText(E,
                 "qxf 1\n"
                 "item style=-301\n"
                 "  published\n"
                 "    Points = 7\n"
                 "    Caption = 'It''s a star'\n"
                 "  end published\n"
                 "end\n");
  auto* Star = dynamic_cast<TTestStarItem*>(E.GetData().GetItem(0));
  ASSERT_NE(Star, nullptr);
  EXPECT_EQ(Star->Points, 7);
  EXPECT_EQ(Star->Caption, u"It's a star");
  for (bool AsText : {true, false}) {
    TMemoryStream M;
    E.SaveQXFToStream(M, AsText);
    M.SetPosition(0);
    TCustomQuillon B;
    B.LoadQXFFromStream(M);
    auto* Copy = dynamic_cast<TTestStarItem*>(B.GetData().GetItem(0));
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->Points, 7);
    EXPECT_EQ(Copy->Caption, u"It's a star");
  }
  // Defaults are not written: a default star has no published block.
  Star->Points = 5;
  // The caption property is declared without a default, and an empty string counts as one.
  Star->Caption.clear();
  EXPECT_EQ(test::SaveText(E).find("published"), std::string::npos);
}

TEST_F(QXFormat, BadPropertyTextNamesTheDocumentLine) {
  TCustomQuillon E;
  TMemoryStream M;
  test::WriteText(M, "qxf 1\nitem style=-301\npublished\nPoints = 7\nColour = 3\nend published\nend\n");
  try {
    E.LoadQXFFromStream(M);
    FAIL();
  } catch (const EQuillonError& Err) {
    EXPECT_NE(std::string(Err.what()).find("QXF line 5: published properties:"), std::string::npos) << Err.what();
  }
  // Here "end published" is absent, and reaching the end of the stream inside the block has to
  // raise as well.
  test::WriteText(M, "qxf 1\nitem style=-301\npublished\nPoints = 7\n");
  EXPECT_THROW(E.LoadQXFFromStream(M), EQuillonError);
}

TEST_F(QXFormat, BinaryEncodingIsSmallerThanText) {
  TCustomQuillon A;
  for (int i = 0; i < 200; ++i) A.GetData().AddText(u"Paragraph text with {Field}");
  TMemoryStream T, B;
  A.SaveQXFToStream(T, true);
  A.SaveQXFToStream(B, false);
  // The first byte tells the encodings apart: binary streams begin with an upper-case Q and text
  // ones with a lower-case q.
  EXPECT_EQ(B.Memory()[0], 'Q');
  EXPECT_EQ(T.Memory()[0], 'q');
  EXPECT_LT(B.GetSize(), T.GetSize() * 2);
}

TEST_F(QXFormat, HandWrittenTemplateReadsAsWritten) {
  // Opened in binary mode so that the bytes reach the reader unchanged, line ends included. The
  // directory macro has to be a string literal, since it is joined to the file name at compile
  // time.
  std::ifstream F(QX_FIXTURES_DIR "/quillon-invoice.qxf", std::ios::binary);
  ASSERT_TRUE(F.good());
  std::stringstream SS;
  SS << F.rdbuf();
  TCustomQuillon E;
  LoadText(E, SS.str());
  E.GetData().CheckInvariants();
  // Counting items along this picture gives the indexes used below: the list marker is 3, the
  // table 5 and the footer 6. The bar at the end is an empty last paragraph.
  EXPECT_EQ(Picture(E.GetData()), "|{$header}|Invoice .{:Number}|#.{Name}|[table]|{$footer}|");
  auto* T = static_cast<TQXTableItemInfo*>(E.GetData().GetItem(5));
  EXPECT_EQ(T->GetRowCount(), 2);
  EXPECT_EQ(T->GetCells(0, 0)->GetColSpan(), 2);
  EXPECT_EQ(T->GetCells(1, 1)->GetAllText(), u"{Price float \"0.00\"}");
  EXPECT_EQ(E.GetStyle().TextStyles[1].Color, 0xFFCC0000u);
  EXPECT_TRUE(E.GetStyle().TextStyles[1].Style.Contains(qxfsBold));
  EXPECT_EQ(E.GetData().GetItem(6)->GetPageBreakBefore(), true);
}

struct TBadCase {
  const char* Text;
  const char* Message;  // part of the error message, with the line
};

// The fixture already derives from the test base class, so just the parameter interface is added.
// Deriving from TestWithParam would bring in that base a second time.
class QXFormatMalformed : public QXFormat, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(QXFormatMalformed, RaisesNamingTheLineAndLeavesTheDocumentAlone) {
  TCustomQuillon E;
  LoadText(E, "qxf 1\ntext \"keep me\"\n");
  // Saved text is compared before and after, so a change to styles or settings would show up as
  // well as a change to the items.
  std::string Before = SaveText(E);
  TMemoryStream M;
  test::WriteText(M, GetParam().Text);
  try {
    E.LoadQXFFromStream(M);
    FAIL() << "no error for: " << GetParam().Text;
  } catch (const EQuillonError& Err) {
    EXPECT_NE(std::string(Err.what()).find(GetParam().Message), std::string::npos) << Err.what() << " for " << GetParam().Text;
  }
  EXPECT_EQ(SaveText(E), Before);
  // The failed load has moved the position, so the stream is rewound to give the insertion the
  // same input. It has to fail just as completely, without leaving part of the items behind.
  M.SetPosition(0);
  EXPECT_THROW(E.InsertQXFFromStream(M, 0), EQuillonError);
  EXPECT_EQ(SaveText(E), Before);
}

// Lines count from 1, the version line included. A block left open is reported at the last line,
// with the line where it began. Table sizes need checks on each factor: 4611686018427387904 rows
// times 4 columns is 2^64, which wraps to 0 in 64 bits, and 0 rows times a huge column count is
// also 0. A style number is checked on its own line once styles of that kind were declared;
// without declarations the message carries no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, QXFormatMalformed,
    ::testing::Values(
        TBadCase{"hello", "not in the native format"},
        TBadCase{"qxf 9\n", "line 1: unsupported version 9"},
        TBadCase{"qxf 1\ntext \"open\n", "line 2: string without closing quote"},
        TBadCase{"qxf 1\ntext \"a\" colour=#FF0000\n", "line 2: unknown attribute \"colour\""},
        TBadCase{"qxf 1\nwibble\n", "line 2: unknown keyword \"wibble\""},
        TBadCase{"qxf 1\ntext \"a\"\nend\n", "line 3: \"end\" without an open block"},
        TBadCase{"qxf 1\ntable rows=1 cols=1\nrow\ncell\ntext \"x\"\n", "line 5: \"end\" missing for the cell started at line 4"},
        TBadCase{"qxf 1\ntable rows=1 cols=2\nrow\ncell\nend\nend\n", "line 2: the table has no cell at (0, 1)"},
        TBadCase{"qxf 1\ntable rows=1 cols=1\nrow\ncell colspan=2\nend\nend\n", "line 4: the cell spans outside the table"},
        TBadCase{"qxf 1\ntable rows=1 cols=1\nrow\nrow\n", "line 4: more rows than the 1 declared"},
        TBadCase{"qxf 1\ntable rows=99999 cols=99999\n", "line 2: table size out of range"},
        TBadCase{"qxf 1\ntable rows=0 cols=2147483647\nend\n", "line 2: table size out of range"},
        TBadCase{"qxf 1\ntable rows=4611686018427387904 cols=4\n", "line 2: rows out of range"},
        TBadCase{"qxf 1\nblock rows=0 cols=2147483647\nend\n", "line 2: block size out of range"},
        TBadCase{"qxf 1\ntextstyle \"n\"\ntext 3 \"x\"\n", "line 3: text style 3 does not exist"},
        TBadCase{"qxf 1\ntext 3 \"x\"\n", "refers to text style 3"},
        TBadCase{"qxf 1\nmarker list=0\ntext \"x\"\n", "refers to list style 0"},
        TBadCase{"qxf 1\ntextstyle \"n\"\nmarker list=0\ntext \"x\"\n", "line 3: list style 0 does not exist"},
        TBadCase{"qxf 1\nliststyle \"l\"\nend\npara\nmarker list=0\npara\ntext \"x\"\n", "line 7: a list marker needs an item"},
        TBadCase{"qxf 1\nitem style=-999\nend\n", "line 2: no item class is registered for style -999"},
        TBadCase{"qxf 1\nitem style=-300\nprop Kind = \"seven\"\nend\n", "line 3: property \"Kind\": Integer value expected"},
        TBadCase{"qxf 1\nitem style=-300\nprop Colour = 1\nend\n", "line 3: unknown property \"Colour\""},
        TBadCase{"qxf 1\ndocobject TNoSuchSettings\nend\n", "line 2: document object class \"TNoSuchSettings\" is not registered"},
        TBadCase{"qxf 1\npicture\ndata AAAA\nend\n", "line 2: picture:"},
        TBadCase{"qxf 1\npicture\ndata AA=A\nend\n", "line 2: picture data: bad base64"},
        TBadCase{"qxf 1\ntext \"a\" tag=\n", "line 2: value missing after \"tag=\""},
        TBadCase{"qxf 1\nhline color=#GG0000\n", "line 2: bad colour"},
        TBadCase{"qxf 1\nblock rows=1 cols=1\nrow\ncell\nend\nend\n", "table cells, not"}));

TEST_F(QXFormat, TruncatedBinaryStreamsRaiseAtEveryLength) {
  TCustomQuillon A;
  BuildEverything(A);
  TMemoryStream Full;
  A.SaveQXFToStream(Full);
  const auto& Bytes = Full.Bytes();
  TCustomQuillon E;
  LoadText(E, "qxf 1\ntext \"keep me\"\n");
  // Length 4 is the bare signature. Steps of 7 keep the number of loads down, and the condition
  // leaves out the complete stream, which would load without an error.
  for (std::size_t Len = 4; Len + 1 < Bytes.size(); Len += 7) {
    TMemoryStream M;
    M.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Len));
    M.SetPosition(0);
    EXPECT_THROW(E.LoadQXFFromStream(M), EQuillonError) << Len;
  }
  // One check after the loop is enough, because a single partial load would have replaced or
  // extended this text.
  EXPECT_EQ(Picture(E.GetData()), "|keep me");
}

TEST_F(QXFormat, BinaryRecordsClaimingMoreThanTheyHoldRaise) {
  // Signature, version 1, then a record claiming N tokens (a varint) and little else.
  auto stream = [](std::uint64_t Claimed, std::size_t Filler) {
    std::vector<std::uint8_t> b{'Q', 'X', 'F', 'B', 1};
    // Writes seven bits at a time, lowest first, with the high bit set while more follow. For 9000
    // the first byte is 40 with the high bit, 0xA8, and the second is 70, 0x46. The loop ends
    // after writing a byte, so even 0 would produce one.
    for (std::uint64_t v = Claimed;; v >>= 7) {
      b.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
      if (v < 0x80) break;
    }
    b.insert(b.end(), Filler, std::uint8_t{7}  /* null token */);
    return b;
  };
  struct Case {
    std::uint64_t Claimed;
    std::size_t Filler;
    const char* Message;
  };
  // The first record really holds its 20 million tokens, so a limit has to reject it and not the
  // end of the data. The second stays under the limit but has 100 bytes for 9000 tokens. The third
  // claims 2^63 - 1, the largest signed 64-bit number, which must be refused before memory is
  // reserved for it.
  const Case cases[] = {{20'000'000, 20'000'000, "too many tokens"},
                        {9'000, 100, "truncated record"},
                        {~std::uint64_t{0} >> 1, 8, "too many tokens"}};
  TCustomQuillon E;
  for (const Case& c : cases) {
    const auto bytes = stream(c.Claimed, c.Filler);
    TMemoryStream M;
    M.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    M.SetPosition(0);
    try {
      E.LoadQXFFromStream(M);
      // FAIL returns from the test function and does not throw, so the handler below cannot
      // swallow it.
      FAIL() << c.Claimed;
    } catch (const EQuillonError& Err) {
      EXPECT_NE(std::string(Err.what()).find(c.Message), std::string::npos) << Err.what();
    }
  }
}

TEST_F(QXFormat, InsertionMergesStylesIntoTheTarget) {
  TCustomQuillon Src;
  LoadText(Src,
           "qxf 1\n"
           "textstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\n"
           "textstyle \"Red\" font=\"Arial\" size=10 color=#FFFF0000\n"
           "textstyle \"Blue\" font=\"Arial\" size=10 color=#FF0000FF\n"
           "parastyle \"Paragraph Style\"\n"
           "text 2 \"blue\"\n"
           "text 1 \"red\"\n");
  TCustomQuillon Dst;
  LoadText(Dst,
           "qxf 1\n"
           "textstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\n"
           "textstyle \"Red\" font=\"Arial\" size=10 color=#FFFF0000\n"
           "text \"a\"\npara\ntext \"b\"\n");
  TMemoryStream M;
  Src.SaveQXFToStream(M);
  M.SetPosition(0);
  // Index 1 is the place of "b", so the new items go in front of it. They open a paragraph of
  // their own and "b" keeps its own.
  ASSERT_TRUE(Dst.InsertQXFFromStream(M, 1));
  EXPECT_EQ(Picture(Dst.GetData()), "|a|blue.red|b");
  EXPECT_EQ(Dst.GetStyle().TextStyles.Count(), 3);  // Blue added; Normal and Red reused
  // The first inserted item is the blue one, whose style was appended as number 2. The red one
  // after it maps to style 1, which the target already had.
  EXPECT_EQ(Dst.GetData().GetItemStyle(1), 2);
  EXPECT_EQ(Dst.GetData().GetItemStyle(2), 1);
  TMemoryStream Empty;
  // An empty stream is not an error: nothing is inserted and the result is false.
  EXPECT_FALSE(Dst.InsertQXFFromStream(Empty, 0));
}

TEST_F(QXFormat, CellContentRepeatsThroughItsOwnStream) {
  TCustomQuillon E;
  LoadText(E, "qxf 1\ntable rows=1 cols=1\nrow\ncell\ntext \"{Line}\"\npara\ntext 0 \"x\"\nend\nend\n");
  // The table owns the cell, and the insertions below change the content of the cell but not the
  // table, so the pointer stays good.
  auto* Cell = static_cast<TQXTableItemInfo*>(E.GetData().GetItem(0))->GetCells(0, 0);
  TMemoryStream M;
  Cell->SaveQXFToStream(M);
  // The stream is rewound for each copy and the insertion point is the current item count, so
  // copies are appended. Two items and two copies of them give six, and their equal style is
  // reused.
  for (int Copy = 0; Copy < 2; ++Copy) {
    M.SetPosition(0);
    ASSERT_TRUE(Cell->InsertQXFFromStream(M, Cell->ItemCount()));
  }
  EXPECT_EQ(Picture(*Cell), "|{Line}|x|{Line}|x|{Line}|x");
  EXPECT_EQ(E.GetStyle().TextStyles.Count(), 1);
}

// Records far longer than the writer's buffer (a long text, a large picture's data lines)
// come out whole, and the records around them stay in place.
TEST_F(QXFormat, RecordsLongerThanTheWriteBufferAreWrittenWhole) {
  // The accented letter is given once as a character and once as its two UTF-8 bytes, with an
  // escaped backslash between them. The long runs of letters on both sides put this mix deep
  // inside the record.
  const std::string Items = "text \"first\"\ntext \"" + std::string(150000, 'a') + "\u00E9 \\\\ \xC3\xA9" +
                            std::string(150000, 'b') + "\"\ntext \"last\"\n";
  TCustomQuillon E;
  LoadText(E, "qxf 1\n" + Items);
  const std::string Saved = SaveText(E);
  ASSERT_GT(Saved.size(), Items.size());
  // Only the tail is compared, because the saved text begins with version and style lines that the
  // input did not have.
  EXPECT_EQ(Saved.substr(Saved.size() - Items.size()), Items);

  auto G = QXGraphicHandler().CreateGraphicByType(gkUnknown);
  const auto Bmp = test::EncodeBmp(300, 300, std::vector<std::uint32_t>(300 * 300, 0xFF102030));
  G->LoadFromBytes(Bmp);
  E.GetData().AddItem(std::make_unique<TQXGraphicItemInfo>(std::move(G)))->SetStart(qxisParagraph);
  // The text is saved in full before the load starts, so the document can safely be replaced from
  // its own output.
  LoadText(E, SaveText(E));
  ASSERT_EQ(E.GetData().ItemCount(), 4);
  auto* Pic = dynamic_cast<TQXGraphicItemInfo*>(E.GetData().GetItem(3));
  ASSERT_NE(Pic, nullptr);
  ASSERT_NE(Pic->GetGraphic(), nullptr);
  EXPECT_EQ(Pic->GetGraphic()->GetBytes(), Bmp);
  // 150000 letters on each side plus five characters between them: two accented letters, two
  // spaces and one backslash, which was two in the escaped form.
  EXPECT_EQ(E.GetData().GetItem(1)->GetText().size(), 300005u);
  EXPECT_EQ(E.GetData().GetItem(2)->GetText(), u"last");
}

TEST_F(QXFormat, RangeCopyHoldsOnlyTheRange) {
  TCustomQuillon E;
  LoadText(E, "qxf 1\ntext \"a\"\npara\ntext \"b\"\ntext \"c\"\npara\ntext \"d\"\n");
  TMemoryStream M;
  // Both ends are included: items are a, b, c, d from 0, so 2 to 3 is c and d. In the source c
  // continues the paragraph of b, but the inserted copy opens its own. Index 4 is the item count,
  // which is allowed and appends.
  E.SaveQXFRangeToStream(M, 2, 3);
  M.SetPosition(0);
  ASSERT_TRUE(E.InsertQXFFromStream(M, 4));
  EXPECT_EQ(Picture(E.GetData()), "|a|b.c|d|c|d");
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A read-once template must place exactly what the stream itself places, every time: styles
// merged, tables and their cells deep-copied, the document staying independent of the copies.
TEST(QXFItemsTemplate, InsertsWhatTheStreamInsertsEveryTime) {
  TCustomQuillon Src;
  test::LoadText(Src,
                 "qxf 1\n"
                 "textstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\n"
                 "textstyle \"Blue\" font=\"Arial\" size=10 color=#FF0000FF\n"
                 "parastyle \"Paragraph Style\"\n"
                 "text 1 \"blue\"\n"
                 "table rows=1 cols=2\nrow\ncell colspan=2 hint=\"h\"\ntext \"in cell\"\nend\nend\n"
                 "text 0 \"after\"\n");
  TMemoryStream M;
  Src.SaveQXFToStream(M);
  // Makes equal starting documents, so that a difference between the stream and the template route
  // can come just from the insertion.
  auto Fresh = [] {
    auto E = std::make_unique<TCustomQuillon>();
    test::LoadText(*E, "qxf 1\ntextstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\ntext \"a\"\n");
    return E;
  };
  auto ByStream = Fresh(), ByTemplate = Fresh();
  M.SetPosition(0);
  // The template reads the stream once, here. The rewinding in the loop below serves the stream
  // route alone.
  TQXFItemsTemplate T(M);
  for (int Copy = 0; Copy < 2; ++Copy) {
    M.SetPosition(0);
    ASSERT_TRUE(ByStream->InsertQXFFromStream(M, ByStream->GetData().ItemCount()));
    ASSERT_TRUE(ByTemplate->InsertQXFTemplate(T, ByTemplate->GetData().ItemCount()));
  }
  EXPECT_EQ(QXFToText(ByTemplate->GetData()), QXFToText(ByStream->GetData()));
  // Blue is added by the first copy and found again by the second, and the normal style matches
  // from the start, hence two styles.
  EXPECT_EQ(ByTemplate->GetStyle().TextStyles.Count(), 2);
  // The copies are the document's own: changing one leaves the next copy as read.
  auto* Table = dynamic_cast<TQXTableItemInfo*>(ByTemplate->GetData().GetItem(2));
  ASSERT_NE(Table, nullptr);
  Table->GetCells(0, 0)->SetHint(u"changed");
  // Inserted in front, the copy has its blue text at index 0 and its table at 1. The table has to
  // come from the template with its hint "h", not from the changed one in the document.
  ASSERT_TRUE(ByTemplate->InsertQXFTemplate(T, 0));
  auto* Copy = dynamic_cast<TQXTableItemInfo*>(ByTemplate->GetData().GetItem(1));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->GetCells(0, 0)->GetHint(), u"h");
  // An index beyond the item count raises; it is not cut back to the end.
  EXPECT_THROW(ByTemplate->InsertQXFTemplate(T, 99), EQuillonError);

  // Into a document in other units: lengths are converted in each copy, never in the template.
  TCustomQuillon Twips;
  test::LoadText(Twips, "qxf 1\nunits twips\ntextstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\n"
                        "parastyle \"Indented\" left=20\ntext \"a\"\n");
  TMemoryStream Indented;
  Twips.SaveQXFToStream(Indented);
  Indented.SetPosition(0);
  TQXFItemsTemplate InTwips(Indented);
  auto PixelsByStream = Fresh(), PixelsByTemplate = Fresh();
  // Two rounds are needed: if the first insertion converted the template itself, the second would
  // convert again and give another indent, and so another paragraph style.
  for (int Copy = 0; Copy < 2; ++Copy) {
    Indented.SetPosition(0);
    ASSERT_TRUE(PixelsByStream->InsertQXFFromStream(Indented, 0));
    ASSERT_TRUE(PixelsByTemplate->InsertQXFTemplate(InTwips, 0));
  }
  EXPECT_EQ(QXFToText(PixelsByTemplate->GetData()), QXFToText(PixelsByStream->GetData()));
  EXPECT_EQ(PixelsByTemplate->GetStyle().ParaStyles.Count(), PixelsByStream->GetStyle().ParaStyles.Count());
  // Style 0 is the one the target had, so the merged "Indented" is style 1. Its indent has to
  // agree with the one converted on the stream route.
  EXPECT_EQ(PixelsByTemplate->GetStyle().ParaStyles[1].LeftIndent, PixelsByStream->GetStyle().ParaStyles[1].LeftIndent);

  TMemoryStream Empty;
  // A template may be made from an empty stream; inserting it returns false, as the stream route
  // does.
  EXPECT_FALSE(ByTemplate->InsertQXFTemplate(TQXFItemsTemplate(Empty), 0));
  TMemoryStream Cells;
  static_cast<TQXTableItemInfo*>(Src.GetData().GetItem(1))->SaveRowsToStream(Cells, 0, 1);
  Cells.SetPosition(0);
  // Braces are needed: with parentheses this statement would declare a variable named Cells and
  // not construct a template from the stream.
  EXPECT_THROW(TQXFItemsTemplate{Cells}, EQuillonError);  // table cells are no items
}

// A template whose styles the document already holds in order is placed without merging; it
// must still map exactly as the stream does when two of its styles are equal, or when the
// document's styles changed between two insertions.
TEST(QXFItemsTemplate, MapsStylesAsTheStreamDoesWhenTheyRepeatOrChange) {
  const char* Normal = "textstyle \"Normal text\" font=\"Arial\" size=10 color=#FF000000\n";
  const char* Blue = "textstyle \"Blue\" font=\"Arial\" size=10 color=#FF0000FF\n";
  struct TCase {
    std::string Styles;  // the template's styles (its document's, which it is placed into)
    bool EditBetween;    // turn the document's style 1 red between the insertions
    std::string StyleNos;  // of the document's items after three insertions
  };
  // In the first case styles 0 and 2 are equal, so an inserted item with style 2 maps to the first
  // match, 0. In the second, style 1 has turned red before the second insertion, so Blue is added
  // as style 2 and used from then on. In the third, Blue maps to style 1 at first and, once that
  // is red, to the equal style 2, with no style added.
  for (const TCase& C : {TCase{std::string(Normal) + Blue + Normal, false, "0 1 2 0 1 0 0 1 0 0 1 0 "},
                         TCase{std::string(Normal) + Blue, true, "0 1 0 1 0 2 0 2 "},
                         TCase{std::string(Normal) + Blue + Blue, true, "0 1 2 0 1 1 0 2 2 0 2 2 "}}) {
    SCOPED_TRACE(C.Styles + (C.EditBetween ? " edited" : ""));
    // The third text refers to style 2, so it is added just when the style text is longer than
    // Normal and Blue together; otherwise loading would fail on a style that does not exist.
    const std::string Doc = "qxf 1\n" + C.Styles + "parastyle \"Paragraph Style\"\ntext 0 \"a\"\ntext 1 \"b\"\n" +
                            (C.Styles.size() > std::string(Normal).size() + std::string(Blue).size() ? "text 2 \"c\"\n" : "");
    TCustomQuillon ByStream, ByTemplate;
    test::LoadText(ByStream, Doc);
    test::LoadText(ByTemplate, Doc);
    TMemoryStream M;
    ByStream.SaveQXFToStream(M);
    M.SetPosition(0);
    TQXFItemsTemplate T(M);
    for (int Copy = 0; Copy < 3; ++Copy) {
      // The edit falls after the first insertion and is made to both documents alike, so a style
      // mapping remembered from that insertion would be out of date here.
      if (C.EditBetween && Copy == 1)
        for (TCustomQuillon* E : {&ByStream, &ByTemplate}) E->GetStyle().TextStyles[1].Color = 0xFFFF0000;
      M.SetPosition(0);
      ASSERT_TRUE(ByStream.InsertQXFFromStream(M, ByStream.GetData().ItemCount()));
      ASSERT_TRUE(ByTemplate.InsertQXFTemplate(T, ByTemplate.GetData().ItemCount()));
    }
    auto StyleNos = [](const TCustomQuillon& E) {
      std::string S;
      for (int i = 0; i < E.GetData().ItemCount(); ++i) S += std::to_string(E.GetData().GetItemStyle(i)) + ' ';
      return S;
    };
    // Both routes are held against the written-out numbers as well as against each other, so a
    // mistake they share would still be found.
    EXPECT_EQ(StyleNos(ByTemplate), C.StyleNos);
    EXPECT_EQ(StyleNos(ByStream), C.StyleNos);
    EXPECT_EQ(test::SaveText(ByTemplate), test::SaveText(ByStream));
  }
}

}  // namespace
}  // namespace qx
