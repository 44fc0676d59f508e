// The info table of a template's data queries: its rows and captions, the styles of the
// query texts' parts, the swatches, with and without the validity column.
#include <gtest/gtest.h>

#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportInfo.h"
#include "Graphics/Picture.h"
#include "Quillon/QXItems.h"
#include "TableHarness.h"

using namespace qx;
using namespace qx::test;

namespace {

constexpr int kNormal = 0, kStrong = 1, kTitle = 2, kField = 3, kPara = 0, kCenter = 1;

// A template with a root query and a report table with a cross-tab, a rule with two levels of
// nested rules and a cell with a query of its own.
std::unique_ptr<TCustomQuillon> Template() {
  auto E = LoadText(
      "qxf 1\nunits pixels\ntextstyle \"Normal\"\ntextstyle \"Strong\" bold\ntextstyle \"Title\" size=14\n"
      "textstyle \"Field\" color=#0000FF\nparastyle \"Normal\"\nparastyle \"Center\" align=center\n"
      "text \"Report\"\ntable style=-61 rows=3 cols=2\n  row\n    cell\n      text \"\"\n    end\n    cell\n"
      "      text \"\"\n    end\n  row\n    cell\n      text \"\"\n    end\n    cell\n      text \"\"\n    end\n"
      "  row\n    cell\n      text \"\"\n    end\n    cell\n      text \"\"\n    end\nend\n");
  QXReportSetRootDataQuery(E.get(), u"SELECT * FROM t WHERE a = {{x} AND b = {Price float \"0.00\"}", false);
  TQXReportTableItemInfo& T = *FirstReportTable(E->GetData());
  TQXRowGenerationRule* R = T.GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetRowCount(2);
  R->SetDataQuery(u"orders");
  R->SetName(u"o");
  R->SetKeyFieldNames(u"Id");
  TQXRowGenerationNestedRule* N = R->GetSubRules()->Add();
  N->SetFirstRow(1);
  N->SetDataQuery(u"field:o:Lines");
  N->SetHighlightColor(0xFF00FF00);
  TQXRowGenerationNestedRule* N2 = N->GetSubRules()->Add();
  N2->SetDataQuery(u"deeper");
  N2->SetName(u"d");
  N2->SetHighlightColor(0xFFFF0000);
  TQXCrossTab* X = T.GetCrossTabulation();
  TQXCrossTabLevel* L = X->GetLevels()->Add();
  L->FieldName = u"Month";
  X->ColumnGenerationType = qxcgtRange;
  L->MaxValue = Variant(12);
  L->Step = Variant(1);
  T.GetReportCells(2, 1)->SetDataQuery(u"SELECT {{x}} FROM c");
  return E;
}

// The pieces of a cell's content: "text@style" per item, "|" before each paragraph but the
// first, "[pic]" for a picture.
std::string Pieces(const TCustomQXData& Cell) {
  std::string S;
  for (int i = 0; i < Cell.ItemCount(); ++i) {
    const TCustomQXItemInfo* It = Cell.GetItem(i);
    if (i > 0 && It->StartsParagraph()) S += "|";
    if (dynamic_cast<const TQXGraphicItemInfo*>(It)) S += "[pic]";
    else S += StringToUtf8(It->GetText()) + "@" + std::to_string(It->StyleNo);
  }
  return S;
}

TQXImagePixels SwatchPixels(const TQXTableCellData& Cell) {
  TQXImagePixels P;
  auto* G = dynamic_cast<const TQXGraphicItemInfo*>(Cell.GetItem(0));
  EXPECT_NE(G, nullptr);
  if (G) {
    EXPECT_TRUE(G->GetGraphic()->Decode(P));
  }
  return P;
}

}  // namespace

TEST(InfoTable, RowsCaptionsAndQueryTextStyles) {
  auto E = Template();
  TCustomQuillon Target;
  auto T = MakeInfoTable(E.get(), &Target, kNormal, kStrong, kTitle, kField, kPara, kCenter, true, nullptr);
  ASSERT_EQ(T->GetColCount(), 3);
  ASSERT_EQ(T->GetRowCount(), 7);
  EXPECT_EQ(Pieces(*T->GetCells(0, 0)), "Report Queries@2");
  EXPECT_EQ(T->GetCells(0, 1), nullptr);  // merged into the first
  EXPECT_EQ(Pieces(*T->GetCells(0, 2)), "Valid@2");
  // The root query: "{{x}" shows "{x}" in the normal style, a field whole in the field style.
  EXPECT_EQ(Pieces(*T->GetCells(1, 1)),
            "Whole document@1|“SELECT * FROM t WHERE a = {x} AND b = @0{Price float \"0.00\"}@3”@0");
  EXPECT_EQ(Pieces(*T->GetCells(1, 2)), "@0");  // no validity for the document
  EXPECT_EQ(Pieces(*T->GetCells(2, 1)),
            "Cross tabulation header and columns@1|Columns are generated from the range of values@0|Level 1@1|"
            "Values from ? to 12 with the step 1 are matched with the field “Month” from row generation rules@0");
  EXPECT_EQ(Pieces(*T->GetCells(2, 2)), "no@0");  // the range has no MinValue
  EXPECT_EQ(Pieces(*T->GetCells(3, 1)),
            "Table row generation rule o@1|“orders”@0|Key fields for rows of the cross tabulation: Id@0");
  EXPECT_EQ(Pieces(*T->GetCells(4, 1)), "Table row generation rule (level 2)@1|“field:o:Lines”@0");
  EXPECT_EQ(Pieces(*T->GetCells(5, 1)), "Table row generation rule d (level 3)@1|“deeper”@0");
  EXPECT_EQ(Pieces(*T->GetCells(6, 1)), "Table cell@1|“SELECT {x}} FROM c”@0");
  EXPECT_EQ(Pieces(*T->GetCells(6, 0)), "[pic]");
  EXPECT_EQ(T->GetCells(6, 0)->VisibleBorders, QXCellBordersAll & ~QXCellBorderRight);
  EXPECT_EQ(T->GetCells(6, 1)->VisibleBorders, QXCellBordersAll & ~QXCellBorderLeft);
  EXPECT_EQ(T->GetCells(6, 0)->GetBestWidth(), 32);
  EXPECT_EQ(T->GetCells(6, 0)->VAlign, qxvaMiddle);
  T->CheckTableInvariants();

  auto Plain = MakeInfoTable(E.get(), &Target, kNormal, kStrong, kTitle, kField, kPara, kCenter, false, nullptr);
  EXPECT_EQ(Plain->GetColCount(), 2);
  EXPECT_EQ(Plain->GetRowCount(), 7);
  EXPECT_EQ(Pieces(*Plain->GetCells(0, 0)), "Report Queries@2");
}

TEST(InfoTable, SwatchesShowTheHighlightColoursNestedByLevel) {
  auto E = Template();
  TCustomQuillon Target;
  auto T = MakeInfoTable(E.get(), &Target, kNormal, kStrong, kTitle, kField, kPara, kCenter, false, nullptr);
  // The document's swatch has colour 0: transparent.
  const TQXImagePixels Doc = SwatchPixels(*T->GetCells(1, 0));
  ASSERT_EQ(Doc.Width, 32);
  EXPECT_EQ(Doc.Pixels[16 * 32 + 16] >> 24, 0u);
  // Level 3: the top-level rule's colour outside, then green, then red inside.
  const TQXImagePixels P = SwatchPixels(*T->GetCells(5, 0));
  ASSERT_EQ(P.Width, 32);
  auto At = [&](int X, int Y) { return P.Pixels[Y * 32 + X]; };
  const std::uint32_t Outer = At(2, 16), Middle = At(6, 16), Inner = At(16, 16);
  EXPECT_EQ(Outer >> 24, 0xFFu);
  EXPECT_GT((Middle >> 8) & 0xFF, Middle & 0xFF);           // greenish
  EXPECT_GT((Inner >> 16) & 0xFF, (Middle >> 16) & 0xFF);   // red laid over the green
  EXPECT_NE(Outer, Middle);
  // Deep nesting stops before the squares would turn inside out.
  TQXRowGenerationCustomRule* Rule = FirstReportTable(E->GetData())->GetRowGenerationRules()->GetItem(0);
  for (int Level = 1; Level <= 12; ++Level) {
    TQXImagePixels Deep;
    ASSERT_TRUE(QXReportMakeRuleColorSwatch(Rule, Level)->Decode(Deep));
    EXPECT_EQ(Deep.Width, 32);
  }
}

TEST(InfoTable, TextsComeInTheGeneratorsLanguage) {
  auto E = Template();
  TCustomQuillon Target;
  TQXReportGenerator Gen;
  Gen.SetLanguage(u"German");
  ASSERT_EQ(Gen.GetLanguage(), u"German");
  auto T = MakeInfoTable(E.get(), &Target, kNormal, kStrong, kTitle, kField, kPara, kCenter, false, &Gen);
  EXPECT_EQ(Pieces(*T->GetCells(0, 0)), "Abfragen des Berichts@2");
  EXPECT_EQ(Pieces(*T->GetCells(6, 1)).rfind("Tabellenzelle@1|", 0), 0u) << Pieces(*T->GetCells(6, 1));
}
