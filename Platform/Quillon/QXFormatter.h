// The formatter: lays a document out at a width for a device into draw items, lines and
// paragraph pieces (QXDrawItems.h). Text is shaped, wrapped and measured by Pango; tables are
// laid out with their formatting info (column widths from the table's width setting and the
// cells' widths, row heights from the tallest cell, spans, padding and grid lines), their
// cells' documents formatted inside the cells by the same formatter. Generation never formats:
// layout is made when a document is painted, printed or asked for sizes. Column widths,
// fonts and the other decisions are in docs/formatting-and-printing.md.
#pragma once

#include <memory>

#include "Quillon/QXDrawItems.h"

namespace qx {

class TCustomQXData;

/// Formats Data at Width device pixels for Device. The result refers to Data (not owned) and
/// is valid until Data changes. Raises EQuillonError when Data has no style.
std::unique_ptr<TQXFormattedDocument> QXFormatDocument(const TCustomQXData& Data, float Width,
                                                       const TQXFormatDevice& Device = {});

/// The narrowest width Data can be formatted at without cutting a word or an object
/// (MinWidth) and the width it takes without wrapping (MaxWidth), in device pixels.
void QXMeasureDocument(const TCustomQXData& Data, const TQXFormatDevice& Device, float& MinWidth, float& MaxWidth);

}  // namespace qx
