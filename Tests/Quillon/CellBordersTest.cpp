// Per-cell border visibility: kept in both native encodings, copied with a cell's attributes
// and refused when out of range.
#include <gtest/gtest.h>

#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "QuillonTestUtil.h"

using namespace qx;
using namespace qx::test;

// Loads a one-row table whose first cell has the border mask 6 and whose second names none,
// follows the 6 through saving, reloading and attribute copying, then loads a mask that must be
// refused.
TEST(CellBorders, VisibleSidesSurviveBothEncodingsAndCopies) {
  TCustomQuillon A;
  LoadText(A, "qxf 1\ntable rows=1 cols=2\n  row\n    cell borders=6\n      text \"a\"\n    end\n    cell\n"
              "      text \"b\"\n    end\nend\n");
  auto* T = A.GetData().GetItem(0)->AsTable();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetCells(0, 0)->VisibleBorders, QXCellBorderTop | QXCellBorderRight);
  // A cell without a borders entry shows all its sides.
  EXPECT_EQ(T->GetCells(0, 1)->VisibleBorders, QXCellBordersAll);
  const std::string Text = SaveText(A);
  EXPECT_NE(Text.find("cell borders=6"), std::string::npos) << Text;
  for (bool AsText : {true, false}) {
    TMemoryStream M;
    A.SaveQXFToStream(M, AsText);
    M.SetPosition(0);
    TCustomQuillon B;
    // The load isn't told the encoding, so it must recognise either from the stream.
    B.LoadQXFFromStream(M);
    EXPECT_EQ(B.GetData().GetItem(0)->AsTable()->GetCells(0, 0)->VisibleBorders, 6);
  }
  // The target still has all borders here, so a 6 afterwards proves the copy.
  T->GetCells(0, 1)->AssignAttributesFrom(*T->GetCells(0, 0), false, 1, 1);
  EXPECT_EQ(T->GetCells(0, 1)->VisibleBorders, 6);
  TCustomQuillon Bad;
  EXPECT_THROW(LoadText(Bad, "qxf 1\ntable rows=1 cols=1\n  row\n    cell borders=16\n    end\nend\n"), EQuillonError);
}
