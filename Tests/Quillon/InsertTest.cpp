// Insertion of text into document data at item positions, with colours and lines.
#include <gtest/gtest.h>

#include "Quillon/QXData.h"
#include "QuillonTestUtil.h"

namespace qx {
namespace {

using test::Picture;

// Inserts text into small documents and checks the resulting items, styles and position. Offsets
// count from 1 and stand before a character, so offset 2 in "xy" lies between x and y. Picture
// writes the items as a string, with | at a paragraph start and a dot between items of one
// paragraph. Both insert functions move ItemNo and Offset behind the inserted text.
struct QXInsert : ::testing::Test {
  TQXStyle Style;
  TCustomQXData D{&Style};
  void SetUp() override { D.AddText(u"xy"); }
};

TEST_F(QXInsert, SameColoursJoinTheItem) {
  int ItemNo = 0, Offset = 2;
  QXInsertSingleLineText(D, ItemNo, Offset, u"ab", 0, 0);
  EXPECT_EQ(Picture(D), "|xaby");
  EXPECT_EQ(Offset, 4);
  EXPECT_EQ(Style.TextStyles.Count(), 1);
}

TEST_F(QXInsert, NewColourSplitsItemAndReusesTheStyleItAdded) {
  int ItemNo = 0, Offset = 2;
  QXInsertSingleLineText(D, ItemNo, Offset, u"E", 0xFFFF0000, 0);
  EXPECT_EQ(Picture(D), "|x.E.y");
  EXPECT_EQ(ItemNo, 1);
  EXPECT_EQ(Offset, 2);
  ASSERT_EQ(Style.TextStyles.Count(), 2);
  const TQXTextStyle& Red = Style.TextStyles[1];
  EXPECT_EQ(Red.Color, 0xFFFF0000u);
  EXPECT_EQ(Red.BackColor, 0u);  // 0 kept the current background
  EXPECT_FALSE(Red.Standard);
  EXPECT_EQ(D.GetItemStyle(1), 1);
  // A second insertion in the same colours finds the style instead of adding one.
  ItemNo = 2;
  // The item "y" is one character long, so offset 2 is its end: F becomes item 3 and nothing is
  // left to split off.
  Offset = 2;
  QXInsertSingleLineText(D, ItemNo, Offset, u"F", 0xFFFF0000, 0);
  EXPECT_EQ(Style.TextStyles.Count(), 2);
  EXPECT_EQ(D.GetItemStyle(3), 1);
  D.CheckInvariants();
}

TEST_F(QXInsert, AtTheStartTheNewItemTakesTheParagraphStart) {
  // The flag belongs to the paragraph start, so it has to move to E once xy is no longer the first
  // item.
  D.GetItem(0)->SetPageBreakBefore(true);
  int ItemNo = 0, Offset = 1;
  QXInsertSingleLineText(D, ItemNo, Offset, u"E", 0xFF0000FF, 0);
  EXPECT_EQ(Picture(D), "|E.xy");
  EXPECT_TRUE(D.GetItem(0)->GetPageBreakBefore());
  EXPECT_FALSE(D.GetItem(1)->GetPageBreakBefore());
}

TEST_F(QXInsert, EmptyItemGivesWayToInsertedText) {
  D.SetItemText(0, u"");
  int ItemNo = 0, Offset = 1;
  QXInsertSingleLineText(D, ItemNo, Offset, u"E", 0xFF0000FF, 0);
  EXPECT_EQ(Picture(D), "|E");
}

struct TMultiCase {
  const char16_t* Text;
  int SpacesInTab;
  const char* Expected;
  int ItemNo, Offset;
};

class QXInsertMultiline : public ::testing::TestWithParam<TMultiCase> {};

TEST_P(QXInsertMultiline, LinesBecomeParagraphs) {
  const TMultiCase& C = GetParam();
  TQXStyle Style;
  Style.SpacesInTab = C.SpacesInTab;
  TCustomQXData D(&Style);
  D.AddText(u"xy");
  int ItemNo = 0, Offset = 2;
  QXInsertMultilineText(D, ItemNo, Offset, C.Text);
  EXPECT_EQ(Picture(D), C.Expected);
  EXPECT_EQ(ItemNo, C.ItemNo);
  EXPECT_EQ(Offset, C.Offset);
  D.CheckInvariants();
}

// With four spaces for a tab, seven characters stand before y, hence offset 8; with 0 the tab is
// an item of its own. The U+FEFF literal is split because the a would otherwise be read as another
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, QXInsertMultiline,
    ::testing::Values(TMultiCase{u"a\r\n", 0, "|xa|y", 1, 1},  // position before y
                      TMultiCase{u"a\n", 0, "|xay", 0, 3},     // a final LF makes no further line
                      TMultiCase{u"a\rb", 0, "|xa|by", 1, 2},
                      TMultiCase{u"a\tb", 4, "|xa    by", 0, 8},
                      TMultiCase{u"a\tb", 0, "|xa.\\t.by", 2, 2},
                      TMultiCase{u"\xFEFF" u"a", 0, "|xay", 0, 3},
                      TMultiCase{u"", 0, "|xy", 0, 2}));

}  // namespace
}  // namespace qx
