// Fields of the document type words insert RTF, DocX, HTML and Markdown documents at their
// place, and lend the font properties their format names from the place of the field.
#include "FieldsFixture.h"

#include "Quillon/QXDocxWriter.h"

using namespace qx;
using namespace qx::test;

namespace {

Variant AsBytes(const std::string& S) { return Bytes(S); }

std::string SmallDocx() {
  TCustomQuillon E;
  E.GetData().AddText(u"docx text");
  TMemoryStream M;
  QXSaveDocX(E.GetData(), M);
  return std::string(reinterpret_cast<const char*>(M.Memory()), M.Bytes().size());
}

TTestTable Documents() {
  return TTestTable({{u"Rtf", qxrftRTF},
                     {u"Docx", qxrftDocX},
                     {u"Html", qxrftHTML},
                     {u"Md", qxrftMarkdown},
                     {u"Blob", qxrftBlob},
                     {u"Memo", qxrftAnsiMemo}},
                    {{AsBytes("{\\rtf1 {\\b rtf} text}"), AsBytes(SmallDocx()), AsBytes("<p>html <i>text</i></p>"),
                      AsBytes("md **text**"), AsBytes("{\\rtf1 blob}"), AsBytes("<b>memo</b>")}});
}

}  // namespace

TEST(DocumentFields, EachDocumentKindInsertsItsDocumentAtTheFieldsPlace) {
  struct TCase {
    const char16_t* Template;
    const char16_t* Text;
  } Cases[] = {
      {u"<{Rtf}>", u"<rtf text>"},     {u"<{Docx}>", u"<docx text>"}, {u"<{Html}>", u"<html text>"},
      {u"<{Md}>", u"<md text>"},       {u"<{Blob}>", u"<blob>"},      {u"<{Memo}>", u"<memo>"},
      {u"<{Rtf markdown}>", u"<{\\rtf1 {\\b rtf} text}>"},  // Markdown reads any text
  };
  for (const auto& C : Cases) {
    FieldsRun Run(Documents());
    EXPECT_EQ(Run.Fill(C.Template), C.Text) << StringToUtf8(C.Template);
    EXPECT_TRUE(Run.reports.empty()) << StringToUtf8(C.Template);
    Run.editor.GetData().CheckInvariants();
  }
}

TEST(DocumentFields, AStreamThatIsNotOfTheKindShowsTheInvalidValueError) {
  FieldsRun Run(Documents());
  EXPECT_EQ(Run.Fill(u"[{Html rtf}]"), u"[{Invalid or unsupported value in field \"Html\"}]");
  EXPECT_EQ(Run.Fill(u"[{Rtf docx}]"), u"[{Invalid or unsupported value in field \"Rtf\"}]");
}

TEST(DocumentFields, FontPropertiesOfTheFormatAreLentFromThePlace) {
  FieldsRun Run(Documents());
  Run.LoadQxf("qxf 1\ntextstyle \"Normal text\"\ntextstyle \"Red\" color=#FF0000 size=14 font=\"Courier New\"\n"
              "text 1 \"<{Rtf rtf \\\"color fontsize\\\"}>\"\n");
  ASSERT_TRUE(Run.Run());
  const TCustomQXData& D = Run.editor.GetData();
  const TQXStyle& S = D.GetStyle();
  bool Found = false;
  for (int I = 0; I < D.ItemCount(); ++I) {
    if (D.GetItemText(I) != u"rtf") continue;
    const TQXTextStyle& T = S.TextStyles[D.GetItemStyle(I)];
    EXPECT_EQ(T.Color, 0xFFFF0000u);
    EXPECT_EQ(T.Size, 14);
    EXPECT_NE(T.FontName, u"Courier New");  // the font name was not asked for
    EXPECT_TRUE(T.Style.Contains(qxfsBold));
    Found = true;
  }
  EXPECT_TRUE(Found);
}
