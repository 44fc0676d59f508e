// The document settings object: defaults without an object, storage in the native format,
// recording setters with undo of type 18, and the root editor of cells' document data.
#include <gtest/gtest.h>

#include "ScriptsTestUtil.h"

using namespace qx;
using namespace qx::test;

namespace {

std::vector<String> Lines(const TStrings* L) {
  std::vector<String> v;
  if (L)
    for (int i = 0; i < L->Count(); ++i) v.push_back(L->Strings(i));
  return v;
}

TEST(DocObject, ReadersGiveDefaultsAndCreateNothing) {
  TCustomQuillon editor;
  EXPECT_EQ(QXReportGetRootDataQuery(&editor), u"");
  EXPECT_FALSE(QXReportGetPageBreaksBetweenCopies(&editor));
  EXPECT_FALSE(QXReportGetHighlightRules(&editor));
  EXPECT_EQ(QXReportGetScript(&editor, qxrsOnStart), nullptr);
  EXPECT_EQ(editor.GetDocObjects().Count(), 0);
}

TEST(DocObject, TurningHighlightOffStillAddsTheObject) {
  TCustomQuillonEdit editor;
  QXReportSetHighlightRules(&editor, false);
  ASSERT_NE(GetQXReportDocObject(&editor, false), nullptr);
  EXPECT_EQ(editor.GetUndoList().UndoCount(), 0);
  EXPECT_EQ(editor.GetChangeCount(), 0);
}

TEST(DocObject, SettingsRoundTripThroughTheNativeFormat) {
  TCustomQuillon editor;
  LoadText(editor, Paragraphs({"body"}));
  QXReportSetRootDataQuery(&editor, u"orders where Id > 1", false);
  QXReportSetPageBreaksBetweenCopies(&editor, true, false);
  QXReportSetHighlightRules(&editor, true);
  QXReportSetScriptAsString(&editor, qxrsAfterRecord, u"set %a = 1\r\nif %a = 1\r\nendif", false);
  QXReportSetScriptAsString(&editor, qxrsOnEnd, u"set %b = \"x\"", false);
  QXReportGetScript(&editor, qxrsOnStart);  // an empty list is not stored

  const std::string text = SaveText(editor);
  EXPECT_EQ(text.find("Script_OnStart"), std::string::npos);
  TCustomQuillon copy;
  LoadText(copy, text);
  EXPECT_EQ(QXReportGetRootDataQuery(&copy), u"orders where Id > 1");
  EXPECT_TRUE(QXReportGetPageBreaksBetweenCopies(&copy));
  EXPECT_TRUE(QXReportGetHighlightRules(&copy));
  EXPECT_EQ(Lines(QXReportGetScript(&copy, qxrsAfterRecord)),
            (std::vector<String>{u"set %a = 1", u"if %a = 1", u"endif"}));
  EXPECT_EQ(Lines(QXReportGetScript(&copy, qxrsOnEnd)), (std::vector<String>{u"set %b = \"x\""}));
  EXPECT_EQ(SaveText(copy), text);
}

TEST(DocObject, FixtureTemplateNamesItsRootQuery) {
  TCustomQuillon editor;
  LoadText(editor, FixtureText("root-query-letters.qxf"));
  EXPECT_EQ(QXReportGetRootDataQuery(&editor), u"customers");
  EXPECT_TRUE(QXReportGetPageBreaksBetweenCopies(&editor));
  EXPECT_EQ(Lines(QXReportGetScript(&editor, qxrsOnStart)), (std::vector<String>{u"set %count = 0"}));
}

TEST(DocObject, UnchangedValueRecordsNothingButStillSignals) {
  TCustomQuillonEdit editor;
  QXReportSetRootDataQuery(&editor, u"orders", true);
  ASSERT_EQ(editor.GetUndoList().UndoCount(), 1);
  EXPECT_EQ(editor.GetUndoList().CurrentUndoType(), qxutModifyDocSettings);
  const int changes = editor.GetChangeCount();
  QXReportSetRootDataQuery(&editor, u"orders", true);
  EXPECT_EQ(editor.GetChangeCount(), changes + 1);
  // A sequence was begun but holds no record.
  const int sequences = editor.GetUndoList().UndoCount();
  int records = 0;
  for (int i = 0; i < sequences; ++i) records += static_cast<int>(editor.GetUndoList().GetUndoSequence(i).Items.size());
  EXPECT_EQ(records, 1);
}

TEST(DocObject, UndoRestoresEachSettingAndRecordsTheReverse) {
  TCustomQuillonEdit editor;
  QXReportSetRootDataQuery(&editor, u"orders", true);
  QXReportSetPageBreaksBetweenCopies(&editor, true, true);
  QXReportSetScriptAsString(&editor, qxrsBeforeRecord, u"set %a = 1", true);
  QXReportSetScriptAsString(&editor, qxrsBeforeRecord, u"set %a = 2\nset %b = 3", true);
  const auto& first = editor.GetUndoList().GetUndoSequence(0);
  ASSERT_EQ(first.Items.size(), 1u);
  EXPECT_EQ(first.Items[0]->Action, 19);
  EXPECT_FALSE(first.Items[0]->RequiresFormat());

  ASSERT_TRUE(editor.Undo());
  EXPECT_EQ(Lines(QXReportGetScript(&editor, qxrsBeforeRecord)), (std::vector<String>{u"set %a = 1"}));
  ASSERT_EQ(editor.GetUndoList().RedoCount(), 1);
  ASSERT_TRUE(editor.Redo());
  EXPECT_EQ(Lines(QXReportGetScript(&editor, qxrsBeforeRecord)),
            (std::vector<String>{u"set %a = 2", u"set %b = 3"}));
  ASSERT_TRUE(editor.Undo());
  ASSERT_TRUE(editor.Undo());
  EXPECT_EQ(Lines(QXReportGetScript(&editor, qxrsBeforeRecord)), std::vector<String>{});
  ASSERT_TRUE(editor.Undo());
  EXPECT_FALSE(QXReportGetPageBreaksBetweenCopies(&editor));
  ASSERT_TRUE(editor.Undo());
  EXPECT_EQ(QXReportGetRootDataQuery(&editor), u"");
}

TEST(DocObject, RefusedChangeChangesNothing) {
  TCustomQuillonEdit editor;
  editor.ReadOnly = true;
  QXReportSetRootDataQuery(&editor, u"orders", true);
  EXPECT_EQ(QXReportGetRootDataQuery(&editor), u"");
  EXPECT_EQ(editor.GetUndoList().UndoCount(), 0);
  // Without Editing the change is made, unrecorded.
  QXReportSetRootDataQuery(&editor, u"orders", false);
  EXPECT_EQ(QXReportGetRootDataQuery(&editor), u"orders");
  EXPECT_EQ(editor.GetUndoList().UndoCount(), 0);
}

TEST(DocObject, EmptyScriptTextRemovesTheList) {
  TCustomQuillon editor;
  QXReportSetScriptAsString(&editor, qxrsOnEnd, u"set %a = 1", false);
  TStringList* before = QXReportGetScript(&editor, qxrsOnEnd);
  ASSERT_EQ(before->Count(), 1);
  QXReportSetScriptAsString(&editor, qxrsOnEnd, u"", false);
  EXPECT_EQ(GetQXReportDocObject(&editor, false)->PeekScript(qxrsOnEnd), nullptr);
  TStringList* after = QXReportGetScript(&editor, qxrsOnEnd);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Count(), 0);
}

TEST(DocObject, AssignCopiesEverySetting) {
  TQXReportDocObject a, b;
  a.DataQuery = u"q";
  a.HighlightRules = true;
  a.PageBreaksBetweenCopies = true;
  a.GetScript(qxrsOnEnd)->Add(u"set %x = 1");
  b.GetScript(qxrsOnStart)->Add(u"old");
  b.Assign(&a);
  EXPECT_EQ(b.DataQuery, u"q");
  EXPECT_TRUE(b.HighlightRules && b.PageBreaksBetweenCopies);
  EXPECT_EQ(Lines(b.PeekScript(qxrsOnEnd)), std::vector<String>{u"set %x = 1"});
  EXPECT_EQ(b.PeekScript(qxrsOnStart)->Count(), 0);
  EXPECT_NE(b.PeekScript(qxrsOnEnd), a.PeekScript(qxrsOnEnd));
  EXPECT_THROW(a.GetScript(4), EListError);
}

}  // namespace
