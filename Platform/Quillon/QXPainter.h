// Painting of formatted documents through the graphic interface (QXGraphicInterface.h) and
// Pango: a page of a paged document (QXPages.h) or a whole formatted document. Text, text
// backgrounds, pictures and custom items (their Paint or Print entry point), horizontal lines,
// tables with their cell colours, grid lines and cell documents, and the table hooks
// (BeginDraw, AfterDrawCellBackground or the cell's DrawExtraBackground, DrawExtraInCell,
// DrawExtra) at the points docs/formatting-and-printing.md lists.
#pragma once

#include "Quillon/QXDrawItems.h"
#include "Quillon/QXGraphicInterface.h"

namespace qx {

class TQXPagedDocument;
class TCanvas;

struct TQXPaintOptions {
  TQXColorMode ColorMode = qxcmColor;
  /// Inverted lightness of text and backgrounds (screen painting only).
  bool DarkMode = false;
  /// Preview flag handed to the hooks.
  bool Preview = false;
};

/// Paints page PageNo (0-based) of Paged on Canvas, the page's top left at (0, 0), in the
/// device pixels Paged was formatted in; items and tables paint as printed (their Print entry
/// points, Printing True). Raises EListError for a page that does not exist.
void QXPaintPage(const TQXPagedDocument& Paged, int PageNo, TCanvas& Canvas, const TQXPaintOptions& Options = {});

/// Paints all of Doc with its top left at (X, Y) of Canvas, as for the screen (the items'
/// Paint entry points, Printing False).
void QXPaintDocument(const TQXFormattedDocument& Doc, float X, float Y, TCanvas& Canvas,
                     const TQXPaintOptions& Options = {});

}  // namespace qx
