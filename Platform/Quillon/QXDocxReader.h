// The DocX reader: turns a WordprocessingML package into items of an editor's document. It
// reads the main document part with its styles (paragraph and character styles with their
// base styles and the document defaults), numbering (lists), direct formatting, tables with
// grid spans, vertical merges, cell backgrounds and nested tables, pictures embedded in the
// package through the part's relations, and the results of fields. Headers, footers, notes
// and comments are left out. The package is read in memory with bounds (entries, sizes) that
// refuse zip bombs; XML is parsed without document types, so no entity or outside resource
// is ever loaded, and links to files outside the package are not followed.
#pragma once

#include "Quillon/Quillon.h"

namespace qx {

/// Bounds of a package that the reader accepts.
inline constexpr int QXDocXMaxEntries = 10000;
inline constexpr std::int64_t QXDocXMaxEntrySize = std::int64_t(64) << 20;
inline constexpr std::int64_t QXDocXMaxTotalSize = std::int64_t(256) << 20;

/// Replaces the document of Editor by the DocX document read from the stream's position to its
/// end; its formatting maps onto equal styles of the editor's style or adds new ones. Raises
/// EQuillonError for data that is no zip package, a package without a main document, a part
/// beyond the bounds above, malformed XML or tables nested deeper than 32; the editor is then
/// unchanged.
void QXLoadDocX(TCustomQuillon& Editor, TStream& Stream);

}  // namespace qx
