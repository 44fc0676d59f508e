// The RTF writer: a whole document as one RTF document. Text styles become character
// formatting (font and colour tables), paragraph styles paragraph formatting, list styles the
// list and override tables, tables rows with merged cells and cell backgrounds, pictures
// embedded PNG or JPEG. Items of other classes write themselves (TCustomQXItemInfo::SaveRTF)
// or give their text. Tables inside cells are written as nested tables.
#pragma once

#include "Quillon/QXData.h"
#include "Quillon/QXWriterContext.h"

namespace qx {

struct TQXRTFSaveOptions {
  /// Colour of the page behind the document (0: none), handed to item classes.
  TAlphaColor BackgroundColor = 0;
};

/// Writes Data (usually an editor's main document) as RTF to Stream at its position. Raises
/// EQuillonError when Data has no style, and the stream's errors when writing fails.
void QXSaveRTF(const TCustomQXData& Data, TStream& Stream, const TQXRTFSaveOptions& Options = {});

}  // namespace qx
