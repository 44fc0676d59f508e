// fmxQXReportFieldInsert: puts the results of fields into document data while a template is
// filled: a line of text in colours, text of several lines with tabs, a picture from a
// stream or from an object, and a whole document from a stream. Every routine inserts at an
// item index and 1-based offset and leaves both after what it inserted, so the caller can go
// on scanning there. The routines keep no state; streams passed in are read from position 0
// and never freed here.
#pragma once

#include "Data/fmxQXReportDataProvider.h"
#include "Graphics/Colors.h"
#include "Rtl/Streams.h"
#include "Rtl/Strings.h"

namespace qx {

class TCustomQXData;
class TQXReportCustomFieldObject;
class TQXReportHelper;
class TObject;

/// Inserts one line of text. A colour of 0 takes the colour of the current text style; text
/// in the current colours joins the item, otherwise a text item in a style that differs only
/// in the colours (found or added) is inserted. An empty text inserts nothing.
void InsertSingleLineText(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text, TAlphaColor TextColor,
                          TAlphaColor BackColor);
/// The same in text style StyleNo: the item's own style joins its text, another makes a new item.
void InsertSingleLineTextEx(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text, int StyleNo);
/// Inserts text whose lines (CR LF, LF, CR) become paragraphs and whose tabs become tab items
/// (or spaces when the style's SpacesInTab is set), in the formatting of the position. A
/// leading byte-order mark is dropped. The position ends between the text and the old rest.
void InsertMultilineText(TCustomQXData* Data, int& ItemNo, int& Offset, const String& Text);
/// Makes a picture from Stream (a picture kind: that kind only; any other: whatever the bytes
/// hold) and inserts it, sized and spaced by Format (a picture layout text) or, with a field
/// object, adjusted by its ApplyToImageItem. False, nothing inserted, when no picture could be
/// made. FormatValid is False when Format was not valid (what it held was still applied).
bool InsertGraphic(TCustomQXData* Data, int& ItemNo, int& Offset, TStream& Stream, TQXReportFieldType FieldType,
                   const String& Format, TQXReportCustomFieldObject* FieldObject, void* CustomData,
                   bool& FormatValid);
/// Inserts a copy of a picture object (a TQXGraphicFM) laid out by Format; False, nothing
/// inserted, for any other object.
bool InsertObject(TCustomQXData* Data, int& ItemNo, int& Offset, TObject* Obj, const String& Format,
                  bool& FormatValid);
/// Loads a document from Stream in the hidden editor of Helper, in the formats that FieldType
/// allows, and inserts it; Format may name font properties that the document takes from the
/// text at the position. Plain text is inserted as multi-line text. True for an empty stream
/// (nothing inserted); False when the stream does not load or FieldType is no document kind.
/// Editor errors while inserting propagate.
bool InsertDocument(TCustomQXData* Data, TQXReportHelper& Helper, int& ItemNo, int& Offset, TStream& Stream,
                    TQXReportFieldType FieldType, const String& Format, bool& FormatValid);

}  // namespace qx
