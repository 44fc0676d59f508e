// Writer context of the RTF and DocX exports: tables, counters, escaping and the picture writers.
#include "Quillon/QXWriterContext.h"

#include <cmath>
#include <cstdio>

#include "Graphics/Bitmap.h"
#include "Graphics/Picture.h"
#include "Quillon/QXUtils.h"

namespace qx {

// Turns colours, fonts, texts and pictures into the bytes of an RTF or DocX export. Colours and
// fonts become small indexes through a vector kept in step with a hash map: the map finds an
// entry, the vector keeps the table order. Pieces of output are built as one string and reach the
// stream through QXWrite. RTF pictures all end in WritePict as PNG or JPEG data written in hex,
// while a DocX drawing holds just a relation id, its picture file being stored apart by
// AddGraphic.
int TQXRTFTables::AddColor(TAlphaColor Color) {
  if (Color == 0) return 0;
  // The key leaves out alpha: 0x80FF0000 and 0xFFFF0000 both look up 0xFF0000 and get the same
  // index.
  const std::uint32_t Key = Color & 0xFFFFFF;
  // The size is read before the vector grows, so the first colour gets 0 + 1 = 1 and index 0 stays
  // free for the automatic colour. For a known key emplace changes nothing and It points to the
  // older entry.
  const auto [It, Added] = FColorIndex.emplace(Key, static_cast<int>(FColors.size()) + 1);
  if (Added) FColors.push_back(Color | 0xFF000000);
  return It->second;
}

int TQXRTFTables::GetColorIndex(TAlphaColor Color) const {
  if (Color == 0) return 0;
  const auto It = FColorIndex.find(Color & 0xFFFFFF);
  return It == FColorIndex.end() ? 0 : It->second;
}

// Unlike colours, fonts count from 0, so no 1 is added: the first name gets index 0. Names are
// compared exactly, so two spellings that differ in case are two fonts.
int TQXRTFTables::AddFont(StringView Name) {
  const auto [It, Added] = FFontIndex.emplace(String(Name), static_cast<int>(FFonts.size()));
  if (Added) FFonts.emplace_back(Name);
  return It->second;
}

// The result 0 is also the index of the first font, so an unknown name falls back to that font and
// can't be told from it.
int TQXRTFTables::GetFontIndex(StringView Name) const {
  const auto It = FFontIndex.find(String(Name));
  return It == FFontIndex.end() ? 0 : It->second;
}

// Stores a copy of Bytes and nothing else: the counters and the relation catalog are left to the
// caller. Names are not compared, so the same name added twice gives two entries.
void TQXDocXSavingData::AddGraphic(std::string_view Name, const std::vector<std::uint8_t>& Bytes) {
  FFiles.push_back({"word/media/" + std::string(Name), Bytes});
}

// An empty view may have a null data pointer, so it never reaches WriteBuffer.
void QXWrite(TStream& Stream, std::string_view Text) {
  if (!Text.empty()) Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// Formats into a stack buffer first and takes a heap string only for long results. vsnprintf
// returns the full length even when it cuts the text, which gives the exact size for the second
// pass.
void QXFWrite(TStream& Stream, const char* Format, ...) {
  char Small[512];
  va_list Args;
  va_start(Args, Format);
  va_list Copy;
  // The first vsnprintf uses up Args, so a second pass needs its own copy; each way out below must
  // end that copy.
  va_copy(Copy, Args);
  const int N = std::vsnprintf(Small, sizeof Small, Format, Args);
  va_end(Args);
  if (N < 0) {
    va_end(Copy);
    throw EQuillonError(u"Bad format in an export");
  }
  // The terminating zero needs a place too: 511 characters still fit here, 512 take the long way.
  if (static_cast<std::size_t>(N) < sizeof Small) {
    va_end(Copy);
    QXWrite(Stream, std::string_view(Small, static_cast<std::size_t>(N)));
    return;
  }
  std::string Big(static_cast<std::size_t>(N) + 1, '\0');
  std::vsnprintf(Big.data(), Big.size(), Format, Copy);
  va_end(Copy);
  // Drops the terminating zero that vsnprintf wrote, so that it doesn't get into the export.
  Big.pop_back();
  QXWrite(Stream, Big);
}

TQXStyleLength QXGetAsTwipsEx(const TQXStyle& Style, TQXStyleLength Value) {
  return TQXStyle::GetAsDifferentUnitsEx(Value, Style.GetUnits(), qxstuTwips);
}

std::int64_t QXGetAsEMUEx(const TQXStyle& Style, TQXStyleLength Value) {
  // EMU of large lengths leave the 32-bit range: computed here in double.
  return std::llround(static_cast<double>(Value) * 914400.0 / QXUnitsPerInch(Style.GetUnits()));
}

// Works on code points: surrogate pairs are joined first, then markup characters are replaced,
// then characters that XML forbids. An escaped character goes on with the next loop turn and skips
// the append at the end.
std::string QX_MakeOOXMLStrW(StringView Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    switch (C) {
      case '&': Out += "&amp;"; continue;
      case '<': Out += "&lt;"; continue;
      case '>': Out += "&gt;"; continue;
      case '"': Out += "&quot;"; continue;
      default: break;
    }
    if ((C < 0x20 && C != '\t' && C != '\n' && C != '\r') || C == 0xFFFE || C == 0xFFFF) C = 0xFFFD;
    QXAppendUtf8(Out, C);
  }
  return Out;
}

std::string QX_GetColorHex(TAlphaColor Color, bool Auto) {
  if (Color == 0 && Auto) return "auto";
  char Buf[8];
  std::snprintf(Buf, sizeof Buf, "%02X%02X%02X", RedOf(Color), GreenOf(Color), BlueOf(Color));
  return Buf;
}

const char* QXGraphicFileExtension(const TQXGraphicFM& Graphic) {
  switch (Graphic.GetKind()) {
    case gkBitmap: return "bmp";
    case gkGif: return "gif";
    case gkPng: return "png";
    case gkJpeg: return "jpeg";
    case gkTiff: return "tiff";
    case gkIcon: return "ico";
    case gkMetafile: return "wmf";
    case gkUnknown: break;
  }
  return "bin";
}

namespace {

// Builds the whole group in memory and writes it at once. PixW and PixH are the picture's pixels,
// GoalW and GoalH the size to show it at in twips; Blip names the encoding of Bytes.
void WritePict(TStream& Stream, const char* Blip, const std::uint8_t* Bytes, std::size_t Size, int PixW, int PixH,
               TQXStyleLength GoalW, TQXStyleLength GoalH, int ObjectId, bool HasObjectId) {
  std::string Out;
  // Two hex digits per byte, a line break per 64 bytes and some room for the head, so that a large
  // picture doesn't make the string grow again and again.
  Out.reserve(Size * 2 + Size / 64 + 128);
  char Head[192];
  std::snprintf(Head, sizeof Head, "{\\pict%s\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d", Blip, PixW, PixH, GoalW, GoalH);
  Out += Head;
  if (HasObjectId) Out += "\\bliptag" + std::to_string(ObjectId);
  Out += '\n';
  static const char Hex[] = "0123456789abcdef";
  for (std::size_t I = 0; I < Size; ++I) {
    Out += Hex[Bytes[I] >> 4];
    Out += Hex[Bytes[I] & 15];
    // Breaks the line after 64 bytes, which is 128 digits.
    if (I % 64 == 63) Out += '\n';
  }
  Out += "}";
  QXWrite(Stream, Out);
}

// A size of 0 or less means the picture's own size, taken at 96 pixels per inch: 100 pixels give
// 1500 twips. Width and height are decided separately, so one may be set and the other natural.
TQXStyleLength GoalTwips(const TQXStyle& Style, TQXStyleLength Units, int Pixels) {
  if (Units > 0) return QXGetAsTwipsEx(Style, Units);
  return static_cast<TQXStyleLength>(std::lround(Pixels * 15.0));  // 1440 twips per 96 pixels
}

}  // namespace

void QXSaveImageToRTF(TStream& Stream, const TQXStyle& Style, const TQXGraphicFM& Graphic, TQXStyleLength Width,
                      TQXStyleLength Height, std::uint32_t, const TObject*, std::uint32_t, int ObjectId,
                      bool HasObjectId) {
  if (Graphic.IsEmpty()) return;
  const int W = Graphic.GetWidth(), H = Graphic.GetHeight();
  const TQXStyleLength GW = GoalTwips(Style, Width, W), GH = GoalTwips(Style, Height, H);
  const auto& Bytes = Graphic.GetBytes();
  // These two kinds are embedded with their stored bytes, without decoding or encoding them again.
  if (Graphic.GetKind() == gkPng || Graphic.GetKind() == gkJpeg) {
    WritePict(Stream, Graphic.GetKind() == gkPng ? "\\pngblip" : "\\jpegblip", Bytes.data(), Bytes.size(), W, H, GW,
              GH, ObjectId, HasObjectId);
    return;
  }
  TBitmap Bitmap;
  if (!Bitmap.LoadFromGraphic(Graphic)) return;
  TMemoryStream Png;
  Bitmap.SaveToPNGStream(Png);
  WritePict(Stream, "\\pngblip", Png.Memory(), Png.Bytes().size(), W, H, GW, GH, ObjectId, HasObjectId);
}

void QXSaveImageToRTF(TStream& Stream, const TQXStyle& Style, const TBitmap& Bitmap, TQXStyleLength Width,
                      TQXStyleLength Height, std::uint32_t, const TObject*, std::uint32_t, int ObjectId,
                      bool HasObjectId) {
  if (Bitmap.IsEmpty()) return;
  TMemoryStream Png;
  Bitmap.SaveToPNGStream(Png);
  const int W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
  WritePict(Stream, "\\pngblip", Png.Memory(), Png.Bytes().size(), W, H, GoalTwips(Style, Width, W),
            GoalTwips(Style, Height, H), ObjectId, HasObjectId);
}

void QX_SaveDocXImage(TStream& Stream, std::string_view Name, std::string_view RelId, StringView Description,
                      StringView Title, std::int64_t Width, std::int64_t Height, TQXVAlign VAlign,
                      std::int64_t VSpacing, std::int64_t HSpacing, int DrawingId, std::int64_t BorderWidth,
                      TAlphaColor BorderColor) {
  (void)VAlign;  // inline drawings sit on the baseline; the run's position is left as it is
  // A zero or negative size becomes 1 EMU and negative spacing becomes 0, so the numbers written
  // are in range whatever the item computed.
  const std::string W = std::to_string(std::max<std::int64_t>(Width, 1)),
                    H = std::to_string(std::max<std::int64_t>(Height, 1)), Id = std::to_string(DrawingId),
                    V = std::to_string(std::max<std::int64_t>(VSpacing, 0)),
                    Hs = std::to_string(std::max<std::int64_t>(HSpacing, 0));
  // Both texts are escaped because they end up inside quoted attributes. Name and RelId are
  // inserted as they are, so they must already be fit for XML.
  const std::string Descr = QX_MakeOOXMLStrW(Description), Tit = QX_MakeOOXMLStrW(Title);
  std::string Out;
  Out += "<w:drawing><wp:inline distT=\"" + V + "\" distB=\"" + V + "\" distL=\"" + Hs + "\" distR=\"" + Hs +
         "\"><wp:extent cx=\"" + W + "\" cy=\"" + H + "\"/><wp:docPr id=\"" + Id + "\" name=\"";
  Out += Name;
  Out += "\"";
  if (!Descr.empty()) Out += " descr=\"" + Descr + "\"";
  if (!Tit.empty()) Out += " title=\"" + Tit + "\"";
  Out +=
      "/><wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"" +
      Id + "\" name=\"";
  Out += Name;
  Out += "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"";
  Out += RelId;
  Out += "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         W + "\" cy=\"" + H + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
  // The border colour must be six hex digits here, so Auto is false; the colour 0 doesn't get this
  // far.
  if (BorderWidth > 0 && BorderColor != 0)
    Out += "<a:ln w=\"" + std::to_string(BorderWidth) + "\"><a:solidFill><a:srgbClr val=\"" +
           QX_GetColorHex(BorderColor, false) + "\"/></a:solidFill></a:ln>";
  Out += "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
  QXWrite(Stream, Out);
}

}  // namespace qx
