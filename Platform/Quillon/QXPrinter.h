// Printing of documents: a document formatted for its page settings at a device resolution,
// split into pages, and printed to PDF (cairo's PDF surface: text stays text, fonts are
// embedded) or rendered page by page to PNG. The device's resolution goes to every hook in
// the screen-and-device record (screen 96 pixels per inch, device as chosen).
#pragma once

#include <memory>

#include "Quillon/QXGraphicInterface.h"
#include "Quillon/QXPageSettings.h"
#include "Quillon/QXPainter.h"
#include "Rtl/Strings.h"

namespace qx {

class TBitmap;
class TCustomQXData;
class TCustomQuillon;
class TQXPagedDocument;
class TStream;

class TQXDocumentPrinter {
 public:
  /// A printer of Data (not owned; it must outlive the printer and not change while it is
  /// used) with the document's page settings, formatting at DevicePixelsPerInch (72 to 2400).
  /// Raises EQuillonError for a resolution out of that range.
  explicit TQXDocumentPrinter(const TCustomQXData& Data, int DevicePixelsPerInch = 300);
  /// The main document of Editor.
  explicit TQXDocumentPrinter(const TCustomQuillon& Editor, int DevicePixelsPerInch = 300);
  ~TQXDocumentPrinter();
  TQXDocumentPrinter(const TQXDocumentPrinter&) = delete;
  TQXDocumentPrinter& operator=(const TQXDocumentPrinter&) = delete;

  /// Paper, orientation and margins (copied from the document; change them before the first
  /// use of the pages).
  TQXPageSettings Settings;
  TQXPaintOptions Options;

  /// Formats and splits the document (once; later calls reuse the pages). Raises
  /// EQuillonError when the document has no style or the margins leave no room.
  const TQXPagedDocument& GetPages();
  int GetPageCount() { return PageCountOf(GetPages()); }
  const TQXScreenAndDevice& GetScreenAndDevice() const { return FScreenAndDevice; }

  /// Prints every page as one PDF document into Stream (from its position) or a new file.
  /// Raises the stream's errors when writing fails and EQuillonError when cairo cannot make
  /// the PDF.
  void PrintToPDF(TStream& Stream);
  void PrintToPDF(const String& FileName);
  /// Page PageNo (0-based) as a bitmap at PixelsPerInch (18 to 1200), on white. The caller owns
  /// it. Raises EListError for a page that does not exist, EQuillonError for a resolution out
  /// of range.
  std::unique_ptr<TBitmap> RenderPage(int PageNo, int PixelsPerInch);
  /// RenderPage written as PNG into Stream.
  void RenderPageToPNG(int PageNo, int PixelsPerInch, TStream& Stream);

 private:
  static int PageCountOf(const TQXPagedDocument& Pages);
  const TCustomQXData& FData;
  TQXScreenAndDevice FScreenAndDevice;
  std::unique_ptr<TQXPagedDocument> FPages;
};

}  // namespace qx
