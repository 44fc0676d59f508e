// Templates hold shape items: a report keeps them (the row copies included) and its HTML and
// DocX show them as pictures.
#include <gtest/gtest.h>

#include "Generator/TableHarness.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXPrinter.h"
#include "Quillon/QXRtfWriter.h"
#include "Support/Render.h"
#include "Visualizers/fmxQXReportShapeItem.h"

using namespace qx;
using namespace qx::test;

namespace {

// Walks depth first and appends to Out in document order, an item before the contents of its
// subdocuments. Out is not cleared, while the result counts only what this call found. The
// pointers are borrowed from Data and last only as long as its items do.
int CountShapes(const TCustomQXData& Data, std::vector<const TQXShapeItemInfo*>& Out) {
  int N = 0;
  for (int i = 0; i < Data.ItemCount(); ++i) {
    const TCustomQXItemInfo* It = Data.GetItem(i);
    if (const auto* S = dynamic_cast<const TQXShapeItemInfo*>(It)) {
      Out.push_back(S);
      ++N;
    }
    for (int d = 0; d < It->SubDocumentCount(); ++d)
      if (const TCustomQXData* Sub = It->GetSubDocument(d)) N += CountShapes(*Sub, Out);
  }
  return N;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Occurrences(const std::string& S, const std::string& What) {
  std::size_t N = 0;
  for (std::size_t P = S.find(What); P != std::string::npos; P = S.find(What, P + 1)) ++N;
  return N;
}

}  // namespace

TEST(ShapeGeneration, ReportKeepsTheShapesAndExportsShowThem) {
  TTestDataProvider Provider;
  // Three data rows, to match the three smiles expected in the generated report.
  Provider.AddTable(u"lines", TTestTable({{u"Item", qxrftText}, {u"Qty", qxrftInteger}},
                                         {{u"pen", 4}, {u"ink", 1}, {u"cap", 9}}));
  TableGenerator Gen;
  Gen.SetDataProvider(&Provider);
  auto Editor = LoadFixture("shapes.qxf");
  ASSERT_TRUE(Gen.Execute(Editor.get(), false));
  EXPECT_TRUE(Gen.Errors.empty());

  std::vector<const TQXShapeItemInfo*> Shapes;
  // This must be an ASSERT: the lines below index Shapes up to 4, which a shorter list would not
  // allow.
  ASSERT_EQ(CountShapes(Editor->GetData(), Shapes), 5);  // the star, three smiles, the flag
  EXPECT_EQ(Shapes[0]->GetShapeProperties().GetShape(), qxrshStar);
  EXPECT_EQ(Shapes[0]->Color, 0xFFFFD700u);
  EXPECT_EQ(Shapes[0]->GradientType, qxgtVertical);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Shapes[size_t(i)]->GetShapeProperties().GetShape(), qxrshEmoticonSmile);
    EXPECT_EQ(Shapes[size_t(i)]->Width, 20);
  }
  EXPECT_FALSE(Shapes[4]->EqualSides);

  TMemoryStream Html;
  SaveHTML(Editor->GetData(), Html, {});
  // The length is passed explicitly, so the stream's bytes need no terminating zero.
  const std::string H(reinterpret_cast<const char*>(Html.Memory()), Html.Bytes().size());
  EXPECT_EQ(Occurrences(H, "data:image/png;base64,"), 5u);
  EXPECT_EQ(Occurrences(H, "alt=\"smile\""), 3u);

  // The printed page shows the yellow smiles and the red flag (the star is gold with a gradient).
  TQXDocumentPrinter Printer(*Editor, 150);
  ASSERT_EQ(Printer.GetPageCount(), 1);
  const auto Page = Printer.RenderPage(0, 150);
  // Only exact colours are counted, so edge pixels blended with their surroundings are left out
  // and the limits below are lower bounds, not expected totals.
  const int Yellow = CountPixels(*Page, 0xFFFFFF00), RedPixels = CountPixels(*Page, 0xFFFF0000);
  EXPECT_GT(Yellow, 3 * 300);  // three faces of about 40 pixels across, eyes and mouths aside
  EXPECT_GT(RedPixels, 300);
  if (::testing::Test::HasFailure() || std::getenv("QX_RENDER_ALL")) SaveRender(*Page, "shapes-page");

  TMemoryStream Rtf;
  QXSaveRTF(Editor->GetData(), Rtf, {});
  const std::string R(reinterpret_cast<const char*>(Rtf.Memory()), Rtf.Bytes().size());
  EXPECT_EQ(Occurrences(R, "{\\pict"), 5u);

  TMemoryStream Docx;
  QXSaveDocX(Editor->GetData(), Docx, {});
  // A DocX is a compressed package, so its markup cannot be searched as plain text like the HTML
  // and RTF above; only its size is checked.
  EXPECT_GT(Docx.Bytes().size(), 1000u);
  // With QX_RENDER_DIR set, the three exports are also written there for viewing, replacing files
  // of the same names; no check depends on them. Binary mode keeps the bytes exactly as exported.
  if (const char* Dir = std::getenv("QX_RENDER_DIR")) {
    std::FILE* F = std::fopen((std::string(Dir) + "/shapes.docx").c_str(), "wb");
    std::fwrite(Docx.Memory(), 1, Docx.Bytes().size(), F);
    std::fclose(F);
    std::FILE* R2 = std::fopen((std::string(Dir) + "/shapes.rtf").c_str(), "wb");
    std::fwrite(Rtf.Memory(), 1, Rtf.Bytes().size(), R2);
    std::fclose(R2);
    std::FILE* G = std::fopen((std::string(Dir) + "/shapes.html").c_str(), "wb");
    std::fwrite(Html.Memory(), 1, Html.Bytes().size(), G);
    std::fclose(G);
  }
}
