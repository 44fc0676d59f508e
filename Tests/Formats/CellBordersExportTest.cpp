// The border sides a cell shows reach the RTF, DocX and HTML writers, and come back from the
// DocX and HTML readers.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXRtfWriter.h"

namespace qx {
namespace {

TEST(CellBordersExport, WritersDrawOnlyTheSidesACellShows) {
  struct TCase {
    int Borders;
    const char* Rtf;   // the cell's definition up to \cellx
    const char* Docx;  // its tcBorders, or "" for none
    const char* Html;  // the "none" sides of its style
  } Cases[] = {
      {15, "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx", "",
       ""},
      {11, "\\trleft0\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx",
       "<w:tcBorders><w:right w:val=\"nil\"/></w:tcBorders>", "border-right:none;"},
      {5, "\\trleft0\\clbrdrl\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx",
       "<w:tcBorders><w:top w:val=\"nil\"/><w:bottom w:val=\"nil\"/></w:tcBorders>",
       "border-top:none;border-bottom:none;"},
      {0, "\\trleft0\\cellx",
       "<w:tcBorders><w:top w:val=\"nil\"/><w:left w:val=\"nil\"/><w:bottom w:val=\"nil\"/><w:right w:val=\"nil\"/>"
       "</w:tcBorders>",
       "border-left:none;border-top:none;border-right:none;border-bottom:none;"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Borders);
    TCustomQuillon E;
    const std::string Qxf = "qxf 1\ntable rows=1 cols=1\n  row\n    cell borders=" + std::to_string(Case.Borders) +
                            "\n      text \"x\"\n    end\nend\n";
    TMemoryStream In;
    In.WriteBuffer(Qxf.data(), static_cast<std::int64_t>(Qxf.size()));
    In.SetPosition(0);
    E.LoadQXFFromStream(In);
    TMemoryStream Rtf;
    QXSaveRTF(E.GetData(), Rtf);
    const std::string R = test::StreamText(Rtf);
    EXPECT_NE(R.find(Case.Rtf), std::string::npos) << R;

    TMemoryStream Docx;
    QXSaveDocX(E.GetData(), Docx);
    const std::string D = test::DocumentXml(Docx.Bytes());
    if (*Case.Docx) EXPECT_NE(D.find(Case.Docx), std::string::npos) << D;
    else EXPECT_EQ(D.find("<w:tcBorders>"), std::string::npos) << D;

    TMemoryStream Html;
    SaveHTML(E.GetData(), Html);
    const std::string H = test::StreamText(Html);
    if (*Case.Html) EXPECT_NE(H.find(std::string("vertical-align:top;") + Case.Html), std::string::npos) << H;
    else EXPECT_EQ(H.find(":none;"), std::string::npos) << H;

    for (auto [Format, Bytes] : {std::pair{qxlfDocX, Docx.Bytes()}, std::pair{qxlfHTML, Html.Bytes()}}) {
      TCustomQuillon Back;
      ASSERT_TRUE(test::Load(Back, Bytes, {Format}));
      const auto* T = dynamic_cast<const TQXTableItemInfo*>(Back.GetData().GetItem(0));
      ASSERT_NE(T, nullptr) << Format;
      EXPECT_EQ(T->GetCells(0, 0)->VisibleBorders, Case.Borders) << Format;
    }
  }
}

// Only an explicit none or nil hides a side; a later declaration wins.
TEST(CellBordersImport, ReadersHideOnlyTheSidesTheInputSaysHaveNoBorder) {
  struct TCase {
    const char* Html;  // the cell's style
    int Borders;
  } Cases[] = {
      {"border:1px solid red", 15},
      {"border-left:none; border-bottom-style:hidden", 6},
      {"border:none;border-right:1px solid", 4},
      {"BORDER-TOP: 0", 13},
      {"color:red", 15},
  };
  for (const TCase& Case : Cases) {
    TCustomQuillon E;
    ASSERT_TRUE(test::Load(E, test::Bytes(std::string("<table><tr><td style=\"") + Case.Html + "\">x</td></tr></table>"),
                           {qxlfHTML}));
    const auto* T = dynamic_cast<const TQXTableItemInfo*>(E.GetData().GetItem(0));
    ASSERT_NE(T, nullptr) << Case.Html;
    EXPECT_EQ(T->GetCells(0, 0)->VisibleBorders, Case.Borders) << Case.Html;
  }
}

}  // namespace
}  // namespace qx
