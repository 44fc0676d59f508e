// Telling the formats apart when a field's kind allows several, and text in UTF-16.
#include <gtest/gtest.h>

#include "FormatsTestUtil.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXFormatDetect.h"

namespace qx {
namespace {

using test::Bytes;

std::vector<std::uint8_t> Utf16(const std::u16string& S, bool Bom) {
  std::vector<std::uint8_t> B;
  if (Bom) B = {0xFF, 0xFE};
  for (char16_t C : S) {
    B.push_back(static_cast<std::uint8_t>(C));
    B.push_back(static_cast<std::uint8_t>(C >> 8));
  }
  return B;
}

TEST(FormatDetect, TheFirstFittingAllowedFormatWins) {
  TCustomQuillon Docx;
  Docx.GetData().AddText(u"d");
  TMemoryStream Package;
  QXSaveDocX(Docx.GetData(), Package);
  const TQXLoadFormats Document{qxlfPlainText, qxlfHTML, qxlfRTF, qxlfQXF, qxlfDocX};
  const TQXLoadFormats Memo{qxlfPlainText, qxlfHTML, qxlfRTF};
  struct TCase {
    std::vector<std::uint8_t> Data;
    TQXLoadFormats Allowed;
    TQXLoadFormat Want;
  } Cases[] = {
      {Bytes("  {\\rtf1 x}"), Document, qxlfRTF},
      {Bytes("\xef\xbb\xbf{\\rtf1 x}"), Document, qxlfRTF},
      {Package.Bytes(), Document, qxlfDocX},
      {Package.Bytes(), Memo, qxlfPlainText},
      {Bytes("<!DOCTYPE html><p>x"), Document, qxlfHTML},
      {Bytes("<b>bold</b> text"), Memo, qxlfHTML},
      {Bytes("Some <b> text"), Memo, qxlfPlainText},
      {Bytes("a < b"), Memo, qxlfPlainText},
      {Bytes("qxf 1\ntext \"q\"\n"), Document, qxlfQXF},
      {Bytes("plain"), Document, qxlfPlainText},
      {Bytes("plain"), {qxlfMarkdown}, qxlfMarkdown},
      {Bytes("{\\rtf1 x}"), {qxlfHTML}, qxlfHTML},  // alone: its reader decides
      {Bytes("plain"), {qxlfRTF, qxlfDocX}, qxlfNone},
  };
  for (std::size_t I = 0; I < std::size(Cases); ++I)
    EXPECT_EQ(QXDetectFormat(Cases[I].Data.data(), Cases[I].Data.size(), Cases[I].Allowed), Cases[I].Want) << I;
}

TEST(FormatDetect, Utf16TextIsReadByTheTextFormats) {
  struct TCase {
    std::vector<std::uint8_t> Data;
    TQXPlainTextUnicode Unicode;
    TQXLoadFormat Found;
    const char* Outline;
  } Cases[] = {
      {Utf16(u"{\\rtf1 \u00e9t\u00e9}", true), qxptDetect, qxlfRTF, "|\xc3\xa9t\xc3\xa9"},
      {Utf16(u"<p>h\u00e9</p>", false), qxptUnicode, qxlfHTML, "|h\xc3\xa9"},
      {Utf16(u"<p>x</p>", false), qxptNotUnicode, qxlfPlainText, nullptr},  // not asked to read UTF-16
  };
  for (const auto& C : Cases) {
    TCustomQuillon E;
    TMemoryStream M;
    M.WriteBuffer(C.Data.data(), static_cast<std::int64_t>(C.Data.size()));
    M.SetPosition(0);
    TQXLoadFormat Found = qxlfNone;
    EXPECT_TRUE(E.LoadFromStreamEx(M, {qxlfPlainText, qxlfHTML, qxlfRTF}, Found, C.Unicode));
    EXPECT_EQ(Found, C.Found);
    if (C.Outline) {
      EXPECT_EQ(test::Outline(E.GetData()), C.Outline);
    }
  }
}

}  // namespace
}  // namespace qx
