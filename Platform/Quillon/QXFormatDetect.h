// Telling document formats apart by their bytes, for loading a stream that may hold one of
// several formats: RTF by "{\rtf", DocX by a zip package holding word/document.xml, HTML by
// its markup, the native format by its signature; Markdown reads any text, plain text is the
// last resort. UTF-16 text (by byte-order mark, or always when the caller says the text is
// Unicode) is turned into UTF-8 before the text formats look at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Quillon/Quillon.h"

namespace qx {

/// True when the bytes are a zip package that names the part word/document.xml.
bool QXLooksLikeDocX(const std::uint8_t* Data, std::size_t Size);
/// True when the text (UTF-8) begins with markup of an HTML document or fragment: a document
/// type, an html, head or body element, or a common block or inline element.
bool QXLooksLikeHTML(const std::uint8_t* Data, std::size_t Size);

/// The first of the Allowed formats that the bytes look like, in the order RTF, DocX, HTML,
/// QXF, Markdown, plain text; qxlfNone when none fits. A format allowed alone is answered
/// without looking (its reader then decides).
TQXLoadFormat QXDetectFormat(const std::uint8_t* Data, std::size_t Size, TQXLoadFormats Allowed);

/// The bytes as UTF-8 text: UTF-16 (little or big endian by its byte-order mark; little
/// endian without one when Unicode is qxptUnicode) is converted, a UTF-8 byte-order mark is
/// dropped, other bytes are kept. Returns False (Out untouched) when nothing needs converting.
bool QXTextBytesAsUtf8(const std::vector<std::uint8_t>& Bytes, TQXPlainTextUnicode Unicode,
                       std::vector<std::uint8_t>& Out);

}  // namespace qx
