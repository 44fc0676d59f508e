// The editor: undo sequences and limits, change permission, document objects, page breaks
// and the helper editor's loading by format.
#include <gtest/gtest.h>

#include "Quillon/QXReportHelper.h"
#include "Quillon/QXUndo.h"
#include "Quillon/Quillon.h"
#include "QuillonTestUtil.h"

namespace qx {
namespace {

using test::Picture;

// Records its value into a shared log when undone, and records the reverse change.
class TLogUndo : public TQXUndoInfo {
 public:
  TLogUndo(std::vector<int>* ALog, int AValue) : Log(ALog), Value(AValue) {}
  std::vector<int>* Log;
  int Value;
  // Undoing value 3 logs 3 and queues a record for -3, so the sign in the log tells an undo from a
  // redo.
  void Undo(TCustomQXData& Data) override {
    Log->push_back(Value);
    // The list is null when the undo limit is -1, and then no reverse record is made.
    if (TQXUndoList* L = Data.GetUndoList()) L->AddInfo(std::make_unique<TLogUndo>(Log, -Value));
  }
};

TEST(QXUndo, SequencesAreUndoneLastRecordFirstAndRedoneBack) {
  TCustomQuillon E;
  std::vector<int> Log;
  TCustomQXData& D = E.GetData();
  ASSERT_TRUE(D.BeginUndoSequence(qxutModifyDocSettings, true));
  D.GetUndoList()->AddInfo(std::make_unique<TLogUndo>(&Log, 1));
  D.GetUndoList()->AddInfo(std::make_unique<TLogUndo>(&Log, 2));
  // A second sequence starts here, so records 1 and 2 are undone together in one step and record 3
  // in a step of its own.
  D.BeginUndoSequence(qxutModifyTableProps, true);
  D.GetUndoList()->AddInfo(std::make_unique<TLogUndo>(&Log, 3));
  EXPECT_EQ(E.GetUndoList().CurrentUndoType(), qxutModifyTableProps);
  ASSERT_TRUE(E.Undo());
  ASSERT_TRUE(E.Undo());
  EXPECT_FALSE(E.Undo());
  EXPECT_EQ(Log, (std::vector<int>{3, 2, 1}));
  // The reverse records made during the undo form the redo sequences.
  EXPECT_EQ(E.GetUndoList().RedoCount(), 2);
  // The undo of 2 and then 1 recorded -2 and then -1. A redo also runs the last record first,
  // which gives -1, -2, and it records reverses in turn, so an undo sequence exists again
  // afterwards.
  ASSERT_TRUE(E.Redo());
  EXPECT_EQ(Log, (std::vector<int>{3, 2, 1, -1, -2}));
  EXPECT_EQ(E.GetUndoList().CurrentUndoType(), qxutModifyDocSettings);
}

TEST(QXUndo, LimitMinusOneKeepsNothingAndPositiveLimitKeepsTheLast) {
  TCustomQuillon E;
  std::vector<int> Log;
  E.SetUndoLimit(-1);
  // With nothing kept the data hands out no list, so code that records changes has to test the
  // pointer. The editor's own list still exists, but its AddInfo drops the record and returns
  // null.
  EXPECT_EQ(E.GetData().GetUndoList(), nullptr);
  EXPECT_FALSE(E.GetData().BeginUndoSequence(qxutCustom, true));
  EXPECT_EQ(E.GetUndoList().AddInfo(std::make_unique<TLogUndo>(&Log, 1)), nullptr);
  E.SetUndoLimit(2);
  // Three sequences against a limit of two push out the oldest, so the undo loop logs 3 and 2 but
  // not 1.
  for (int i = 1; i <= 3; ++i) {
    E.GetData().BeginUndoSequence(qxutCustom, true);
    E.GetUndoList().AddInfo(std::make_unique<TLogUndo>(&Log, i));
  }
  EXPECT_EQ(E.GetUndoList().UndoCount(), 2);
  while (E.Undo()) {}
  EXPECT_EQ(Log, (std::vector<int>{3, 2}));
  // The loop above left redo sequences behind, and clearing has to drop these as well.
  E.ClearUndo();
  EXPECT_EQ(E.GetUndoList().RedoCount(), 0);
}

TEST(QXEditor, EditableEditorAsksPermissionAndSignalsChanges) {
  TCustomQuillonEdit E;
  int Changes = 0;
  E.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &E);
    ++Changes;
  };
  EXPECT_TRUE(E.BeforeChange(false));
  E.ReadOnly = true;
  EXPECT_FALSE(E.BeforeChange(false));
  // Change raises the event even while ReadOnly is set, so permission has to be asked through
  // BeforeChange first. The count of 1 also shows that BeforeChange itself raises nothing.
  E.Change();
  EXPECT_EQ(Changes, 1);
  TCustomQuillon Viewer;
  EXPECT_TRUE(Viewer.BeforeChange(false));
}

class TTestDocSettings : public TQXDocObject {};

TEST(QXEditor, DocumentObjectIsTheFirstOfItsClassCreatedOnRequest) {
  TCustomQuillon E;
  // Passing false makes this a pure lookup that returns null and creates nothing. With true the
  // first call creates the object and the next one returns the same pointer.
  EXPECT_EQ(E.GetDocObjects().GetDocObject<TTestDocSettings>(false), nullptr);
  auto* A = E.GetDocObjects().GetDocObject<TTestDocSettings>(true);
  EXPECT_EQ(E.GetDocObjects().GetDocObject<TTestDocSettings>(true), A);
  EXPECT_EQ(E.GetDocObjects().Count(), 1);
  E.Clear();
  EXPECT_EQ(E.GetDocObjects().Count(), 0);
}

TEST(QXEditor, PageBreaksAreCountedAtParagraphStarts) {
  TCustomQuillon E;
  test::LoadText(E, "qxf 1\ntext \"a\"\npara pagebreak\ntext \"b\"\ntext \"c\"\n");
  EXPECT_EQ(E.GetPageBreakCount(), 1);
  EXPECT_TRUE(E.GetPageBreakBefore(1));
  E.SetPageBreakBefore(1, false);
  EXPECT_EQ(E.GetPageBreakCount(), 0);
}

TEST(QXEditor, UnusedStylesAreDeletedAndItemsRenumbered) {
  TCustomQuillon E;
  test::LoadText(E,
                 "qxf 1\n"
                 "textstyle \"Normal text\"\ntextstyle \"Unused\" bold\ntextstyle \"Used\" italic\n"
                 "parastyle \"P\"\nparastyle \"Q\" align=right\n"
                 "text 2 \"x\"\n");
  // Removing text style 1 moves item 0 from style 2 to 1, so that it still points at "Used". Style
  // 0 stays although no item uses it.
  E.DeleteUnusedStyles();
  EXPECT_EQ(E.GetStyle().TextStyles.Count(), 2);
  EXPECT_EQ(E.GetStyle().ParaStyles.Count(), 1);
  EXPECT_EQ(E.GetData().GetItemStyle(0), 1);
  EXPECT_EQ(E.GetStyle().TextStyles[1].StyleName, u"Used");
}

struct TLoadCase {
  std::vector<std::uint8_t> Bytes;
  TQXLoadFormats Allowed;
  TQXPlainTextUnicode Unicode;
  bool Result;
  TQXLoadFormat Found;
  // Expected content in the notation of Picture: a bar opens a paragraph and a dot separates items
  // within one.
  const char* Items;
};

class QXReportHelperLoad : public ::testing::TestWithParam<TLoadCase> {};

std::vector<std::uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

TEST_P(QXReportHelperLoad, ReportsTheFormatItFound) {
  const TLoadCase& C = GetParam();
  TQXReportHelper H;
  TMemoryStream M;
  M.WriteBuffer(C.Bytes.data(), static_cast<std::int64_t>(C.Bytes.size()));
  M.SetPosition(0);
  // Starts at a value that just the complete RTF case expects, so the other cases fail unless the
  // loader sets it, even when it returns false.
  TQXLoadFormat Found = qxlfRTF;
  EXPECT_EQ(H.LoadFromStreamEx(M, C.Allowed, Found, C.Unicode), C.Result);
  EXPECT_EQ(Found, C.Found);
  EXPECT_EQ(Picture(H.GetEditor().GetData()), C.Items);
}

// The same native bytes load as a document or as plain text depending on the allowed formats. The
// unclosed RTF fails although plain text is allowed, so a recognised format that cannot be read
// does not fall back to another. UTF-16 is detected with and without a byte order mark; those
// cases list their bytes because a C string would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, QXReportHelperLoad,
    ::testing::Values(
        TLoadCase{Bytes("qxf 1\ntext \"q\"\n"), {qxlfQXF, qxlfPlainText}, qxptDetect, true, qxlfQXF, "|q"},
        TLoadCase{Bytes("qxf 1\ntext \"q\"\n"), {qxlfPlainText}, qxptDetect, true, qxlfPlainText, "|qxf 1|text \"q\""},
        TLoadCase{Bytes("qxf 1\nbroken\n"), {qxlfQXF}, qxptDetect, false, qxlfNone, ""},
        TLoadCase{Bytes("a\tb\r\nc"), {qxlfPlainText}, qxptDetect, true, qxlfPlainText, "|a.\\t.b|c"},
        TLoadCase{{0xFF, 0xFE, 'h', 0, 'i', 0}, {qxlfPlainText}, qxptDetect, true, qxlfPlainText, "|hi"},
        TLoadCase{{'h', 0, 'i', 0}, {qxlfPlainText}, qxptDetect, true, qxlfPlainText, "|hi"},
        TLoadCase{{'h', 0, 'i', 0}, {qxlfPlainText}, qxptUnicode, true, qxlfPlainText, "|hi"},
        TLoadCase{Bytes("{\\rtf1 x}"), {qxlfRTF}, qxptDetect, true, qxlfRTF, "|x"},
        TLoadCase{Bytes("{\\rtf1 x"), {qxlfRTF, qxlfPlainText}, qxptDetect, false, qxlfNone, ""}));

TEST(QXReportHelper, HandsTheDocumentOnAsANativeStream) {
  TQXReportHelper H;
  H.GetRTFReadProperties().TextStyleMode = 2;
  H.GetRootProperties().QXFOptions |= 0x1800;
  H.GetEditor().LoadText(u"one\ntwo");
  TMemoryStream M;
  H.SaveQXFToStream(M);
  M.SetPosition(0);
  TCustomQuillon E;
  E.LoadQXFFromStream(M);
  EXPECT_EQ(Picture(E.GetData()), "|one|two");
  EXPECT_EQ(H.GetEditor().GetData().GetRTFReadProperties().TextStyleMode, 2);
}

TEST(QXReportHelper, RegisteredLoaderPlugsInBehindTheSameEntryPoint) {
  // Registration outlasts the objects of this test, so it has to be withdrawn below or later
  // Markdown loads would still end up here.
  RegisterQuillonLoader(qxlfMarkdown, [](TCustomQuillon& E, TStream&) {
    E.LoadText(u"from markdown");
    return true;
  });
  TQXReportHelper H;
  TMemoryStream M;
  M.WriteBuffer("# x", 3);
  M.SetPosition(0);
  TQXLoadFormat Found;
  EXPECT_TRUE(H.LoadFromStreamEx(M, {qxlfMarkdown}, Found));
  EXPECT_EQ(Found, qxlfMarkdown);
  EXPECT_EQ(H.GetEditor().GetAllText(), u"from markdown");
  // Without it the package's own reader is used again.
  RegisterQuillonLoader(qxlfMarkdown, nullptr);
  M.SetPosition(0);
  EXPECT_TRUE(H.LoadFromStreamEx(M, {qxlfMarkdown}, Found));
  EXPECT_EQ(H.GetEditor().GetAllText(), u"x");
}

}  // namespace
}  // namespace qx
