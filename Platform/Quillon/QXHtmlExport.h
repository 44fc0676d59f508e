// HTML export of document data: one self-contained HTML5 page in UTF-8 that is also well-formed
// XML (XHTML syntax). Text styles and paragraph styles become CSS classes, list markers carry
// their computed text, tables keep their spans and cell backgrounds, pictures are embedded as
// data URIs, and every text is escaped. Item classes of other units (report tables, shapes)
// plug in their own writers by style number.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "Rtl/Streams.h"

namespace qx {

class TQXGraphicFM;
class TBitmap;

struct TQXHTMLSaveOptions {
  /// The page title (escaped); empty gives "Document".
  String Title;
  /// Colour behind the page (0: none).
  TAlphaColor BackgroundColor = 0;
  /// Pictures as files beside the page instead of data URIs: they are written into
  /// PageFolder (the folder the page is saved in; SaveHTMLToFile sets it) under the names
  /// PicturePrefix + number + extension. PicturePrefix may name a subfolder
  /// ("report_files/image"), which is created.
  bool SavePicturesAsFiles = false;
  String PageFolder;
  String PicturePrefix = u"image";
};

/// What an HTML export knows while it writes: where pictures go and how many were saved.
struct TQXHTMLSavingData {
  /// The folder of the page on disk and the start of the pictures' names relative to it.
  String PageFolder;
  String PicturePrefix = u"image";
  /// Pictures saved so far: the next picture file is numbered PictureCounter + 1.
  int PictureCounter = 0;
  bool SavePicturesAsFiles = false;
  /// Replace a picture file of the same name (False: the counter moves past it).
  bool OverwriteFiles = true;
  TAlphaColor BackgroundColor = 0;
};

/// Saves Graphic for an HTML page as SaveHTMLPicture does with the saving data's settings.
/// The name (a path relative to the page, or a data URI) or an empty text when the picture is
/// empty or its file cannot be written.
String QXSaveHTMLPicture(const TQXGraphicFM& Graphic, TQXHTMLSavingData& SavingData);

/// A picture location as a URL path: backslashes become slashes and every byte of its UTF-8
/// outside the unreserved characters and "/:;,=+@!$*" is percent-encoded (so blanks, quotes,
/// parentheses and non-ASCII letters are safe inside CSS url('...') and attributes).
std::string QXGetHTMLPath(StringView Location);

/// Text as HTML (escaped, UTF-8); the same as QXEscapeHTML.
std::string StringToHTMLStringW(StringView Text);

/// An <img/> element for item ItemNo of Data (a picture or another rectangular item) showing
/// the picture at Location, with its size at 96 pixels per inch and Alt as its text.
std::string GetImageHTMLString(const TCustomQXData& Data, int ItemNo, StringView Location, StringView Alt,
                               bool UseItemSize, const TQXHTMLSavingData& SavingData);

class TQXHTMLWriter;

/// Writes one item as HTML into Writer (at the writer's current place inside a paragraph, or
/// between blocks when the writer reports so). Returns False to let the default export run.
using TQXHTMLItemWriter =
    std::function<bool(TQXHTMLWriter& Writer, const TCustomQXData& Data, int ItemNo)>;

/// Registers Writer for items of StyleNo (replacing an earlier one); an empty function removes
/// the registration.
void RegisterQXHTMLItemWriter(int StyleNo, TQXHTMLItemWriter Writer);

/// Extra CSS declarations for a table cell (for example a second background image); called
/// once per cell with its position. The text is inserted into the cell's style attribute as
/// it is and must be valid CSS without double quotes.
using TQXHTMLCellStyleHook =
    std::function<std::string(const TQXTableItemInfo& Table, int Row, int Col)>;

/// The writer that an export runs; item writers use it to add their own markup.
class TQXHTMLWriter {
 public:
  /// A writer appending to Out for a document of Style, using the registered item writers.
  TQXHTMLWriter(const TQXStyle& Style, std::string& Out);

  /// Appends raw markup (the caller is responsible for it being well-formed).
  void WriteRaw(std::string_view Html) { FOut += Html; }
  /// Appends Text escaped for element content and attribute values.
  void WriteText(StringView Text);
  /// Appends an <img/> element with the picture (a data URI, or a file beside the page when the
/// export saves pictures as files), sized Width x Height pixels
  /// (0: the picture's own size), with Alt as its alternative text and Style (CSS, no double
  /// quotes) as its style. An empty graphic writes nothing.
  void WriteImage(const TQXGraphicFM& Graphic, int Width, int Height, StringView Alt = {},
                  std::string_view Style = {});
  /// As WriteImage, for a bitmap (embedded as PNG).
  void WriteBitmap(const TBitmap& Bitmap, int Width, int Height, StringView Alt = {},
                   std::string_view Style = {});
  /// Writes the paragraphs and blocks of Data (a cell or another sub-document), closing the
  /// open paragraph first.
  void WriteDocument(const TCustomQXData& Data);
  /// Writes Table as a <table> block; CellStyle (may be empty) adds CSS per cell. Without
  /// CellStyle, each cell asks the table for a second background image
  /// (GetSecondCellBackgroundImage).
  void WriteTable(const TQXTableItemInfo& Table, const TQXHTMLCellStyleHook& CellStyle = {});
  /// The style of the exported document.
  const TQXStyle& GetStyle() const { return FStyle; }
  /// Colour behind the page (the options' BackgroundColor; 0: none).
  TAlphaColor GetBackgroundColor() const { return FBackgroundColor; }
  /// Where pictures go and how many were saved (picture writers pass it on).
  TQXHTMLSavingData& GetSavingData() { return FSavingData; }
  /// True while the writer is inside an open paragraph (inline content is expected).
  bool InParagraph() const { return FInParagraph; }
  /// Closes the open paragraph, if any, so that a block element can follow.
  void EndParagraph();

 private:
  void BeginParagraph(const TCustomQXItemInfo& Item);
  void WriteItem(const TCustomQXData& Data, int ItemNo);
  void WriteTextSpan(int StyleNo, StringView Text);
  void WriteTableRows(const TQXTableItemInfo& Table, const TQXHTMLCellStyleHook* CellStyle);
  void WriteColorCss(TAlphaColor Color);
  friend void SaveHTML(const TCustomQXData& Data, TStream& Stream, const TQXHTMLSaveOptions& Options);
  const TQXStyle& FStyle;
  std::string& FOut;
  // SaveHTML hands the text written so far to its stream between paragraphs, so that a large
  // document is not held twice in memory.
  TStream* FSink = nullptr;
  TAlphaColor FBackgroundColor = 0;
  TQXHTMLSavingData FSavingData;
  std::map<int, TQXHTMLItemWriter> FWriters;  // the registry as the export started
  bool FInParagraph = false;
  std::size_t FParagraphContentStart = 0;
  // What is the same for every item of a style or colour, made once per export.
  std::vector<std::string> FSpanOpen;  // <span class="qxsN"> by text style
  std::vector<std::string> FParaOpen;  // <p class="qxpN" by paragraph style
  std::unordered_map<TAlphaColor, std::string> FColorCss;
  std::string FSecondImage, FSecondPosition;  // reused per cell
};

/// Writes Data (usually an editor's main document) as an HTML page to Stream at its position.
/// Raises EQuillonError when Data has no style, and the stream's errors when writing fails.
void SaveHTML(const TCustomQXData& Data, TStream& Stream, const TQXHTMLSaveOptions& Options = {});
/// SaveHTML into the file FileName, with the options' PageFolder set to the file's folder.
void SaveHTMLToFile(const TCustomQXData& Data, const String& FileName, TQXHTMLSaveOptions Options = {});

/// The text escaped for HTML element content and attribute values, in UTF-8. Characters that
/// XML does not allow (controls other than tab, line feed and carriage return, unpaired
/// surrogates, U+FFFE and U+FFFF) become U+FFFD.
std::string QXEscapeHTML(StringView Text);

/// A data URI ("data:image/png;base64,...") holding the picture's bytes.
std::string QXGraphicToDataURI(const TQXGraphicFM& Graphic);

}  // namespace qx
