// The DocX writer: a whole document as a WordprocessingML package (zip). Paragraph and text
// styles become the package's paragraph and character styles, list styles its numbering,
// tables keep their grid, spans, vertical merges, cell backgrounds and nested tables, and
// pictures are stored in the package and shown inline. Items of other classes write
// themselves (TCustomQXItemInfo::SaveOOXML) or give their text.
#pragma once

#include "Quillon/QXData.h"
#include "Quillon/QXWriterContext.h"

namespace qx {

struct TQXDocXSaveOptions {
  /// Colour of the page behind the document (0: none), handed to item classes.
  TAlphaColor BackgroundColor = 0;
};

/// Writes Data (usually an editor's main document) as a DocX package to Stream at its
/// position. Raises EQuillonError when Data has no style or the package cannot be made, and
/// the stream's errors when writing fails.
void QXSaveDocX(const TCustomQXData& Data, TStream& Stream, const TQXDocXSaveOptions& Options = {});

}  // namespace qx
