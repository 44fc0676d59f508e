// Printing to PDF and PNG (see QXPrinter.h).
#include "Quillon/QXPrinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

#include "Graphics/Bitmap.h"
#include "Graphics/Canvas.h"
#include "Quillon/QXData.h"
#include "Quillon/QXPages.h"
#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace qx {

TQXDocumentPrinter::TQXDocumentPrinter(const TCustomQXData& Data, int DevicePixelsPerInch) : FData(Data) {
  if (DevicePixelsPerInch < 72 || DevicePixelsPerInch > 2400)
    throw EQuillonError(u"The printing resolution must lie between 72 and 2400 pixels per inch");
  FScreenAndDevice = {96, 96, DevicePixelsPerInch, DevicePixelsPerInch};
  Settings = Data.GetRootProperties().PageSettings;
}

TQXDocumentPrinter::TQXDocumentPrinter(const TCustomQuillon& Editor, int DevicePixelsPerInch)
    : TQXDocumentPrinter(Editor.GetData(), DevicePixelsPerInch) {}

TQXDocumentPrinter::~TQXDocumentPrinter() = default;

int TQXDocumentPrinter::PageCountOf(const TQXPagedDocument& Pages) { return Pages.PageCount(); }

const TQXPagedDocument& TQXDocumentPrinter::GetPages() {
  if (!FPages) {
    const TQXFormatDevice Device{static_cast<float>(FScreenAndDevice.DevicePpiX),
                                 static_cast<float>(FScreenAndDevice.DevicePpiY), &FScreenAndDevice};
    FPages = QXPaginateDocument(FData, Settings, Device);
  }
  return *FPages;
}

namespace {

struct TPdfSink {
  TStream* Stream = nullptr;
  bool Failed = false;
  std::string Error;
};

cairo_status_t WriteToStream(void* Closure, const unsigned char* Data, unsigned int Length) {
  auto* Sink = static_cast<TPdfSink*>(Closure);
  if (Sink->Failed) return CAIRO_STATUS_WRITE_ERROR;
  try {
    Sink->Stream->WriteBuffer(Data, Length);
  } catch (const std::exception& E) {
    Sink->Failed = true;
    Sink->Error = E.what();
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void TQXDocumentPrinter::PrintToPDF(TStream& Stream) {
  const TQXPagedDocument& P = GetPages();
  const double PtX = 72.0 / FScreenAndDevice.DevicePpiX, PtY = 72.0 / FScreenAndDevice.DevicePpiY;
  TPdfSink Sink;
  Sink.Stream = &Stream;
  cairo_surface_t* Surface =
      cairo_pdf_surface_create_for_stream(WriteToStream, &Sink, P.PageWidth * PtX, P.PageHeight * PtY);
  cairo_pdf_surface_set_metadata(Surface, CAIRO_PDF_METADATA_CREATOR, "qxreport");
  {
    TCanvas Canvas(Surface);
    cairo_t* Cr = Canvas.GetContext();
    // Drawing is in the device pixels the document was formatted in.
    cairo_scale(Cr, PtX, PtY);
    for (int i = 0; i < P.PageCount(); ++i) {
      QXPaintPage(P, i, Canvas, Options);
      cairo_show_page(Cr);
      if (Sink.Failed) break;
    }
  }
  cairo_surface_finish(Surface);
  const cairo_status_t Status = cairo_surface_status(Surface);
  cairo_surface_destroy(Surface);
  if (Sink.Failed) throw EStreamError(Utf8ToString("Cannot write the PDF: " + Sink.Error));
  if (Status != CAIRO_STATUS_SUCCESS)
    throw EQuillonError(Utf8ToString(std::string("Cannot make the PDF: ") + cairo_status_to_string(Status)));
}

void TQXDocumentPrinter::PrintToPDF(const String& FileName) {
  TFileStream Out(FileName, fmCreate);
  PrintToPDF(Out);
}

std::unique_ptr<TBitmap> TQXDocumentPrinter::RenderPage(int PageNo, int PixelsPerInch) {
  if (PixelsPerInch < 18 || PixelsPerInch > 1200)
    throw EQuillonError(u"The picture resolution must lie between 18 and 1200 pixels per inch");
  const TQXPagedDocument& P = GetPages();
  if (PageNo < 0 || PageNo >= P.PageCount()) throw EListError(u"Page index out of range");
  const double SX = static_cast<double>(PixelsPerInch) / FScreenAndDevice.DevicePpiX;
  const double SY = static_cast<double>(PixelsPerInch) / FScreenAndDevice.DevicePpiY;
  auto Bitmap = std::make_unique<TBitmap>(static_cast<int>(std::lround(P.PageWidth * SX)),
                                          static_cast<int>(std::lround(P.PageHeight * SY)));
  {
    TCanvas Canvas(*Bitmap);
    Canvas.Clear(0xFFFFFFFF);
    cairo_t* Cr = Canvas.GetContext();
    cairo_save(Cr);
    cairo_scale(Cr, SX, SY);
    QXPaintPage(P, PageNo, Canvas, Options);
    cairo_restore(Cr);
  }
  return Bitmap;
}

void TQXDocumentPrinter::RenderPageToPNG(int PageNo, int PixelsPerInch, TStream& Stream) {
  RenderPage(PageNo, PixelsPerInch)->SaveToPNGStream(Stream);
}

}  // namespace qx
