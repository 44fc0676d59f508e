// Typed reads of native-format property values.
#include "Quillon/QXProperties.h"

#include <limits>

#include "Quillon/QXTypes.h"
#include "Rtl/PropertyStreaming.h"

namespace qx {

namespace {
[[noreturn]] void KindError(const char16_t* Expected) {
  throw EQuillonError(String(Expected) + u" value expected");
}
}  // namespace

void QXFAddPublishedLines(TQXFProperties& Props, String Name, const String& Text) {
  if (Props.PublishedText == &Text) {
    Props.PublishedLinesAt = static_cast<int>(Props.size());
    QXFAdd(Props, std::move(Name), std::vector<String>{});
  } else {
    QXFAdd(Props, std::move(Name), PropertyTextLines(Text));
  }
}

bool QXFAsBool(const TQXFValue& Value) {
  if (auto* B = std::get_if<bool>(&Value)) return *B;
  KindError(u"Boolean");
}

std::int64_t QXFAsInt(const TQXFValue& Value) {
  if (auto* I = std::get_if<std::int64_t>(&Value)) return *I;
  KindError(u"Integer");
}

std::int32_t QXFAsInt32(const TQXFValue& Value) {
  std::int64_t I = QXFAsInt(Value);
  if (I < std::numeric_limits<std::int32_t>::min() || I > std::numeric_limits<std::int32_t>::max())
    throw EQuillonError(u"Integer value out of range");
  return static_cast<std::int32_t>(I);
}

double QXFAsFloat(const TQXFValue& Value) {
  if (auto* D = std::get_if<double>(&Value)) return *D;
  if (auto* I = std::get_if<std::int64_t>(&Value)) return static_cast<double>(*I);
  KindError(u"Number");
}

const String& QXFAsString(const TQXFValue& Value) {
  if (auto* S = std::get_if<String>(&Value)) return *S;
  KindError(u"String");
}

const std::vector<String>& QXFAsLines(const TQXFValue& Value) {
  if (auto* L = std::get_if<std::vector<String>>(&Value)) return *L;
  KindError(u"Line list");
}

}  // namespace qx
