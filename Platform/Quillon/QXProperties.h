// Named property values that items, cells, tables and document objects store in the native
// format beside their fixed attributes. A class lists its properties with WriteQXFProperties
// and takes them back one by one with ReadQXFProperty; both encodings of the format carry them
// unchanged (kind included).
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "Rtl/Strings.h"

namespace qx {

/// One property value: null, Boolean, integer, floating number, text or a list of lines.
using TQXFValue = std::variant<std::monostate, bool, std::int64_t, double, String, std::vector<String>>;

struct TQXFProperty {
  String Name;
  TQXFValue Value;
};

/// The properties a class writes. PublishedText, when set, is the owner's published property
/// text (PropertiesToText) that the format writer has already made, so that a class which
/// stores that text as a property too need not make it a second time; it is valid during the
/// WriteQXFProperties call only.
struct TQXFProperties : std::vector<TQXFProperty> {
  const String* PublishedText = nullptr;
  /// The property that QXFAddPublishedLines left for the writer to fill in; -1: none.
  int PublishedLinesAt = -1;
};

/// Appends a property (helpers for WriteQXFProperties).
inline void QXFAdd(TQXFProperties& Props, String Name, TQXFValue Value) {
  Props.push_back({std::move(Name), std::move(Value)});
}

/// Appends Name with the lines of Text, the owner's published property text. When the format
/// writer handed that text in (PublishedText), the value is left empty and the writer writes
/// the text's lines in its place: a text it has written before needs no split.
void QXFAddPublishedLines(TQXFProperties& Props, String Name, const String& Text);

/// Typed reads of a value; raise EQuillonError ("... expected") when the kind differs.
/// An integer is accepted where a float is expected.
bool QXFAsBool(const TQXFValue& Value);
std::int64_t QXFAsInt(const TQXFValue& Value);
std::int32_t QXFAsInt32(const TQXFValue& Value);
double QXFAsFloat(const TQXFValue& Value);
const String& QXFAsString(const TQXFValue& Value);
const std::vector<String>& QXFAsLines(const TQXFValue& Value);

}  // namespace qx
