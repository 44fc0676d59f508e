// The Markdown importer: turns CommonMark text (UTF-8) into items of an editor's document
// through the cmark parser. Paragraphs, headings (bold and larger), block quotes (indented),
// bullet and ordered lists (list markers, nested by level), code blocks and code spans (a
// monospaced font), emphasis, strong emphasis, line breaks and thematic breaks are kept;
// links keep their text. The cmark library of the build knows no tables, so table syntax
// stays text. Raw HTML is left out, and pictures are read only from data: URIs.
#pragma once

#include "Quillon/Quillon.h"

namespace qx {

/// Replaces the document of Editor by the Markdown read from the stream's position to its end;
/// formatting maps onto equal styles of the editor's style or adds new ones. Any bytes are
/// Markdown; raises EQuillonError only when the parser fails (the editor is then unchanged).
void QXLoadMarkdown(TCustomQuillon& Editor, TStream& Stream);

}  // namespace qx
