// What an item class sees when it writes itself into an RTF or DocX export: the RTF colour and
// font tables, the RTF and DocX saving data (picture and drawing counters, the relation
// catalog of the part being written, the pictures of the package), and the routines that
// write a picture in either format. The writers (QXRtfWriter.h, QXDocxWriter.h) make one
// context per export and call the item virtuals of QXItems.h with it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quillon/QXItems.h"
#include "Quillon/QXStyle.h"
#include "Quillon/QXTypes.h"

namespace qx {

class TBitmap;
class TQXGraphicFM;

/// Formats an export is made in (GetObjectPropertiesForSaving).
enum TQXSaveFormat : int { qxsfHTML = 0, qxsfRTF = 1, qxsfDocX = 2 };

/// Bits of the root properties' RTFOptions. With either picture option an item that renders
/// itself stores a compressed picture (PNG) instead of a bitmap; both end up PNG-encoded in
/// our RTF, as a bitmap is written as PNG too.
inline constexpr std::uint32_t qxrtfoSaveJpegAsJpeg = 1u << 3;
inline constexpr std::uint32_t qxrtfoSavePngAsPng = 1u << 6;

/// What an RTF export writes: a main document or the content of a table cell.
enum TQXRTFDocType : int { qxrdtMain = 0, qxrdtCell = 1 };

/// The colour table and the font table of one RTF export. Colour index 0 is the automatic
/// colour (what the colour 0 maps to); fonts count from 0. Alpha is not kept by RTF, so two
/// colours that differ only in it share an entry.
class TQXRTFTables {
 public:
  /// Index of Color, added when new (0 for the colour 0).
  int AddColor(TAlphaColor Color);
  /// Index of Color, 0 when it is 0 or not in the table.
  int GetColorIndex(TAlphaColor Color) const;
  /// Index of the font named Name, added when new.
  int AddFont(StringView Name);
  /// Index of the font, 0 when it is not in the table.
  int GetFontIndex(StringView Name) const;
  /// The colours from index 1 on, and the font names.
  const std::vector<TAlphaColor>& GetColors() const { return FColors; }
  const std::vector<String>& GetFonts() const { return FFonts; }

 private:
  std::vector<TAlphaColor> FColors;
  std::unordered_map<std::uint32_t, int> FColorIndex;
  std::vector<String> FFonts;
  std::unordered_map<String, int> FFontIndex;
};

/// Per list style of the document, the number of list overrides its markers need (the writer
/// gives every list style one; item classes may add).
using TQXRTFListOverrideCounts = std::vector<int>;

/// The state of one RTF export handed to SaveRTF.
class TQXRTFSavingData {
 public:
  TQXRTFSavingData(TQXRTFTables& Tables, std::uint32_t RTFOptions, TAlphaColor BackgroundColor)
      : FTables(Tables), FRTFOptions(RTFOptions), FBackgroundColor(BackgroundColor) {}
  TQXRTFTables& GetTables() const { return FTables; }
  std::uint32_t GetRTFOptions() const { return FRTFOptions; }
  /// Colour of the page behind the document (0: none, white).
  TAlphaColor GetBackgroundColor() const { return FBackgroundColor; }
  /// A new object id for a picture of the export; HasId says whether the document numbers its
  /// objects (always, here).
  int GetRTFObjectId(bool& HasId) {
    HasId = true;
    return ++FObjectId;
  }

 private:
  TQXRTFTables& FTables;
  std::uint32_t FRTFOptions;
  TAlphaColor FBackgroundColor;
  int FObjectId = 0;
};

/// The relations of one part of a DocX package: the pictures it refers to, in order. The
/// relation id of the N-th picture (1-based) is "prId" followed by N.
class TQXDocXRelationCatalog {
 public:
  std::vector<String>& GetImages() { return FImages; }
  const std::vector<String>& GetImages() const { return FImages; }

 private:
  std::vector<String> FImages;
};

/// A file of a DocX package other than the XML parts the writer makes.
struct TQXDocXPackageFile {
  std::string Name;  // path inside the package, UTF-8 ("word/media/img1.png")
  std::vector<std::uint8_t> Bytes;
};

/// The state of one DocX export handed to SaveOOXML.
class TQXDocXSavingData {
 public:
  explicit TQXDocXSavingData(TAlphaColor BackgroundColor = 0) : FBackgroundColor(BackgroundColor) {}
  /// Pictures and drawings written so far; an item writing a picture increments both.
  int PictureCounter = 0;
  int DrawingIdCounter = 0;
  /// The relation catalog of the part being written.
  TQXDocXRelationCatalog& GetCurCatalog() { return FCatalog; }
  /// Adds a picture file under word/media/<Name> (Name in UTF-8, as GetImages lists it).
  void AddGraphic(std::string_view Name, const std::vector<std::uint8_t>& Bytes);
  /// Colour of the page behind the document (0: none).
  TAlphaColor GetBackgroundColor() const { return FBackgroundColor; }
  const std::vector<TQXDocXPackageFile>& GetFiles() const { return FFiles; }

 private:
  TAlphaColor FBackgroundColor;
  TQXDocXRelationCatalog FCatalog;
  std::vector<TQXDocXPackageFile> FFiles;
};

/// The two texts an item exports beside a picture: its object id (a decimal integer) and
/// its description (the alternative text).
struct TQXObjectExportProperties {
  String Id;
  String Description;
};

// --- writing ------------------------------------------------------------------------------

/// Writes bytes to the stream.
void QXWrite(TStream& Stream, std::string_view Text);
/// Writes printf-formatted text to the stream.
void QXFWrite(TStream& Stream, const char* Format, ...) __attribute__((format(printf, 2, 3)));

/// A length of Style's units in twips and in EMU (rounded).
TQXStyleLength QXGetAsTwipsEx(const TQXStyle& Style, TQXStyleLength Value);
std::int64_t QXGetAsEMUEx(const TQXStyle& Style, TQXStyleLength Value);

/// Text escaped for XML element content and attribute values, in UTF-8; characters XML does
/// not allow become U+FFFD.
std::string QX_MakeOOXMLStrW(StringView Text);
/// "RRGGBB" of a colour (alpha dropped); "auto" for 0 when Auto is set, "000000" otherwise.
std::string QX_GetColorHex(TAlphaColor Color, bool Auto);

/// Writes Graphic as an RTF picture group ({\pict ...}) at the size Width x Height in Style's
/// units (0: the picture's own size). PNG and JPEG go as they are; other kinds are decoded and
/// written as PNG, and a picture that cannot be decoded writes nothing. RTFOptions, Owner and
/// TransparentColor are accepted for item classes that pass them; ObjectId (when HasObjectId)
/// is written as the picture's tag.
void QXSaveImageToRTF(TStream& Stream, const TQXStyle& Style, const TQXGraphicFM& Graphic,
                      TQXStyleLength Width, TQXStyleLength Height, std::uint32_t RTFOptions,
                      const TObject* Owner, std::uint32_t TransparentColor, int ObjectId,
                      bool HasObjectId);
/// As above, for a bitmap (written as PNG).
void QXSaveImageToRTF(TStream& Stream, const TQXStyle& Style, const TBitmap& Bitmap, TQXStyleLength Width,
                      TQXStyleLength Height, std::uint32_t RTFOptions, const TObject* Owner,
                      std::uint32_t TransparentColor, int ObjectId, bool HasObjectId);

/// Writes an inline DocX drawing (<w:drawing>) of the picture Name (already made safe for XML)
/// with relation id RelId, Width x Height EMU, aligned by VAlign, with VSpacing and HSpacing
/// EMU around it, drawing id DrawingId and a border of BorderWidth EMU in BorderColor (none
/// when either is 0). Description and Title (may be empty) become its alternative texts.
void QX_SaveDocXImage(TStream& Stream, std::string_view Name, std::string_view RelId, StringView Description,
                      StringView Title, std::int64_t Width, std::int64_t Height, TQXVAlign VAlign,
                      std::int64_t VSpacing, std::int64_t HSpacing, int DrawingId, std::int64_t BorderWidth,
                      TAlphaColor BorderColor);

/// The file extension of a picture kind without the dot ("png", "jpeg", ...).
const char* QXGraphicFileExtension(const TQXGraphicFM& Graphic);

}  // namespace qx
