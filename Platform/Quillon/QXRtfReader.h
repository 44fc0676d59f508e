// The RTF reader: turns an RTF document into items of an editor's document. It reads groups
// and control words, Unicode characters (\u with the \uc fallbacks skipped), text in the code
// pages of the document and its fonts (through ICU), the font and colour tables, character
// and paragraph formatting, lists (list and override tables), tables with horizontal and
// vertical merges, cell backgrounds and nested tables, embedded pictures (\pict: PNG, JPEG,
// bitmaps and metafiles as their bytes are recognised) and the stored results of fields. Headers,
// footers, notes, style sheets and document information are skipped. Nothing outside the
// stream is ever opened: linked pictures and field instructions are not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon/Quillon.h"

namespace qx {

/// True when the bytes begin like an RTF document ("{\rtf", after blanks).
bool QXIsRTF(const std::uint8_t* Data, std::size_t Size);

/// RTF source that was held as Unicode text, as RTF bytes: characters outside ASCII become
/// \uN escapes with "?" for readers without Unicode.
std::string QXUnicodeTextToRTF(StringView Text);

/// Replaces the document of Editor by the RTF document read from the stream's position to its
/// end; its formatting maps onto equal styles of the editor's style or adds new ones. Raises
/// EQuillonError for bytes that are not RTF or malformed RTF (unbalanced groups, truncated
/// data, groups nested deeper than 512); the editor is then unchanged.
void QXLoadRTF(TCustomQuillon& Editor, TStream& Stream);

}  // namespace qx
