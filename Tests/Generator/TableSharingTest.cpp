// Copies of a report table share one block of rules and cross-tab definition: a copy that
// asks for its own gets it without touching the others, and a processed table whose block
// came through unchanged shares it again.
#include <gtest/gtest.h>

#include <functional>

#include "TableHarness.h"
#include "Quillon/QXFormat.h"
#include "Rtl/PropertyStreaming.h"

using namespace qx;
using namespace qx::test;

namespace {

// Two rows: a rule on row 1 with a nested rule and a script, and a one-level cross-tab.
std::unique_ptr<TQXReportTableItemInfo> LetterTable() {
  auto T = std::make_unique<TQXReportTableItemInfo>(3, 2);
  TQXRowGenerationRule* R = T->GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetRowCount(2);
  R->SetDataQuery(u"SELECT * FROM orders WHERE customer = {:id}");
  R->SetName(u"o");
  R->GetScript(QXRuleScriptOnEnd)->Add(u"{$set x = 1}");
  TQXRowGenerationNestedRule* N = R->GetSubRules()->Add();
  N->SetFirstRow(1);
  N->SetDataQuery(u"lines");
  N->SetSkipLeftColCount(1);
  TQXCrossTab* X = T->GetCrossTabulation();
  X->Column = 1;
  TQXCrossTabLevel* L = X->GetLevels()->Add();
  L->FieldName = u"month";
  L->Step = Variant(std::int64_t{1});
  return T;
}

std::unique_ptr<TQXReportTableItemInfo> CopyOf(const TQXReportTableItemInfo& T) {
  std::unique_ptr<TCustomQXItemInfo> C = T.Clone();
  return std::unique_ptr<TQXReportTableItemInfo>(static_cast<TQXReportTableItemInfo*>(C.release()));
}

TQXRowGenerationRule& FirstRule(TQXReportTableItemInfo& T) { return *T.GetRowGenerationRules()->GetItem(0); }

TPersistent* PublishedObject(TQXReportTableItemInfo& T, StringView Name) {
  const TPropInfo* P = T.PublishedProperties().Find(Name);
  return P ? P->GetObject(T) : nullptr;
}

}  // namespace

TEST(TableSharing, CopiesShareTheBlockWhileTheyAreOnlyReadAndStored) {
  auto T = LetterTable();
  auto A = CopyOf(*T), B = CopyOf(*A);
  const String Text = PropertiesToText(*T);
  for (auto* C : {A.get(), B.get()}) {
    EXPECT_TRUE(C->SharesProperties());
    EXPECT_EQ(PropertiesToText(*C), Text);
    EXPECT_TRUE(C->HasCrossTabLevels());
    // Storing in the native format reads the block where it is.
    TQXFProperties Props;
    C->WriteQXFProperties(Props);
    EXPECT_TRUE(C->SharesProperties());
  }
  // A copy's own block belongs to it: the rules and the definition name their table.
  EXPECT_EQ(FirstRule(*A).GetTable(), A.get());
  EXPECT_EQ(FirstRule(*A).GetSubRules()->GetItem(0)->GetTable(), A.get());
  EXPECT_EQ(A->CrossTabulationNoCreate()->GetTable(), A.get());
  EXPECT_FALSE(A->SharesProperties());
  EXPECT_TRUE(B->SharesProperties());
  EXPECT_EQ(PropertiesToText(*A), Text);
  // A copy of a table without a cross-tab shares without one, and asking makes none.
  TQXReportTableItemInfo Plain(1, 1);
  auto P = CopyOf(Plain);
  EXPECT_EQ(P->CrossTabulationNoCreate(), nullptr);
  EXPECT_TRUE(P->SharesProperties());
}

TEST(TableSharing, EveryWriteThroughTheApiStaysInTheCopyThatMadeIt) {
  using TWrite = std::function<void(TQXReportTableItemInfo&)>;
  const std::pair<const char*, TWrite> Writes[] = {
      {"rule query", [](TQXReportTableItemInfo& C) { FirstRule(C).SetDataQuery(u"other"); }},
      {"nested rule", [](TQXReportTableItemInfo& C) { FirstRule(C).GetSubRules()->GetItem(0)->SetSkipLeftColCount(0); }},
      {"script", [](TQXReportTableItemInfo& C) { FirstRule(C).GetScript(QXRuleScriptOnEnd)->Add(u"more"); }},
      {"new rule", [](TQXReportTableItemInfo& C) { C.GetRowGenerationRules()->Add()->SetDataQuery(u"n"); }},
      {"rules replaced",
       [](TQXReportTableItemInfo& C) {
         TQXRowGenerationRules None(nullptr);
         C.SetRowGenerationRulesProperty(&None);
       }},
      {"cross-tab field", [](TQXReportTableItemInfo& C) { C.GetCrossTabulation()->TextForEmptyCells = u"-"; }},
      {"level", [](TQXReportTableItemInfo& C) { C.CrossTabulationNoCreate()->GetLevels()->GetItem(0)->FieldName = u"day"; }},
      {"cross-tab removed", [](TQXReportTableItemInfo& C) { C.SetCrossTabulationProperty(nullptr); }},
      {"property text", [](TQXReportTableItemInfo& C) { TextToProperties(u"RowGenerationRules = <\n>\n", C); }},
      // Through the published-property table, as a designer or a script host would.
      {"published rules",
       [](TQXReportTableItemInfo& C) {
         auto* Rules = dynamic_cast<TCollection*>(PublishedObject(C, u"RowGenerationRules"));
         static_cast<TQXRowGenerationRule*>(Rules->Items(0))->SetDataQuery(u"other");
       }},
      {"published cross-tab",
       [](TQXReportTableItemInfo& C) {
         static_cast<TQXCrossTab*>(PublishedObject(C, u"CrossTabulation"))->TextForEmptyCells = u"-";
       }},
      {"native property",
       [](TQXReportTableItemInfo& C) {
         C.ReadQXFProperty(u"ReportTable", TQXFValue(std::vector<String>{u"CrossTabulation = object TQXCrossTab",
                                                                          u"  FirstRow = 2", u"end"}));
       }},
  };
  for (const auto& [Name, Write] : Writes) {
    auto T = LetterTable();
    auto A = CopyOf(*T), B = CopyOf(*T);
    const String Text = PropertiesToText(*T);
    Write(*A);
    EXPECT_NE(PropertiesToText(*A), Text) << Name;
    EXPECT_EQ(PropertiesToText(*B), Text) << Name;
    EXPECT_EQ(PropertiesToText(*T), Text) << Name;
    // A changed copy keeps its own block, and later copies of it carry the change.
    EXPECT_FALSE(A->ShareUnchangedProperties()) << Name;
    EXPECT_EQ(PropertiesToText(*CopyOf(*A)), PropertiesToText(*A)) << Name;
    EXPECT_EQ(PropertiesToText(*CopyOf(*T)), Text) << Name;
  }
}

TEST(TableSharing, AnUnchangedOwnBlockIsGivenBackAndAChangedOneIsKept) {
  using TChange = std::function<void(TQXReportTableItemInfo&)>;
  // Each change leaves the stored text as it was or not; either way the block is kept.
  const std::pair<const char*, TChange> Changes[] = {
      {"rule replaced by an equal one with the next number",
       [](TQXReportTableItemInfo& C) {
         C.GetRowGenerationRules()->Add()->Assign(&FirstRule(C));
         C.GetRowGenerationRules()->Delete(0);
       }},
      {"level step of another kind", [](TQXReportTableItemInfo& C) { C.GetCrossTabulation()->GetLevels()->GetItem(0)->Step = Variant(1.0); }},
      {"empty script made", [](TQXReportTableItemInfo& C) { FirstRule(C).GetScript(QXRuleScriptOnStart); }},
      {"highlight colour", [](TQXReportTableItemInfo& C) { FirstRule(C).SetHighlightColor(0xFF000000); }},
      {"merge with previous", [](TQXReportTableItemInfo& C) { FirstRule(C).GetSubRules()->GetItem(0)->SetMergeWithPrevious(true); }},
  };
  for (const auto& [Name, Change] : Changes) {
    auto T = LetterTable();
    auto A = CopyOf(*T);
    Change(*A);
    const String Text = PropertiesToText(*A);
    EXPECT_FALSE(A->ShareUnchangedProperties()) << Name;
    EXPECT_FALSE(A->SharesProperties()) << Name;
    EXPECT_EQ(PropertiesToText(*A), Text) << Name;
  }

  auto T = LetterTable();
  auto A = CopyOf(*T);
  FirstRule(*A).SetDataQuery(u"other");
  FirstRule(*A).SetDataQuery(FirstRule(*T).GetDataQuery());  // a new text, the same characters
  EXPECT_TRUE(A->ShareUnchangedProperties());
  EXPECT_TRUE(A->SharesProperties());
  EXPECT_EQ(PropertiesToText(*A), PropertiesToText(*T));
  // A selected rule is the designer's pointer into the table's own rules.
  A->SelectedRule = &FirstRule(*A);
  EXPECT_FALSE(A->ShareUnchangedProperties());
  A->SelectedRule = nullptr;
  EXPECT_TRUE(A->ShareUnchangedProperties());
  // The template itself has nothing to share with until it is copied.
  auto Fresh = LetterTable();
  EXPECT_FALSE(Fresh->ShareUnchangedProperties());
  // A default definition stores as none does, but it is there to be asked for.
  TQXReportTableItemInfo Plain(1, 1);
  auto P = CopyOf(Plain);
  P->GetCrossTabulation();
  EXPECT_EQ(PropertiesToText(*P), PropertiesToText(Plain));
  EXPECT_FALSE(P->ShareUnchangedProperties());
  EXPECT_NE(P->CrossTabulationNoCreate(), nullptr);
}

TEST(TableSharing, ProcessedCopiesShareAgainAndSaveAsBefore) {
  const std::string Qxf =
      "qxf 1\nunits pixels\ntextstyle \"Normal\" font=\"Arial\" size=10\nparastyle \"Normal\"\n"
      "table style=-61 rows=2 cols=1\n"
      "  prop ReportTable = [\"RowGenerationRules = <\", \"  item TQXRowGenerationRule\", \"    FirstRow = 1\","
      " \"    DataQuery = 'orders'\", \"    Name = 'orders'\", \"  end\", \">\"]\n"
      "  row\n    cell\n      text \"Id\"\n    end\n  row\n    cell\n      text \"{Id}\"\n    end\nend\n";
  auto Editor = LoadText(Qxf);
  TCustomQXData& Data = Editor->GetData();
  // The generated letters of a report are copies of the template's table.
  const TQXReportTableItemInfo& Template = *FirstReportTable(Data);
  Data.AddItem(Template.Clone());
  Data.AddItem(Template.Clone());
  TTestDataProvider Provider;
  Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  TableGenerator Gen;
  Gen.SetDataProvider(&Provider);
  ASSERT_TRUE(Gen.Execute(Editor.get(), false));
  ASSERT_TRUE(Gen.Errors.empty());
  int Tables = 0;
  for (int i = 0; i < Data.ItemCount(); ++i)
    if (auto* T = dynamic_cast<TQXReportTableItemInfo*>(Data.GetItem(i))) {
      ++Tables;
      EXPECT_EQ(Grid(*T), (std::vector<std::string>{"Id", "1", "2"}));
      EXPECT_TRUE(T->Processed);
      // The template too: it was copied from, and its rules came through unchanged.
      EXPECT_TRUE(T->SharesProperties()) << i;
    }
  EXPECT_EQ(Tables, 3);
  TMemoryStream S;
  Editor->SaveQXFToStream(S, true);
  const std::string Saved(reinterpret_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
  auto Back = LoadText(Saved);
  TMemoryStream S2;
  Back->SaveQXFToStream(S2, true);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S2.Memory()), static_cast<std::size_t>(S2.GetSize())), Saved);
}

TEST(TableSharing, LaterCopiesSeeRulesAsAFreshCopyWouldWhateverHandlersDidBefore) {
  // A template table and four copies, processed in turn; a rule of two records each.
  const std::string Qxf =
      "qxf 1\nunits pixels\ntextstyle \"Normal\" font=\"Arial\" size=10\nparastyle \"Normal\"\n"
      "table style=-61 rows=1 cols=1\n"
      "  prop ReportTable = [\"RowGenerationRules = <\", \"  item TQXRowGenerationRule\", \"    DataQuery = 'orders'\","
      " \"    Name = 'orders'\", \"  end\", \">\"]\n"
      "  row\n    cell\n      text \"{Id}\"\n    end\nend\n";
  auto Editor = LoadText(Qxf);
  TCustomQXData& Data = Editor->GetData();
  const TQXReportTableItemInfo& Template = *FirstReportTable(Data);
  for (int i = 0; i < 4; ++i) Data.AddItem(Template.Clone());
  TTestDataProvider Provider;
  Provider.AddTable(u"orders", TTestTable({{u"Id", qxrftInteger}}, {{1}, {2}}));
  TableGenerator Gen;
  Gen.SetDataProvider(&Provider);
  // What a handler sees of the rule, per record; the second table's handler leaves changes
  // that compare equal: nested rules asked for, a rule added and deleted.
  struct TSeen {
    TQXReportTableItemInfo* Table;
    bool SubRules;
    int NextID, Count;
  };
  std::vector<TSeen> Seen;
  Gen.OnProcessRecord = [&](TCustomQXReportGenerator*, const String&, TQXRowGenerationCustomRule* Rule,
                            TQXReportTableCellData*, TQXReportGenerationSession*, int, TQXReportQueryProcessor*) {
    TCollection& Rules = *Rule->Collection();
    Seen.push_back({Rule->GetTable(), Rule->SubRulesNoCreate() != nullptr, Rules.NextID(), Rules.Count()});
    if (Seen.size() == 3) {
      Rule->GetSubRules();
      Rules.Delete(Rules.Add()->Index());
    }
  };
  ASSERT_TRUE(Gen.Execute(Editor.get(), false));
  ASSERT_TRUE(Gen.Errors.empty());
  std::vector<TQXReportTableItemInfo*> Tables;
  for (int i = 0; i < Data.ItemCount(); ++i)
    if (auto* T = dynamic_cast<TQXReportTableItemInfo*>(Data.GetItem(i))) Tables.push_back(T);
  ASSERT_EQ(Tables.size(), 5u);
  ASSERT_EQ(Seen.size(), 10u);
  for (std::size_t i = 0; i < Seen.size(); ++i) {
    EXPECT_EQ(Seen[i].Table, Tables[i / 2]) << i;
    if (i == 3) continue;  // the changing handler's own table
    EXPECT_FALSE(Seen[i].SubRules) << i;
    EXPECT_EQ(Seen[i].NextID, 1) << i;
    EXPECT_EQ(Seen[i].Count, 1) << i;
  }
  for (std::size_t t = 0; t < Tables.size(); ++t) {
    EXPECT_EQ(Grid(*Tables[t]), (std::vector<std::string>{"1", "2"})) << t;
    EXPECT_TRUE(Tables[t]->SharesProperties()) << t;
    EXPECT_EQ(Tables[t]->GetRowGenerationRules()->GetItem(0)->GetTable(), Tables[t]) << t;
  }
}

TEST(TableSharing, TablesInsideRepeatedCellsAreFilledPerRecordAndShareAgain) {
  // An order table whose repeated row holds a table of the order's lines.
  auto Editor = std::make_unique<TCustomQuillon>();
  Editor->GetData().AddText(u"x");
  auto* Outer = static_cast<TQXReportTableItemInfo*>(
      Editor->GetData().AddItem(std::make_unique<TQXReportTableItemInfo>(2, 1)));
  TQXRowGenerationRule* R = Outer->GetRowGenerationRules()->Add();
  R->SetFirstRow(1);
  R->SetDataQuery(u"orders");
  R->SetName(u"o");
  Outer->GetCells(0, 0)->SetItemText(0, u"Orders");
  Outer->GetCells(1, 0)->SetItemText(0, u"{o:Id}");
  auto Inner = std::make_unique<TQXReportTableItemInfo>(1, 1);
  TQXRowGenerationRule* L = Inner->GetRowGenerationRules()->Add();
  L->SetDataQuery(u"field:o:Lines");
  L->SetName(u"l");
  Inner->GetCells(0, 0)->SetItemText(0, u"{l:Item}");
  Outer->GetCells(1, 0)->AddItem(std::move(Inner));
  TTestTable Orders({{u"Id", qxrftInteger}, {u"Lines", qxrftUnknown}}, {{1}, {2}, {3}});
  const TTestTable Lines({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}});
  for (std::size_t i = 0; i < 3; ++i) Orders.SetDetail(u"Lines", i, Lines);
  TTestDataProvider Provider;
  Provider.AddTable(u"orders", Orders);
  TableGenerator Gen;
  Gen.SetDataProvider(&Provider);
  ASSERT_TRUE(Gen.Execute(Editor.get(), false));
  EXPECT_TRUE(Gen.Errors.empty());
  ASSERT_EQ(Outer->GetRowCount(), 4);
  int Sharing = 0;
  for (int r = 1; r < 4; ++r) {
    TQXTableCellData& Cell = *Outer->GetCells(r, 0);
    TQXReportTableItemInfo* T = FirstReportTable(Cell);
    ASSERT_NE(T, nullptr) << r;
    EXPECT_EQ(Grid(*T), (std::vector<std::string>{"pen", "ink"})) << r;
    EXPECT_TRUE(T->Processed) << r;
    // The first record's table was copied from nothing: it keeps its own block.
    Sharing += T->SharesProperties();
    EXPECT_EQ(T->GetRowGenerationRules()->GetItem(0)->GetTable(), T) << r;
  }
  EXPECT_GE(Sharing, 1);
}
