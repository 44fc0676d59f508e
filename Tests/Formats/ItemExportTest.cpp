// Item classes that the writers do not know write themselves into RTF, DocX and HTML through
// the item virtuals, with the writer context: colour table, saving data, run properties.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXHtmlExport.h"
#include "Quillon/QXRtfWriter.h"

namespace qx {
namespace {

// A custom item that writes a marker of its own and asks for a colour in the RTF table.
class TStampItem : public TCustomQXItemInfo {
 public:
  TStampItem() : TCustomQXItemInfo(-977) {}
  void FillRTFTables(TQXRTFTables* Tables, TQXRTFListOverrideCounts*, const TCustomQXData&) const override {
    if (Tables) Tables->AddColor(0xFF123456);
  }
  bool SaveRTF(TStream& Stream, const TCustomQXData&, int, int, TQXRTFSavingData& Saving, TQXRTFDocType,
               bool) const override {
    QXFWrite(Stream, "{\\cf%d STAMP}", Saving.GetTables().GetColorIndex(0xFF123456));
    return true;
  }
  bool SaveOOXML(TStream& Stream, const TCustomQXData&, int, TQXDocXSavingData& Saving, bool) const override {
    ++Saving.DrawingIdCounter;
    QXWrite(Stream, "<w:t>STAMP</w:t>");
    return true;
  }
  std::string GetAdditionalOOXMLRunProperties(const TCustomQXData&, int, TQXDocXSavingData&) const override {
    return "<w:bdr w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"123456\"/>";
  }
  bool SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData&, int) const override {
    Writer.WriteRaw("<b class=\"stamp\">STAMP</b>");
    return true;
  }

 protected:
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override { return std::make_unique<TStampItem>(); }
};

TEST(ItemExport, CustomItemsWriteThemselves) {
  TCustomQuillon E;
  E.GetData().AddText(u"before ");
  E.GetData().AddItem(std::make_unique<TStampItem>())->SetStart(qxisContinue);

  TMemoryStream Rtf;
  QXSaveRTF(E.GetData(), Rtf);
  const std::string R = test::StreamText(Rtf);
  EXPECT_NE(R.find("\\red18\\green52\\blue86;"), std::string::npos) << R;
  const std::size_t Colours = R.find("{\\colortbl;");
  const int Index = static_cast<int>(std::count(R.begin() + std::ptrdiff_t(Colours), R.begin() + std::ptrdiff_t(R.find("\\red18")), ';'));
  EXPECT_NE(R.find("{\\cf" + std::to_string(Index) + " STAMP}"), std::string::npos) << R;

  TMemoryStream Docx;
  QXSaveDocX(E.GetData(), Docx);
  EXPECT_NE(test::DocumentXml(Docx.Bytes()).find("<w:r><w:rPr><w:bdr w:val=\"single\" w:sz=\"8\" w:space=\"0\" "
                                           "w:color=\"123456\"/></w:rPr><w:t>STAMP</w:t></w:r>"),
            std::string::npos);

  TMemoryStream Html;
  SaveHTML(E.GetData(), Html);
  EXPECT_NE(test::StreamText(Html).find("<b class=\"stamp\">STAMP</b>"), std::string::npos);
}

}  // namespace
}  // namespace qx
