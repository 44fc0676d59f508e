// DocX: reading packages made here, writing ours, reading our own output back, and the bounds
// that refuse hostile packages.
#include <gtest/gtest.h>
#include <zip.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXDocxReader.h"
#include "Quillon/QXDocxWriter.h"

namespace qx {
namespace {

using test::Outline;

// A zip package of the given parts.
std::vector<std::uint8_t> Zip(const std::vector<std::pair<std::string, std::string>>& Parts) {
  zip_error_t E;
  zip_error_init(&E);
  zip_source_t* Src = zip_source_buffer_create(nullptr, 0, 0, &E);
  zip_t* Z = zip_open_from_source(Src, ZIP_TRUNCATE, &E);
  zip_source_keep(Src);
  for (const auto& [Name, Data] : Parts)
    zip_file_add(Z, Name.c_str(), zip_source_buffer(Z, Data.data(), Data.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(Z);
  zip_source_open(Src);
  zip_source_seek(Src, 0, SEEK_END);
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(zip_source_tell(Src)));
  zip_source_seek(Src, 0, SEEK_SET);
  zip_source_read(Src, Out.data(), Out.size());
  zip_source_close(Src);
  zip_source_free(Src);
  zip_error_fini(&E);
  return Out;
}

const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::vector<std::uint8_t> Docx(const std::string& Body, std::vector<std::pair<std::string, std::string>> More = {}) {
  More.push_back({"word/document.xml", "<w:document " + W + "><w:body>" + Body + "</w:body></w:document>"});
  return Zip(More);
}

std::string ReadDocx(const std::vector<std::uint8_t>& Data, TCustomQuillon& E) {
  EXPECT_TRUE(test::Load(E, Data, {qxlfDocX}));
  return Outline(E.GetData());
}

TEST(DocxRead, StylesDefaultsAndDirectFormatting) {
  const std::string Styles =
      "<w:styles " + W +
      "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\"/><w:sz w:val=\"22\"/></w:rPr>"
      "</w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Head\"><w:basedOn w:val=\"Base\"/><w:rPr><w:sz w:val=\"32\"/></w:rPr></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Em\"><w:rPr><w:i/><w:color w:val=\"FF0000\"/></w:rPr></w:style>"
      "</w:styles>";
  TCustomQuillon E;
  EXPECT_EQ(ReadDocx(Docx("<w:p><w:pPr><w:pStyle w:val=\"Head\"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>"
                          "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Em\"/>"
                          "</w:rPr><w:t>em</w:t></w:r><w:r><w:rPr><w:b w:val=\"1\"/><w:u w:val=\"single\"/></w:rPr>"
                          "<w:t>b</w:t><w:tab/><w:t>c</w:t><w:br/><w:t>d</w:t></w:r></w:p>",
                          {{"word/styles.xml", Styles}}),
                     E),
            "|*Title*|a _em_*b*\\t*c*/*d*");
  const TCustomQXData& D = E.GetData();
  const TQXStyle& S = E.GetStyle();
  const TQXTextStyle& Title = S.TextStyles[D.GetItem(0)->StyleNo];
  EXPECT_EQ(Title.Size, 16);
  EXPECT_EQ(Title.FontName, u"Liberation Serif");
  EXPECT_EQ(S.ParaStyles[D.GetItem(0)->ParaNo].Alignment, qxaCenter);
  const TQXTextStyle& Em = S.TextStyles[D.GetItem(2)->StyleNo];
  EXPECT_EQ(Em.Color, 0xFFFF0000u);
  EXPECT_EQ(Em.Size, 11);
  EXPECT_TRUE(S.TextStyles[D.GetItem(3)->StyleNo].Style.Contains(qxfsUnderline));
}

TEST(DocxRead, NumberingFieldsAndRevisions) {
  const std::string Numbering =
      "<w:numbering " + W +
      "><w:abstractNum w:abstractNumId=\"4\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"2\"/><w:numFmt w:val=\"upperRoman\"/>"
      "<w:lvlText w:val=\"%1)\"/></w:lvl></w:abstractNum><w:num w:numId=\"9\"><w:abstractNumId w:val=\"4\"/></w:num>"
      "</w:numbering>";
  TCustomQuillon E;
  EXPECT_EQ(ReadDocx(Docx("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"9\"/></w:numPr></w:pPr>"
                          "<w:r><w:t>item</w:t></w:r></w:p>"
                          "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText>"
                          "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:del><w:r><w:delText>gone</w:delText></w:r>"
                          "</w:del><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
                          "<w:hyperlink r:id=\"x\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
                          {{"word/numbering.xml", Numbering}}),
                     E),
            "|#0 item|7newlink");
  const auto* M = dynamic_cast<const TQXMarkerItemInfo*>(E.GetData().GetItem(0));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->MarkerText, u"II)");
}

TEST(DocxRead, TablesWithSpansMergesAndNesting) {
  TCustomQuillon E;
  const std::string Tc = "<w:tc><w:p><w:r><w:t>";
  const std::string End = "</w:t></w:r></w:p></w:tc>";
  EXPECT_EQ(ReadDocx(Docx("<w:tbl><w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/><w:shd w:fill=\"00FF00\"/></w:tcPr>"
                          "<w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc>" + Tc + "B" + End + Tc + "C" + End +
                          "</w:tr><w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:tcPr>"
                          "<w:gridSpan w:val=\"2\"/></w:tcPr><w:tbl><w:tr>" + Tc + "in" + End +
                          "</w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r></w:p>"),
                     E),
            "|[2x3: (0,0 2x1: |A) (0,1: |B) (0,2: |C) (1,1 1x2: |[1x1: (0,0: |in)]|)]|after");
  const auto* T = dynamic_cast<const TQXTableItemInfo*>(E.GetData().GetItem(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetCells(0, 0)->GetColor(), 0xFF00FF00u);
}

TEST(DocxRead, PicturesComeFromThePackageOnly) {
  const test::TBytes Png = test::EncodePng(5, 4, std::vector<std::uint32_t>(20, 0xFF00FF00));
  const std::string Rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"p1\" Type=\"x/image\" Target=\"media/a.png\"/>"
      "<Relationship Id=\"p2\" Type=\"x/image\" Target=\"file:///etc/passwd\" TargetMode=\"External\"/>"
      "</Relationships>";
  const std::string Drawing = "<w:r><w:drawing><wp:inline xmlns:wp=\"wp\"><wp:extent cx=\"95250\" cy=\"76200\"/>"
                              "<wp:docPr id=\"1\" name=\"x\" descr=\"alt text\"/><a:graphic xmlns:a=\"a\"><a:blip "
                              "r:embed=\"ID\"/></a:graphic></wp:inline></w:drawing></w:r>";
  auto With = [&](const char* Id) {
    std::string D = Drawing;
    D.replace(D.find("ID"), 2, Id);
    return D;
  };
  TCustomQuillon E;
  EXPECT_EQ(ReadDocx(Docx("<w:p><w:r><w:t>x</w:t></w:r>" + With("p1") + With("p2") + With("nope") + "</w:p>",
                          {{"word/_rels/document.xml.rels", Rels}, {"word/media/a.png", std::string(Png.begin(), Png.end())}}),
                     E),
            "|x[pic 5x4]");
  const auto* P = dynamic_cast<const TQXGraphicItemInfo*>(E.GetData().GetItem(1));
  EXPECT_EQ(P->ImageWidth, 10);  // 95250 EMU
  EXPECT_EQ(P->GetHint(), u"alt text");
}

TEST(DocxRead, HostilePackagesAreRefusedAndLeaveTheEditorUnchanged) {
  std::vector<std::pair<std::string, std::string>> Many;
  for (int I = 0; I < 10001; ++I) Many.push_back({"f" + std::to_string(I), ""});
  const std::vector<std::vector<std::uint8_t>> Bad = {
      test::Bytes("PK\x03\x04 not really"),
      Zip({{"word/other.xml", "<x/>"}}),                                          // no main document
      Docx("<w:p><w:r><w:t>unclosed</w:r></w:p>"),                                // malformed XML
      Docx("", {{"word/styles.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><w:styles>&e;"}}),
      Zip({{"word/document.xml", std::string(70u << 20, ' ')}}),                 // a part above 64 MB
      Zip(Many),
  };
  for (std::size_t I = 0; I < Bad.size(); ++I) {
    TCustomQuillon E;
    E.LoadText(u"kept");
    TMemoryStream M;
    M.WriteBuffer(Bad[I].data(), static_cast<std::int64_t>(Bad[I].size()));
    M.SetPosition(0);
    EXPECT_THROW(QXLoadDocX(E, M), EQuillonError) << I;
    EXPECT_EQ(Outline(E.GetData()), "|kept") << I;
  }
  std::string Deep;
  for (int I = 0; I < 40; ++I) Deep += "<w:tbl><w:tr><w:tc>";
  for (int I = 0; I < 40; ++I) Deep += "<w:p/></w:tc></w:tr></w:tbl>";
  TCustomQuillon E;
  EXPECT_FALSE(test::Load(E, Docx(Deep), {qxlfDocX}));
}

TEST(DocxWrite, OurDocumentReadsBackTheSame) {
  TCustomQuillon E;
  test::MakeSample(E);
  TMemoryStream M;
  QXSaveDocX(E.GetData(), M);
  TCustomQuillon Back;
  EXPECT_EQ(ReadDocx(M.Bytes(), Back), test::SampleOutline());
  const TCustomQXData& D = Back.GetData();
  EXPECT_EQ(Back.GetStyle().TextStyles[D.GetItem(1)->StyleNo].Color, 0xFFCC0000u);
  EXPECT_EQ(Back.GetStyle().TextStyles[D.GetItem(3)->StyleNo].FontName, u"Courier New");
  EXPECT_EQ(Back.GetStyle().ParaStyles[D.GetItem(4)->ParaNo].Alignment, qxaCenter);
  const auto* T = dynamic_cast<const TQXTableItemInfo*>(D.GetItem(13));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->GetCells(0, 1)->GetColor(), 0xFF00CC00u);
}

}  // namespace
}  // namespace qx
