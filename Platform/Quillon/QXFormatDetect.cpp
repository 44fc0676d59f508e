// Format detection by content.
#include "Quillon/QXFormatDetect.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Quillon/QXFormat.h"
#include "Quillon/QXRtfReader.h"

namespace qx {

// Picks the reader for a stream by testing its bytes against the permitted formats, and brings
// text to UTF-8. QXDetectFormat runs the tests in a fixed order and falls back to Markdown, then
// plain text, which have no test of their own. The DocX test works without unpacking because a zip
// package stores its part names uncompressed. The HTML test reads bytes as UTF-8, so UTF-16 input
// has to go through QXTextBytesAsUtf8 first.
bool QXLooksLikeDocX(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 22 || std::memcmp(Data, "PK\x03\x04", 4) != 0) return false;
  const std::string_view All(reinterpret_cast<const char*>(Data), Size);
  return All.find("word/document.xml") != std::string_view::npos;
}

bool QXLooksLikeHTML(const std::uint8_t* Data, std::size_t Size) {
  std::size_t I = 0;
  if (Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) I = 3;
  while (I < Size && (Data[I] == ' ' || Data[I] == '\t' || Data[I] == '\r' || Data[I] == '\n')) ++I;
  const std::size_t End = std::min(Size, I + 4096);
  std::string Head(reinterpret_cast<const char*>(Data) + I, End - I);
  for (char& C : Head) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  // These four count anywhere in the lowercased head, so a comment or XML declaration may come
  // before them. The shorter tags further down must stand at the very start.
  for (const char* Doc : {"<!doctype html", "<html", "<body", "<head"})
    if (Head.find(Doc) != std::string::npos) return true;
  if (Head.empty() || Head[0] != '<') return false;
  static const char* const Tags[] = {"p", "div", "table", "br", "span", "b", "i", "u", "em", "strong", "h1", "h2",
                                     "h3", "h4", "h5", "h6", "ul", "ol", "li", "img", "a", "font", "pre", "hr",
                                     "blockquote", "meta", "title", "style"};
  for (const char* Tag : Tags) {
    const std::size_t N = std::strlen(Tag);
    if (Head.size() > N + 1 && Head.compare(1, N, Tag) == 0) {
      // The character after the name keeps "b" from matching "<br>": there After is 'r', and the
      // later entry "br" matches with '>'. A head that ends right after the name is refused.
      const char After = Head[N + 1];
      if (After == '>' || After == ' ' || After == '/' || After == '\t' || After == '\r' || After == '\n') return true;
    }
  }
  return false;
}

TQXLoadFormat QXDetectFormat(const std::uint8_t* Data, std::size_t Size, TQXLoadFormats Allowed) {
  int Count = 0;
  TQXLoadFormat Only = qxlfNone;
  for (TQXLoadFormat F : {qxlfPlainText, qxlfQXF, qxlfRTF, qxlfDocX, qxlfHTML, qxlfMarkdown})
    if (Allowed.Contains(F)) {
      ++Count;
      Only = F;
    }
  if (Count == 1) return Only;
  if (Allowed.Contains(qxlfRTF) && QXIsRTF(Data, Size)) return qxlfRTF;
  if (Allowed.Contains(qxlfDocX) && QXLooksLikeDocX(Data, Size)) return qxlfDocX;
  if (Allowed.Contains(qxlfHTML) && QXLooksLikeHTML(Data, Size)) return qxlfHTML;
  if (Allowed.Contains(qxlfQXF) && QXFHasSignature(Data, std::min<std::size_t>(Size, 64))) return qxlfQXF;
  if (Allowed.Contains(qxlfMarkdown)) return qxlfMarkdown;
  if (Allowed.Contains(qxlfPlainText)) return qxlfPlainText;
  return qxlfNone;
}

bool QXTextBytesAsUtf8(const std::vector<std::uint8_t>& B, TQXPlainTextUnicode Unicode, std::vector<std::uint8_t>& Out) {
  const bool BomLE = B.size() >= 2 && B[0] == 0xFF && B[1] == 0xFE;
  const bool BomBE = B.size() >= 2 && B[0] == 0xFE && B[1] == 0xFF;
  const bool Bom8 = B.size() >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF;
  if (Bom8) {
    Out.assign(B.begin() + 3, B.end());
    return true;
  }
  if (!BomLE && !BomBE && Unicode != qxptUnicode) return false;
  String S;
  S.reserve(B.size() / 2);
  const std::size_t From = BomLE || BomBE ? 2 : 0;
  // Joins two bytes into one UTF-16 unit, so FF FE 41 00 gives "A". An odd last byte is dropped.
  for (std::size_t I = From; I + 1 < B.size(); I += 2)
    S += static_cast<Char>(BomBE ? (B[I] << 8) | B[I + 1] : B[I] | (B[I + 1] << 8));
  const std::string U = StringToUtf8(S);
  Out.assign(U.begin(), U.end());
  return true;
}

}  // namespace qx
