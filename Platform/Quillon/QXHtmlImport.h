// The HTML importer: turns an HTML document or fragment (UTF-8) into items of an editor's
// document through the gumbo parser. Block elements become paragraphs (headings bold and
// larger, block quotes indented, preformatted text kept as it is), inline elements and the
// CSS of style attributes that map onto text and paragraph styles (colour, background, font
// family, size, weight, style and decoration; alignment, margins and indent) become
// formatting, lists become list markers, tables keep their row and column spans and cell
// backgrounds, and line breaks, rules and pictures are kept. Pictures are read only from
// data: URIs; no address, file or style sheet is ever fetched. Scripts and styles are skipped.
#pragma once

#include "Quillon/Quillon.h"

namespace qx {

/// Replaces the document of Editor by the HTML read from the stream's position to its end;
/// formatting maps onto equal styles of the editor's style or adds new ones. Raises
/// EQuillonError for markup nested deeper than 512 elements (or tables deeper than 32), or
/// tables beyond the import bounds; the editor is then unchanged. Any other bytes are HTML.
void QXLoadHTML(TCustomQuillon& Editor, TStream& Stream);

}  // namespace qx
