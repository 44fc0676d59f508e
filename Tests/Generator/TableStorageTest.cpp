// The report table as a document object: rule geometry and validity, the cross-tab
// definition's tests, storage in the native format, and undo of its properties.
#include <gtest/gtest.h>

#include "TableHarness.h"
#include "Quillon/QXFormat.h"
#include "Rtl/PropertyStreaming.h"

using namespace qx;
using namespace qx::test;

namespace {

// A report table of Rows x Cols inside an editor's document (so undo is recorded).
struct EditorTable {
  TCustomQuillon Editor;
  // Borrowed pointer: the document took ownership when the item was added, so Table must not be
  // deleted here and is usable only while Editor lives.
  TQXReportTableItemInfo* Table;
  EditorTable(int Rows, int Cols) {
    Editor.GetData().AddText(u"x");
    Table = static_cast<TQXReportTableItemInfo*>(
        Editor.GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(Rows, Cols)));
  }
};

// The returned rule belongs to the table's rule collection. The default query is not empty because
// a rule without a query is invalid, and most geometry tests want the rows or columns alone to
// decide the result.
TQXRowGenerationRule* AddRule(TQXReportTableItemInfo& T, int First, int Count, const char16_t* Query = u"q") {
  TQXRowGenerationRule* R = T.GetRowGenerationRules()->Add();
  R->SetFirstRow(First);
  R->SetRowCount(Count);
  R->SetDataQuery(Query);
  return R;
}

// Passing true selects the text encoding; false gives the binary one. The length comes from the
// stream's size, since its memory need not end in a zero character.
std::string SaveText(TCustomQuillon& Editor) {
  TMemoryStream S;
  Editor.SaveQXFToStream(S, true);
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
}

}  // namespace

TEST(TableRuleGeometry, CopyCountFitsBlocksWithTheirSpacing) {
  // A Max of 0 sets no limit, while a positive one caps what fits: ten columns hold five blocks of
  // two, and Max 3 reduces that to 3. A width and spacing of zero must give 0 copies instead of
  // dividing by zero. First is a zero-based column, so 5 lies outside a table of three.
  struct Case { int Cols, First, Width, Spacing, Max, Expected; };
  const Case cases[] = {
      {7, 1, 2, 1, 0, 2},  // two blocks of three columns fit in six
      {7, 1, 2, 1, 1, 0},  // a single copy is no copying
      {7, 1, 0, 0, 0, 0},
      {10, 0, 2, 0, 3, 3},
      {3, 5, 1, 0, 0, 0},  // starts right of the table
  };
  for (const Case& c : cases) {
    TQXReportTableItemInfo T(1, c.Cols);
    TQXRowGenerationRule* R = AddRule(T, 0, 1);
    R->SetCopyFirstCol(c.First);
    R->SetCopyColCount(c.Width);
    R->SetCopySpacingColCount(c.Spacing);
    R->SetCopyMaxCount(c.Max);
    EXPECT_EQ(R->GetCopyCount(), c.Expected) << c.Cols << " " << c.First << " " << c.Width;
  }
}

// The table has rows 0 to 4 and the rule starts on row 2, so three rows are the most it can take.
// Each setting is put back to a good value before the next one is broken, so that every failure
// has a single cause.
TEST(TableRuleGeometry, ValidityFollowsQueryRowsAndMergedBorders) {
  TQXReportTableItemInfo T(5, 2);
  TQXRowGenerationRule* R = AddRule(T, 2, 3);
  EXPECT_TRUE(R->IsValid());
  R->SetDataQuery(u"");
  EXPECT_FALSE(R->IsValid());
  R->SetDataQuery(u"q");
  R->SetRowCount(4);
  EXPECT_FALSE(R->IsValid());  // beyond the last row
  // First row plus count would be 2 + 2147483647, which does not fit in an int. A check that adds
  // the two before comparing with the row count could see a negative end and accept the rule.
  R->SetRowCount(0x7FFFFFFF);
  EXPECT_FALSE(R->IsValid());  // no wrap-around into a small row count
  R->SetRowCount(3);
  // The arguments are row, column, column span and row span: the cell in row 1 grows down into row
  // 2, the rule's first row. Repeating the rule's rows would then cut through a merged cell.
  ASSERT_TRUE(T.MergeCells(1, 0, 1, 2));  // crosses the border above row 2
  EXPECT_FALSE(R->IsValid());
}

TEST(TableRuleGeometry, ColumnCopiesMustRepeatTheBlockCleanly) {
  TQXReportTableItemInfo T(1, 6);
  TQXRowGenerationRule* R = AddRule(T, 0, 1);
  R->SetCopyColCount(2);
  EXPECT_TRUE(R->IsValid());
  // Six columns hold three blocks of two. The merge joins columns 2 and 3, the second block, while
  // columns 0 and 1 stay separate, so the first block can no longer stand for the others.
  ASSERT_TRUE(T.MergeCells(0, 2, 2, 1));  // the second copy differs in its spans
  EXPECT_FALSE(R->IsValid());
  // An empty level is enough: its presence in the definition switches the column copies off, and
  // the mismatch between the blocks then no longer counts against the rule.
  T.GetCrossTabulation()->GetLevels()->Add();  // with cross-tab levels copies are not used
  EXPECT_TRUE(R->IsValid());
}

// A covers rows 0 and 1, B rows 2 and 3: neighbours that touch do not overlap. With three rows A
// reaches row 2, which B also uses. The sibling check is asked of B although A was the one
// changed, so the result must not depend on which rule asks.
TEST(TableRuleGeometry, RulesOverlapOnSharedRows) {
  TQXReportTableItemInfo T(4, 1);
  TQXRowGenerationRule* A = AddRule(T, 0, 2);
  TQXRowGenerationRule* B = AddRule(T, 2, 2);
  EXPECT_FALSE(A->Overlaps(*B));
  A->SetRowCount(3);
  EXPECT_TRUE(A->Overlaps(*B));
  EXPECT_TRUE(B->OverlapSiblings());
  EXPECT_EQ(T.GetRowGenerationRules()->GetFirstRow(), 0);
  TQXReportTableItemInfo Empty(3, 1);
  // Without rules the first row is the table's row count, one past the last row, and not 0 or -1.
  // Code that uses the value as the end of the rows before the rules then covers the whole table.
  EXPECT_EQ(Empty.GetRowGenerationRules()->GetFirstRow(), 3);
}

TEST(TableRuleGeometry, NestedRulesSumPositionsAndAreCheckedAtEveryDepth) {
  TQXReportTableItemInfo T(6, 4);
  TQXRowGenerationRule* Top = AddRule(T, 1, 4);
  TQXRowGenerationNestedRule* N = Top->GetSubRules()->Add();
  N->SetDataQuery(u"n");
  N->SetFirstRow(1);
  N->SetRowCount(3);
  N->SetSkipLeftColCount(1);
  TQXRowGenerationNestedRule* Deep = N->GetSubRules()->Add();
  Deep->SetDataQuery(u"d");
  Deep->SetFirstRow(1);
  Deep->SetRowCount(2);
  Deep->SetSkipRightColCount(1);
  int Row, Left, Right;
  // A nested rule's first row counts from its parent's first row, so the position is a sum along
  // the parents: 1 + 1 + 1 = row 3. The skipped columns add up the same way, 0 + 1 + 0 on the left
  // and 0 + 0 + 1 on the right.
  Deep->GetPositionInTable(Row, Left, Right);
  EXPECT_EQ(Row, 3);
  EXPECT_EQ(Left, 1);
  EXPECT_EQ(Right, 1);
  EXPECT_EQ(Deep->GetParentRule(), N);
  EXPECT_EQ(Deep->GetTable(), &T);
  EXPECT_TRUE(Top->AreSubRulesValid());
  // Top has four rows and N starts one row into them, which leaves three. A fourth would run past
  // Top's end even though the table itself still has a row there.
  N->SetRowCount(4);  // beyond the parent's rows
  EXPECT_FALSE(N->IsValid());
  // N is made valid again before Deep is broken, so Top's direct nested rule is fine and the bad
  // one sits a level lower. Deep starts at row 1 of N's three rows and can therefore have at most
  // two.
  N->SetRowCount(3);
  Deep->SetRowCount(3);
  EXPECT_FALSE(Deep->IsValid());
  EXPECT_TRUE(Top->AreSubRulesValid());  // one level only: the generator checks the rest
}

TEST(TableRuleGeometry, DestroyingTheSelectedRuleClearsTheSelection) {
  TQXReportTableItemInfo T(2, 1);
  TQXRowGenerationRule* R = AddRule(T, 0, 1);
  // SelectedRule is a plain pointer to a rule that a collection owns. A rule being destroyed has
  // to find its table and clear the pointer, or the selection would dangle; the nested case must
  // reach the table through the parent rule.
  T.SelectedRule = R->GetSubRules()->Add();
  R->GetSubRules()->Delete(0);
  EXPECT_EQ(T.SelectedRule, nullptr);
  T.SelectedRule = R;
  // Clearing the whole collection must drop the selection just as deleting a single rule does.
  T.GetRowGenerationRules()->Clear();
  EXPECT_EQ(T.SelectedRule, nullptr);
}

TEST(TableCrossTabDefinition, RangesNeedMatchingKindsAndDirection) {
  // The step has to lead from Min towards Max: 1 by 3 passes 4 and 7 and reaches 10, and 10 by -3
  // comes down to 1, but 1 by -3 moves away from 10. An empty step is accepted here for the
  // boolean range and for equal ends, where no step size is needed.
  struct Case { Variant Min, Max, Step; bool Valid; };
  const Case cases[] = {
      {Variant(1), Variant(10), Variant(3), true},
      {Variant(10), Variant(1), Variant(-3), true},
      {Variant(1), Variant(10), Variant(-3), false},
      {Variant(0.0), Variant(1.0), Variant(0.1), true},
      {Variant(1), Variant(10.0), Variant(1), false},  // kinds differ
      {Variant(u"a"), Variant(u"z"), Variant(1), false},
      {Variant(false), Variant(true), Variant(), true},
      {Variant(5), Variant(5), Variant(), true},  // one column
      {Variant(1), Variant(10), Variant(0), false},
      {Variant::FromDateTime(45000), Variant::FromDateTime(45010), Variant(1), false},  // date step must be a float
      {Variant::FromDateTime(45000), Variant::FromDateTime(45010), Variant(1.0), true},
  };
  for (const Case& c : cases) {
    // The definition has no table, so IsValid has to decide from the definition's own contents.
    // The field name is filled in below so that the cases differ in nothing but their range.
    TQXCrossTab X(nullptr);
    X.ColumnGenerationType = qxcgtRange;
    TQXCrossTabLevel* L = X.GetLevels()->Add();
    L->FieldName = u"f";
    L->MinValue = c.Min;
    L->MaxValue = c.Max;
    L->Step = c.Step;
    EXPECT_EQ(X.IsValid(), c.Valid) << StringToUtf8(c.Min.ToString()) << ".." << StringToUtf8(c.Max.ToString());
  }
  // Without levels there is nothing to generate: the definition is valid whatever its generation
  // type, and its position is accepted even though no table is attached. Adding one level makes
  // the cascade type ask for that level's query.
  TQXCrossTab Empty(nullptr);
  Empty.ColumnGenerationType = qxcgtDataQueryCascade;
  EXPECT_TRUE(Empty.IsValid());
  EXPECT_TRUE(Empty.IsValidPosition());
  Empty.GetLevels()->Add()->FieldName = u"f";
  EXPECT_FALSE(Empty.IsValid());  // no level query
}

// Two levels take one header row each, rows 0 and 1, from column 1 onwards. A rule may start on
// row 2, directly below them, but not on row 1, where its repeated rows would run into the header.
TEST(TableCrossTabDefinition, HeaderPositionRejectsTallHeadersAndRulesInside) {
  TQXReportTableItemInfo T(4, 3);
  TQXCrossTab* X = T.GetCrossTabulation();
  X->Column = 1;
  X->GetLevels()->Add()->FieldName = u"a";
  X->GetLevels()->Add()->FieldName = u"b";
  EXPECT_TRUE(X->IsValidPosition());
  TQXRowGenerationRule* R = AddRule(T, 1, 1);
  EXPECT_FALSE(X->IsValidPosition());  // starts inside the header rows
  R->SetFirstRow(2);
  EXPECT_TRUE(X->IsValidPosition());
  // The header cell at row 0, column 1 now spans two rows, so it also covers the row that belongs
  // to the second level. The rule on row 2 is unaffected; the merge alone makes the position
  // invalid.
  ASSERT_TRUE(T.MergeCells(0, 1, 1, 2));
  EXPECT_FALSE(X->IsValidPosition());
}

TEST(TableStorage, TableWithRulesNestedRulesAndCrossTabReadsBackIdentical) {
  EditorTable E(4, 3);
  TQXReportTableItemInfo& T = *E.Table;
  TQXRowGenerationRule* R = AddRule(T, 2, 2, u"orders");
  R->SetName(u"o");
  R->SetKeyFieldNames(u"Id;Year");
  R->SetAllowSummaryCols(false);
  R->SetEssential(true);
  // The top byte of a colour is its opacity, so 0x80 here has to survive storage along with the
  // other three bytes.
  R->SetHighlightColor(0x80123456);
  R->GetScript(3)->Add(u"{$set x = 1}");
  TQXRowGenerationNestedRule* N = R->GetSubRules()->Add();
  N->SetDataQuery(u"field:o:Lines");
  N->SetSkipLeftColCount(1);
  N->SetMergeWithPrevious(true);
  N->GetSubRules()->Add()->SetDataQuery(u"deeper");
  T.GetVariables()->Add(u"a=1");
  TQXCrossTab* X = T.GetCrossTabulation();
  X->ColumnGenerationType = qxcgtRange;
  X->TextForEmptyCells = u"-";
  // The three colour bytes are zero and the opacity byte is full. The value must come back as
  // 0xFF000000, not as 0 and not as unset.
  X->HighlightColor = 0xFF000000;
  TQXCrossTabLevel* L = X->GetLevels()->Add();
  L->FieldName = u"Year";
  // One level holds an integer, a date and a float. Storage has to keep the type of each value and
  // not only its number, and it does not judge whether the three make a usable range.
  L->MinValue = Variant(std::int64_t{2020});
  L->MaxValue = Variant::FromDateTime(45000.5);
  L->Step = Variant(1.5);
  L->SortType = qxrstCaptionsDescending;
  T.GetReportCells(1, 1)->SetDataQuery(u"cell query");
  T.GetReportCells(1, 1)->SetName(u"c");
  T.GetReportCells(1, 1)->SetValue(Variant(std::int64_t{5}));
  T.GetReportCells(1, 1)->SetVisualizerId(17);
  T.GetReportCells(1, 2)->SetHighlightColor(0x8089C541);
  T.QueriesVisible = true;

  const std::string Saved = SaveText(E.Editor);
  auto Back = LoadText(Saved);
  TQXReportTableItemInfo* B = FirstReportTable(Back->GetData());
  ASSERT_NE(B, nullptr);
  // Saving the loaded document again shows that loading lost nothing the first save wrote, but not
  // that the first save wrote everything. The getters below cover that second gap for values with
  // an unusual type, colour or nesting depth.
  EXPECT_EQ(SaveText(*Back), Saved);
  EXPECT_EQ(PropertiesToText(*B), PropertiesToText(T));
  EXPECT_EQ(B->GetRowGenerationRules()->GetItem(0)->GetHighlightColor(), 0x80123456u);
  EXPECT_EQ(B->GetRowGenerationRules()->GetItem(0)->GetSubRules()->GetItem(0)->GetSubRules()->Count(), 1);
  EXPECT_EQ(B->GetCrossTabulation()->HighlightColor, 0xFF000000u);
  EXPECT_EQ(B->GetCrossTabulation()->GetLevels()->GetItem(0)->MinValue.VarType(), varInt64);
  EXPECT_EQ(B->GetReportCells(1, 1)->GetValue().VarType(), varInt64);
  EXPECT_EQ(B->GetReportCells(1, 1)->GetVisualizerId(), 17);
  EXPECT_EQ(B->GetReportCells(1, 2)->GetHighlightColor(), 0x8089C541u);
}

// The names are searched for in the whole saved text, so a property counts as stored even when it
// is written with its default value. The plain search for Background covers both the visualizers
// and the colour changers, whose stored names start with that word.
TEST(TableStorage, DefaultsWriteNothingOfTheirOwn) {
  EditorTable E(1, 1);
  const std::string Saved = SaveText(E.Editor);
  EXPECT_EQ(Saved.find("RowGenerationRules"), std::string::npos);
  EXPECT_EQ(Saved.find("HighlightColor"), std::string::npos);
  EXPECT_EQ(Saved.find("Variables"), std::string::npos);
  EXPECT_EQ(Saved.find("Background"), std::string::npos);
  // The check has to use the NoCreate getter, because GetCrossTabulation makes a definition when
  // there is none and would hide what saving did.
  EXPECT_EQ(E.Table->CrossTabulationNoCreate(), nullptr);  // saving made no definition
}

TEST(TableStorage, CellHighlightColourFollowsTheColourConvention) {
  // Rgb and Opacity say which of the two properties must be written. The default colour writes
  // neither; a colour of 0 differs from the default and so needs HighlightColor, but goes without
  // the opacity property.
  struct Case { TAlphaColor Color; bool Rgb, Opacity; };
  const Case cases[] = {{QXReportCellDefaultHighlight, false, false}, {0x8089C541, true, true}, {0, true, false}};
  for (const Case& c : cases) {
    TQXReportTableCellData Cell(nullptr);
    Cell.SetHighlightColor(c.Color);
    TQXFProperties Props;
    Cell.WriteQXFProperties(Props);
    bool Rgb = false, Opacity = false;
    // The whole list is walked and the hits are gathered, so the test does not depend on the order
    // in which the cell writes its properties.
    for (const auto& P : Props) {
      Rgb |= P.Name == u"HighlightColor";
      Opacity |= P.Name == u"HighlightColorOpacity";
    }
    EXPECT_EQ(Rgb, c.Rgb) << std::hex << c.Color;
    EXPECT_EQ(Opacity, c.Opacity) << std::hex << c.Color;
  }
}

TEST(TableStorage, MalformedOrForeignRuleTextIsAReadError) {
  const char* bad[] = {
      "\"RowGenerationRules = <\", \"item TQXCrossTabLevel\", \"end\", \">\"",  // wrong item class
      "\"RowGenerationRules = <\", \"item TNoSuchRule\", \"end\", \">\"",
      "\"RowGenerationRules = 5\"",
      "\"Bogus = 1\"",
  };
  // The text around the property is the same well-formed table each time, so the property is the
  // only reason to refuse it. Besides a wrong item class, the list has an unknown class, a number
  // in place of a collection, and an unknown property name.
  for (const char* props : bad) {
    const std::string qxf = std::string("qxf 1\nunits pixels\ntextstyle \"N\" font=\"Arial\" size=10\nparastyle \"N\"\n") +
                            "table style=-61 rows=1 cols=1\n  prop ReportTable = [" + props + "]\n  row\n    cell\n" +
                            "      text \"\"\n    end\nend\n";
    EXPECT_THROW(LoadText(qxf), EQuillonError) << props;
  }
}

TEST(TableStorage, CopiesKeepRulesVariablesAndCellQueries) {
  TQXReportTableItemInfo T(2, 1);
  AddRule(T, 1, 1)->GetSubRules()->Add()->SetDataQuery(u"n");
  T.GetVariables()->Add(u"v=1");
  T.GetReportCells(0, 0)->SetDataQuery(u"cq");
  T.GetReportCells(0, 0)->SetName(u"name");
  std::unique_ptr<TCustomQXItemInfo> C = T.Clone();
  auto* Copy = dynamic_cast<TQXReportTableItemInfo*>(C.get());
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(PropertiesToText(*Copy), PropertiesToText(T));
  EXPECT_EQ(Copy->GetReportCells(0, 0)->GetDataQuery(), u"cq");
  EXPECT_EQ(Copy->GetReportCells(0, 0)->GetName(), u"name");
  // Asking the copy for its rules gives it a block of its own, in which the rules name the copy as
  // their table. A rule still pointing at T would send changes and lookups to the wrong table.
  EXPECT_EQ(Copy->GetRowGenerationRules()->GetItem(0)->GetTable(), Copy);
  // The copies share their texts until one of them changes its own.
  Copy->GetRowGenerationRules()->GetItem(0)->SetDataQuery(u"changed");
  // An empty text is a change too: it must replace the copy's nested query and leave the
  // original's in place.
  Copy->GetRowGenerationRules()->GetItem(0)->GetSubRules()->GetItem(0)->SetDataQuery(u"");
  Copy->GetReportCells(0, 0)->SetDataQuery(u"changed cell");
  EXPECT_EQ(T.GetRowGenerationRules()->GetItem(0)->GetDataQuery(), u"q");
  EXPECT_EQ(T.GetRowGenerationRules()->GetItem(0)->GetSubRules()->GetItem(0)->GetDataQuery(), u"n");
  EXPECT_EQ(T.GetReportCells(0, 0)->GetDataQuery(), u"cq");
  // The other direction: a change in the original must not show through in the copy.
  T.GetReportCells(0, 0)->SetName(u"");
  EXPECT_EQ(Copy->GetReportCells(0, 0)->GetName(), u"name");
  EXPECT_EQ(Copy->GetRowGenerationRules()->GetItem(0)->GetDataQuery(), u"changed");
}

// A clone carries what a save and load would. The value is stored, so it is copied with its type;
// the colour value is not stored, so the copy has none even though the source cell holds one.
TEST(TableStorage, CopiesOfCellsCarryWhatTheirStoredPropertiesWouldCarry) {
  TQXReportTableItemInfo T(1, 3);
  T.GetReportCells(0, 0)->SetValue(Variant(std::int64_t{42}));
  T.GetReportCells(0, 0)->SetColorValue(Variant(u"not stored"));
  T.GetReportCells(0, 1)->SetHighlightColor(0x40102030);  // with opacity
  T.GetReportCells(0, 2)->SetVisualizerId(9);
  std::unique_ptr<TCustomQXItemInfo> C = T.Clone();
  auto& Copy = static_cast<TQXReportTableItemInfo&>(*C);
  EXPECT_EQ(Copy.GetReportCells(0, 0)->GetValue().VarType(), varInt64);
  EXPECT_EQ(Copy.GetReportCells(0, 0)->GetValue().ToInt64(), 42);
  EXPECT_TRUE(Copy.GetReportCells(0, 0)->GetColorValue().IsEmpty());
  TQXFProperties Want, Got;
  T.GetReportCells(0, 1)->WriteQXFProperties(Want);
  Copy.GetReportCells(0, 1)->WriteQXFProperties(Got);
  ASSERT_EQ(Got.size(), Want.size());
  // The shift leaves the opacity byte, 0x40 here. Equal property counts alone would not show that
  // the opacity kept its value.
  EXPECT_EQ(Copy.GetReportCells(0, 1)->GetHighlightColor() >> 24, T.GetReportCells(0, 1)->GetHighlightColor() >> 24);
  EXPECT_EQ(Copy.GetReportCells(0, 2)->GetVisualizerId(), 9);
  // This cell has a visualizer id and nothing else. Copying that one attribute must not turn the
  // empty value into a zero or an empty text.
  EXPECT_TRUE(Copy.GetReportCells(0, 2)->GetValue().IsEmpty());
}

TEST(TableStorage, CellHintAndReportAttributesShareOneBlockThroughCopyResetAndStorage) {
  // The hint made the block first: the report attributes must still find their place in it.
  EditorTable E(1, 2);
  TQXReportTableCellData& Cell = *E.Table->GetReportCells(0, 0);
  Cell.SetHint(u"hint first");
  Cell.SetDataQuery(u"q");
  Cell.SetName(u"n");
  Cell.SetValue(Variant(std::int64_t{7}));
  Cell.SetColorValue(Variant(u"red"));
  EXPECT_EQ(Cell.GetHint(), u"hint first");
  EXPECT_EQ(Cell.GetDataQuery(), u"q");

  TQXReportTableCellData& Other = *E.Table->GetReportCells(0, 1);
  // Hint, query and name come across but the value does not. Cloning a whole table differs here:
  // it does carry the cells' values.
  Other.AssignAttributesFrom(Cell, false, 1, 1);
  EXPECT_EQ(Other.GetHint(), u"hint first");
  EXPECT_EQ(Other.GetDataQuery(), u"q");
  EXPECT_EQ(Other.GetName(), u"n");
  EXPECT_TRUE(Other.GetValue().IsEmpty());  // values are never copied
  // The hint was copied from Cell a moment ago, so this shows that the two cells hold separate
  // blocks afterwards.
  Other.SetHint(u"changed");
  EXPECT_EQ(Cell.GetHint(), u"hint first");

  const std::string Saved = SaveText(E.Editor);
  auto Back = LoadText(Saved);
  TQXReportTableItemInfo* B = FirstReportTable(Back->GetData());
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetReportCells(0, 0)->GetHint(), u"hint first");
  EXPECT_EQ(B->GetReportCells(0, 0)->GetValue().ToInt64(), 7);
  EXPECT_EQ(B->GetReportCells(0, 1)->GetHint(), u"changed");
  EXPECT_EQ(SaveText(*Back), Saved);

  // A reset clears the hint but keeps the query, and both live in the same block. It therefore has
  // to restore single attributes and cannot simply drop the block.
  Cell.ResetProperties();
  EXPECT_EQ(Cell.GetHint(), u"");
  EXPECT_EQ(Cell.GetDataQuery(), u"q");  // not a reset attribute
  // A cell whose report attribute made the block keeps a hint set afterwards.
  TQXReportTableCellData Fresh(nullptr);
  Fresh.SetName(u"only name");
  Fresh.SetHint(u"then hint");
  EXPECT_EQ(Fresh.GetName(), u"only name");
  EXPECT_EQ(Fresh.GetHint(), u"then hint");

  // Ids and highlight colour live in the block too: a copy from a cell without a block
  // takes their defaults, and a reset brings them back.
  TQXReportTableCellData Plain(nullptr), Marked(nullptr);
  Marked.SetVisualizerId(3);
  Marked.SetColorChangerId(4);
  Marked.SetHighlightColor(0x80102030);
  EXPECT_EQ(Plain.GetVisualizerId(), -1);
  EXPECT_EQ(Plain.GetHighlightColor(), QXReportCellDefaultHighlight);
  // Every attribute is taken from the source, its absent ones included: Fresh had a name, Marked
  // has none, so the name becomes empty.
  Fresh.AssignAttributesFrom(Marked, false, 1, 1);
  EXPECT_EQ(Fresh.GetVisualizerId(), 3);
  EXPECT_EQ(Fresh.GetColorChangerId(), 4);
  EXPECT_EQ(Fresh.GetHighlightColor(), 0x80102030u);
  EXPECT_EQ(Fresh.GetName(), u"");  // Marked has none
  // Plain has no block to copy from. The assignment must still write the defaults, -1 for the ids
  // and the default highlight, or Fresh would keep what it took from Marked.
  Fresh.AssignAttributesFrom(Plain, false, 1, 1);
  EXPECT_EQ(Fresh.GetVisualizerId(), -1);
  EXPECT_EQ(Fresh.GetColorChangerId(), -1);
  EXPECT_EQ(Fresh.GetHighlightColor(), QXReportCellDefaultHighlight);
  Marked.ResetProperties();
  EXPECT_EQ(Marked.GetVisualizerId(), -1);
  EXPECT_EQ(Marked.GetHighlightColor(), QXReportCellDefaultHighlight);
}

TEST(TableUndo, PropertyChangesAreUndoneAndRedone) {
  EditorTable E(3, 1);
  TQXReportTableItemInfo& T = *E.Table;
  AddRule(T, 0, 1, u"old");
  // The list belongs to no table and lives on the stack, so the table can take over its contents
  // but never the list object itself.
  TQXRowGenerationRules New(nullptr);
  New.Add()->SetDataQuery(u"new");
  New.Add()->SetDataQuery(u"second");
  T.SetRowGenerationRules(&New);
  ASSERT_EQ(T.GetRowGenerationRules()->Count(), 2);
  // The setter records its change as one undo step of this type. A single Undo therefore goes from
  // the two new rules straight back to the old one.
  EXPECT_EQ(E.Editor.GetUndoList().CurrentUndoType(), qxutModifyTableProps);
  ASSERT_TRUE(E.Editor.Undo());
  ASSERT_EQ(T.GetRowGenerationRules()->Count(), 1);
  EXPECT_EQ(T.GetRowGenerationRules()->GetItem(0)->GetDataQuery(), u"old");
  ASSERT_TRUE(E.Editor.Redo());
  EXPECT_EQ(T.GetRowGenerationRules()->Count(), 2);

  TQXCrossTab X(nullptr);
  X.TextForEmptyCells = u"-";
  T.SetCrossTabulation(&X);
  ASSERT_TRUE(E.Editor.Undo());
  // GetCrossTabulation supplies a default definition when there is none, so the empty text is
  // expected whether undo restored a default definition or removed it altogether.
  EXPECT_EQ(T.GetCrossTabulation()->TextForEmptyCells, u"");
}

TEST(TableUndo, VariablesMoveTheirObjectsIntoTheTableAndBack) {
  EditorTable E(1, 1);
  TQXReportTableItemInfo& T = *E.Table;
  // The test deletes neither of its two objects; they go into lists that take charge of them, and
  // the undo record holds whichever one the table is not using at the moment.
  auto* OldObj = new TObject;
  T.GetVariables()->AddObject(u"a=1", OldObj);
  TStringList Given;
  auto* NewObj = new TObject;
  Given.AddObject(u"b=2", NewObj);
  T.SetVariables(&Given);
  EXPECT_EQ(Given.Count(), 1);
  // The text stays in the caller's list but its object is gone from there. If both lists kept the
  // pointer, two owners could free the same object.
  EXPECT_EQ(Given.Objects(0), nullptr);
  EXPECT_EQ(T.GetVariables()->Objects(0), NewObj);
  ASSERT_TRUE(E.Editor.Undo());
  ASSERT_EQ(T.GetVariables()->Count(), 1);
  EXPECT_EQ(T.GetVariables()->Strings(0), u"a=1");
  // Comparing pointers, not contents, shows that undo hands back the very object that was there
  // before and not a copy of it.
  EXPECT_EQ(T.GetVariables()->Objects(0), OldObj);
  ASSERT_TRUE(E.Editor.Redo());
  EXPECT_EQ(T.GetVariables()->Objects(0), NewObj);  // freed with the table, once
}

TEST(TableUndo, CellPropertiesAreUndoableAndCopiedAsTheTableSays) {
  EditorTable E(1, 2);
  TQXReportTableItemInfo& T = *E.Table;
  T.SetCellDataQuery(u"q", 0, 0);
  T.SetCellName(u"n", 0, 0);
  T.SetCellVisualizer(4, 0, 0);
  // Assigning through the table differs from calling the cell's own method: the table leaves the
  // target's name alone, because a name identifies one cell, while the cell's AssignAttributesFrom
  // copies it too.
  T.DoAssignCellAttributes(-1, 0, 1, *T.GetReportCells(0, 0), false, 1, 1);
  EXPECT_EQ(T.GetReportCells(0, 1)->GetDataQuery(), u"q");
  EXPECT_EQ(T.GetReportCells(0, 1)->GetVisualizerId(), 4);
  EXPECT_EQ(T.GetReportCells(0, 1)->GetName(), u"");  // the name stays with its cell
  T.GetReportCells(0, 1)->AssignAttributesFrom(*T.GetReportCells(0, 0), false, 1, 1);
  EXPECT_EQ(T.GetReportCells(0, 1)->GetName(), u"n");
  // From a cell without them, the attributes go back to empty; the value stays with its cell.
  T.GetReportCells(0, 1)->SetValue(Variant(std::int64_t{7}));
  const TQXReportTableCellData Plain(nullptr);
  T.GetReportCells(0, 1)->AssignAttributesFrom(Plain, false, 1, 1);
  EXPECT_EQ(T.GetReportCells(0, 1)->GetName(), u"");
  EXPECT_EQ(T.GetReportCells(0, 1)->GetDataQuery(), u"");
  EXPECT_EQ(T.GetReportCells(0, 1)->GetValue().ToInt64(), 7);
  // The query, the name and the visualizer were set by three calls, yet one Undo brings both
  // checked attributes back to their defaults.
  ASSERT_TRUE(E.Editor.Undo());  // the recorded changes go back together
  EXPECT_EQ(T.GetReportCells(0, 0)->GetVisualizerId(), -1);
  EXPECT_EQ(T.GetReportCells(0, 0)->GetDataQuery(), u"");
}

namespace {
// Props is placed between the brackets as it stands, so the caller supplies the quoted strings and
// the commas between them.
std::string TableWithProps(const std::string& Props) {
  return "qxf 1\nunits pixels\ntextstyle \"N\" font=\"Arial\" size=10\nparastyle \"N\"\ntable style=-61 rows=1 cols=1\n"
         "  prop ReportTable = [" + Props + "]\n  row\n    cell\n      text \"\"\n    end\nend\n";
}
}  // namespace

namespace {
// The search resumes one character after each hit, so overlapping hits count as well: "aa" occurs
// twice in "aaa". Callers that look for a reference include the line break, which keeps @1 from
// matching @10.
std::size_t Occurrences(const std::string& S, const std::string& Part) {
  std::size_t N = 0;
  for (std::size_t P = S.find(Part); P != std::string::npos; P = S.find(Part, P + 1)) ++N;
  return N;
}

const char* SharedHead = "units pixels\ntextstyle \"N\" font=\"Arial\" size=10\nparastyle \"N\"\n";
const char* Rules = "[\"RowGenerationRules = <\", \"item TQXRowGenerationRule\", \"DataQuery = 'q'\", \"end\", \">\"]";

// Lines is inserted unchanged and may hold several properties, each ending in its own line break.
// An empty string gives a table without any.
std::string OneCellTable(const std::string& Lines) {
  return "table style=-61 rows=1 cols=1\n" + Lines + "  row\n    cell\n      text \"\"\n    end\nend\n";
}
}  // namespace

TEST(TableStorage, RepeatedRulesAreWrittenOnceAndReadBackTheSame) {
  EditorTable E(2, 1);
  AddRule(*E.Table, 1, 1, u"SELECT a long query that every copy of the table repeats");
  for (int i = 0; i < 2; ++i) E.Editor.GetData().AddItem(E.Table->Clone());
  const std::string Saved = SaveText(E.Editor);
  // Three tables: the published block and the rule list are each written out once.
  EXPECT_EQ(Occurrences(Saved, "every copy"), 2u) << Saved;
  // The first table defines a block by writing its id followed by the contents; the two clones
  // then write the id alone. The same split is checked for the rule list, where an opening bracket
  // marks the definition.
  EXPECT_EQ(Occurrences(Saved, "published @1\n"), 1u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "published = @1\n"), 2u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "= @2 ["), 1u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "= @2\n"), 2u) << Saved;
  auto Back = LoadText(Saved);
  int Tables = 0;
  for (int i = 0; i < Back->GetData().ItemCount(); ++i)
    if (auto* T = dynamic_cast<TQXReportTableItemInfo*>(Back->GetData().GetItem(i))) {
      ++Tables;
      // A table that only referred to the blocks must end up with the same properties as the one
      // that defined them.
      EXPECT_EQ(PropertiesToText(*T), PropertiesToText(*E.Table));
    }
  EXPECT_EQ(Tables, 3);
  EXPECT_EQ(SaveText(*Back), Saved);
}

// Tables of two kinds, interleaved: each copy refers to its own kind's blocks, in both
// encodings.
TEST(TableStorage, InterleavedTablesReferToTheirOwnSharedBlocks) {
  EditorTable E(2, 1);
  AddRule(*E.Table, 1, 1, u"SELECT the first kind of table's rows");
  auto Other = std::make_unique<TQXReportTableItemInfo>(2, 1);
  AddRule(*Other, 0, 2, u"SELECT the second kind of table's rows");
  // The texts are taken now because Other is moved into the document further down and is null
  // after that.
  const String Texts[2] = {PropertiesToText(*E.Table), PropertiesToText(*Other)};
  for (int i = 0; i < 2; ++i) {
    E.Editor.GetData().AddItem(Other->Clone());
    E.Editor.GetData().AddItem(E.Table->Clone());
  }
  // The moved table goes in last, which makes the order first, second, first, second, first,
  // second kind. Ids follow the first appearance, so the second kind starts at @3.
  E.Editor.GetData().AddItem(std::move(Other));
  const std::string Saved = SaveText(E.Editor);
  // First kind: published @1, rules @2; second kind: @3 and @4.
  EXPECT_EQ(Occurrences(Saved, "published = @1\n"), 2u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "published = @3\n"), 2u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "ReportTable = @2\n"), 2u) << Saved;
  EXPECT_EQ(Occurrences(Saved, "ReportTable = @4\n"), 2u) << Saved;
  auto Back = LoadText(Saved);
  TMemoryStream Binary;
  E.Editor.SaveQXFToStream(Binary, false);
  // Saving left the position at the end of the stream, and loading reads from the current
  // position.
  Binary.SetPosition(0);
  TCustomQuillon FromBinary;
  FromBinary.LoadQXFFromStream(Binary);
  for (TCustomQuillon* Doc : {Back.get(), &FromBinary}) {
    std::vector<String> Got;
    for (int i = 0; i < Doc->GetData().ItemCount(); ++i)
      if (auto* T = dynamic_cast<TQXReportTableItemInfo*>(Doc->GetData().GetItem(i))) Got.push_back(PropertiesToText(*T));
    // A reference resolved to the wrong block would put the other kind's query into a table and
    // break the alternation. The text item at the start of the document is no report table and is
    // skipped by the cast.
    EXPECT_EQ(Got, (std::vector<String>{Texts[0], Texts[1], Texts[0], Texts[1], Texts[0], Texts[1]}));
  }
  EXPECT_EQ(SaveText(*Back), Saved);
}

TEST(TableStorage, FilesWithoutSharedBlocksReadAsTheirSharedForm) {
  const std::string Old = std::string("qxf 1\n") + SharedHead + OneCellTable(std::string("  prop ReportTable = ") + Rules + "\n") +
                          OneCellTable(std::string("  prop ReportTable = ") + Rules + "\n");
  // The id 7 is arbitrary: a block needs an id that is defined before it is used, not one that
  // starts at 1. Saving numbers the blocks afresh, which is why both documents give the same text.
  const std::string New = std::string("qxf 2\n") + SharedHead + OneCellTable(std::string("  prop ReportTable = @7 ") + Rules + "\n") +
                          OneCellTable("  prop ReportTable = @7\n");
  auto A = LoadText(Old), B = LoadText(New);
  EXPECT_EQ(SaveText(*A), SaveText(*B));
  // Equal saves alone would also result if both documents had lost their rules, so the query is
  // looked at directly.
  EXPECT_EQ(FirstReportTable(B->GetData())->GetRowGenerationRules()->GetItem(0)->GetDataQuery(), u"q");
}

TEST(TableStorage, MalformedSharedBlocksAreRefusedNamingTheLine) {
  // This definition and the next use the same id for different kinds of block, a property value
  // and a published block, so that a reference of the wrong kind can be tried in both directions.
  const std::string Def = std::string("  prop ReportTable = @1 ") + Rules + "\n";
  const std::string Pub = "  published @1\n    Processed = True\n  end published\n";
  struct Case { std::string Version, First, Second; int Line; const char* What; };
  const Case cases[] = {
      {"2", "  prop ReportTable = @1\n", "", 6, "refers to no block"},
      {"2", Def, Def, 13, "defined twice (first at line 6)"},
      {"2", Def, "  published = @1\n", 13, "not a published block"},
      {"2", Pub, "  prop ReportTable = @1\n", 15, "not a property value"},
      {"2", "  published = @2\n", "", 6, "refers to no block"},
      {"2", "  prop ReportTable = @2 @1\n", "", 6, "must be written out"},
      {"2", "  prop ReportTable = @0\n", "", 6, "bad shared block id"},
      {"2", "  prop ReportTable = @1x\n", "", 6, "bad shared block id"},
      {"1", Def, "", 6, "need version 2"},
  };
  for (const Case& c : cases) {
    std::string Qxf = "qxf " + c.Version + "\n" + SharedHead + OneCellTable(c.First);
    if (!c.Second.empty()) Qxf += OneCellTable(c.Second);
    // The exception is caught by hand because its message matters: it has to name both the line
    // and the reason. Text that loads without an exception is recorded as a failure, and the
    // remaining cases still run.
    try {
      LoadText(Qxf);
      ADD_FAILURE() << "accepted:\n" << Qxf;
    } catch (const EQuillonError& E) {
      const std::string M = StringToUtf8(E.Message());
      EXPECT_NE(M.find("QXF line " + std::to_string(c.Line) + ":"), std::string::npos) << M;
      EXPECT_NE(M.find(c.What), std::string::npos) << M;
    }
  }
}

TEST(TableVisualizers, VisualizersAndColourChangersReadBackWithClassesAndIds) {
  EditorTable E(1, 1);
  TQXReportTableItemInfo& T = *E.Table;
  auto* V = static_cast<TQXReportAreaSizeVisualizer*>(T.GetBackgroundVisualizers()->Add(ClassOf<TQXReportAreaSizeVisualizer>()));
  V->ValueString = u"{Qty}";
  TQXReportColorChangerItem* C = T.GetBackgroundColorChangers()->Add();
  C->SetAlphaColorEnd(0x80112233);
  // 150 is above the largest percentage, and the value read back at the end is 100.
  C->SetPercentMiddle(150);
  // Cells refer to visualizers and colour changers by id and look them up in the table's lists.
  // The ids must therefore come through storage unchanged, or the loaded cell would find nothing.
  T.GetReportCells(0, 0)->SetVisualizerId(V->GetId());
  T.GetReportCells(0, 0)->SetColorChangerId(C->GetId());
  const std::string Saved = SaveText(E.Editor);
  EXPECT_NE(Saved.find("BackgroundVisualizersProp"), std::string::npos);
  auto Back = LoadText(Saved);
  TQXReportTableItemInfo* B = FirstReportTable(Back->GetData());
  TQXReportTableCellData* Cell = B->GetReportCells(0, 0);
  ASSERT_NE(dynamic_cast<TQXReportAreaSizeVisualizer*>(Cell->GetVisualizer()), nullptr);
  EXPECT_EQ(Cell->GetVisualizer()->ValueString, u"{Qty}");
  ASSERT_NE(Cell->GetColorChanger(), nullptr);
  EXPECT_EQ(Cell->GetColorChanger()->GetAlphaColorEnd(), 0x80112233u);
  EXPECT_EQ(Cell->GetColorChanger()->GetPercentMiddle(), 100.0f);
  EXPECT_EQ(SaveText(*Back), Saved);
}

TEST(TableVisualizers, ListsMadeOnDemandCopyAndStoreAsEmptyOnes) {
  // A table never asked for its variables, visualizers or colour changers saves and copies as one whose
  // lists are empty; copying such a table over one that has them empties them.
  EditorTable Fresh(1, 1), Asked(1, 1);
  // These getters are called for their side effect of creating the empty lists.
  Asked.Table->GetVariables();
  Asked.Table->GetBackgroundVisualizers();
  Asked.Table->GetBackgroundColorChangers();
  EXPECT_EQ(SaveText(Fresh.Editor), SaveText(Asked.Editor));
  EXPECT_EQ(Fresh.Table->GetReportCells(0, 0)->GetVisualizer(), nullptr);
  EXPECT_EQ(Fresh.Table->GetReportCells(0, 0)->GetColorChanger(), nullptr);

  TQXReportTableItemInfo Full(1, 1);
  Full.GetVariables()->Add(u"v=1");
  auto* V = Full.GetBackgroundVisualizers()->Add(ClassOf<TQXReportAreaSizeVisualizer>());
  Full.GetReportCells(0, 0)->SetVisualizerId(static_cast<TQXReportAreaSizeVisualizer*>(V)->GetId());
  Full.GetReportCells(0, 0)->SetColorChangerId(Full.GetBackgroundColorChangers()->Add()->GetId());
  // Both lookups are shown to work first, so that the null results after the assignment can only
  // come from the emptied lists.
  ASSERT_NE(Full.GetReportCells(0, 0)->GetVisualizer(), nullptr);
  ASSERT_NE(Full.GetReportCells(0, 0)->GetColorChanger(), nullptr);
  // The source has no list objects at all. The assignment has to treat that as empty lists and
  // clear the target's, not skip them for want of something to copy.
  Full.AssignProperties(*Fresh.Table);
  EXPECT_EQ(Full.GetVariables()->Count(), 0);
  EXPECT_EQ(Full.GetBackgroundVisualizers()->Count(), 0);
  EXPECT_EQ(Full.GetReportCells(0, 0)->GetVisualizer(), nullptr);
  EXPECT_EQ(Full.GetBackgroundColorChangers()->Count(), 0);
  EXPECT_EQ(Full.GetReportCells(0, 0)->GetColorChanger(), nullptr);
  EXPECT_EQ(PropertiesToText(Full), PropertiesToText(*Fresh.Table));

  std::unique_ptr<TCustomQXItemInfo> C = Asked.Table->Clone();
  EXPECT_EQ(PropertiesToText(*C), PropertiesToText(*Fresh.Table));
}

TEST(TableStorage, NestedRulesMadeOnDemandStoreAndCopyAsEmptyOnes) {
  // A rule never asked for its nested rules saves and copies as one whose collection is empty;
  // copying it over a rule that has nested rules empties them.
  TQXReportTableItemInfo Fresh(2, 1), Asked(2, 1);
  TQXRowGenerationRule* F = AddRule(Fresh, 1, 1);
  AddRule(Asked, 1, 1)->GetSubRules();
  // Checked before and after storing: GetSubRules would create the collection, so only the
  // NoCreate getter can tell whether something else did.
  EXPECT_EQ(F->SubRulesNoCreate(), nullptr);
  EXPECT_EQ(PropertiesToText(Fresh), PropertiesToText(Asked));
  EXPECT_EQ(F->SubRulesNoCreate(), nullptr);  // storing made nothing

  TQXReportTableItemInfo Full(2, 1);
  AddRule(Full, 1, 1)->GetSubRules()->Add()->SetDataQuery(u"n");
  // A source rule without a nested collection must remove the target's nested rule, not leave it
  // standing.
  Full.AssignProperties(Fresh);
  EXPECT_EQ(Full.GetRowGenerationRules()->GetItem(0)->GetSubRules()->Count(), 0);
  EXPECT_EQ(PropertiesToText(Full), PropertiesToText(Fresh));

  std::unique_ptr<TCustomQXItemInfo> C = Fresh.Clone();
  auto* Copy = dynamic_cast<TQXReportTableItemInfo*>(C.get());
  ASSERT_NE(Copy, nullptr);
  // Reading the copy's rules gives it its own block, and even then a nested collection that the
  // source never had is not made.
  EXPECT_EQ(Copy->GetRowGenerationRules()->GetItem(0)->SubRulesNoCreate(), nullptr);
  EXPECT_EQ(PropertiesToText(*Copy), PropertiesToText(Asked));
}

TEST(TableStorage, CrossTabMadeOnDemandStoresAndCopiesAsADefaultOne) {
  // A table never asked for its cross-tab saves and copies as one with a default definition;
  // copying it over a table with a cross-tab leaves the target as a copy would.
  EditorTable Fresh(2, 2), Asked(2, 2);
  Asked.Table->GetCrossTabulation();
  EXPECT_EQ(SaveText(Fresh.Editor), SaveText(Asked.Editor));
  EXPECT_EQ(Fresh.Table->CrossTabulationNoCreate(), nullptr);
  // A definition that exists but has no levels counts as no cross-tab here, so callers can ask
  // this question without caring whether the definition was ever made.
  EXPECT_FALSE(Asked.Table->HasCrossTabLevels());

  TQXReportTableItemInfo Full(2, 2);
  Full.GetCrossTabulation()->GetLevels()->Add()->FieldName = u"f";
  // A second field is changed so that the assignment is seen to reset the whole definition and not
  // just empty its levels.
  Full.GetCrossTabulation()->MaxColCount = 7;
  EXPECT_TRUE(Full.HasCrossTabLevels());
  Full.AssignProperties(*Fresh.Table);
  EXPECT_FALSE(Full.HasCrossTabLevels());
  EXPECT_EQ(PropertiesToText(Full), PropertiesToText(*Asked.Table));
  EXPECT_EQ(PropertiesToText(*Full.GetCrossTabulation()), PropertiesToText(*Asked.Table->GetCrossTabulation()));

  std::unique_ptr<TCustomQXItemInfo> C = Fresh.Table->Clone();
  auto* Copy = dynamic_cast<TQXReportTableItemInfo*>(C.get());
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->CrossTabulationNoCreate(), nullptr);
}

TEST(TableVisualizers, LookupsOutsideTheCollectionsGiveNothing) {
  TQXReportTableItemInfo T(1, 1);
  TQXReportTableCellData* Cell = T.GetReportCells(0, 0);
  // The setter accepts an id that no visualizer has. The mismatch shows up on lookup instead, as
  // index -1, and that index passed on to GetVisualizer gives null.
  Cell->SetVisualizerId(12345);
  EXPECT_EQ(Cell->GetVisualizerIndex(), -1);
  EXPECT_EQ(Cell->GetVisualizer(-1), nullptr);
  EXPECT_EQ(Cell->GetVisualizer(3), nullptr);  // past the end
  EXPECT_EQ(Cell->GetColorChanger(), nullptr);
}

TEST(TableVisualizers, StoredCollectionsAcceptOnlyTheirOwnItemClasses) {
  const char* bad[] = {
      "\"BackgroundVisualizersProp = 5\"",
      "\"BackgroundVisualizersProp = <\", \"item TQXReportColorChangerItem\", \"end\", \">\"",
      "\"BackgroundVisualizersProp = <\", \"item TQXRowGenerationRule\", \"end\", \">\"",
      "\"BackgroundColorChangers = <\", \"item TQXReportAreaSizeVisualizer\", \"end\", \">\"",
  };
  for (const char* props : bad) EXPECT_THROW(LoadText(TableWithProps(props)), EQuillonError) << props;
  // The accepted counterpart of the list above: the same wrapper with the right item class loads.
  // The stored id 7 is kept rather than replaced by a new one, and FindById answers with the
  // item's index, 0.
  auto Good = LoadText(TableWithProps("\"BackgroundVisualizersProp = <\", \"item TQXReportAreaSizeVisualizer\", \"IDProp = 7\", "
                                      "\"end\", \">\""));
  EXPECT_EQ(FirstReportTable(Good->GetData())->GetBackgroundVisualizers()->FindById(7), 0);
}

TEST(TableVisualizers, UndoAndRedoKeepTheIdsCellsPointAt) {
  EditorTable E(1, 1);
  TQXReportTableItemInfo& T = *E.Table;
  TQXReportValueVisualizers Old(nullptr);
  Old.Add(ClassOf<TQXReportAreaSizeVisualizer>());
  T.SetBackgroundVisualizers(&Old);
  const TQXValueVisualizerId Id = T.GetBackgroundVisualizers()->GetItem(0)->GetId();
  // Assigning a list keeps the ids of its items. New ids would cut off cells that already refer to
  // the old ones.
  EXPECT_EQ(Id, Old.GetItem(0)->GetId());
  TQXReportValueVisualizers New(nullptr);
  T.SetBackgroundVisualizers(&New);
  EXPECT_EQ(T.GetBackgroundVisualizers()->Count(), 0);
  ASSERT_TRUE(E.Editor.Undo());
  ASSERT_EQ(T.GetBackgroundVisualizers()->Count(), 1);
  EXPECT_EQ(T.GetBackgroundVisualizers()->GetItem(0)->GetId(), Id);
  EXPECT_NE(dynamic_cast<TQXReportAreaSizeVisualizer*>(T.GetBackgroundVisualizers()->GetItem(0)), nullptr);
  // A second round trip, because the redo takes the restored item away again and the undo after it
  // must bring back the same id once more.
  ASSERT_TRUE(E.Editor.Redo());
  ASSERT_TRUE(E.Editor.Undo());
  EXPECT_EQ(T.GetBackgroundVisualizers()->FindById(Id), 0);
}

TEST(TableVisualizers, DrawnIdsAreUniqueAndAvoidForbiddenOnes) {
  TQXReportColorChangers C(nullptr);
  std::vector<TQXValueVisualizerId> Ids;
  for (int i = 0; i < 50; ++i) Ids.push_back(C.Add()->GetId());
  // adjacent_find compares neighbours only, so equal ids have to be brought together first.
  // Sorting also puts the smallest id in front, where one check rules out 0 and the negative
  // values, among them the -1 that cells use for no visualizer.
  std::sort(Ids.begin(), Ids.end());
  EXPECT_EQ(std::adjacent_find(Ids.begin(), Ids.end()), Ids.end());
  EXPECT_GE(Ids.front(), 1);
  EXPECT_EQ(C.FindById(-1), -1);
}
