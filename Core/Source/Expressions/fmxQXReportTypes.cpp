// fmxQXReportTypes: the shared value routines (see the header for their rules).
#include "Expressions/fmxQXReportTypes.h"

#include <cmath>
#include <exception>

#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Converts Variant values to text or numbers and removes array items by index. VarToNumber chooses
// by the stored type: numbers go to NumberToWhole when a whole result is wanted, and texts go to
// TextToNumber, which tries ReadDigitText before any float parsing. The number conversions work in
// place and assign V only on success, so after False the caller still has the old value.
constexpr double WholeTolerance = 1e-8;
constexpr double TwoPow63 = 9223372036854775808.0;

// TooLarge still means a well-formed whole number, which TextToNumber may keep as a float.
enum class TDigitText { NotDigits, Fits, TooLarge };

// Reads S when it is one or more of '0'..'9', optionally after one '-'. Value gets the
// number when it fits 64 bits.
TDigitText ReadDigitText(StringView S, std::int64_t& Value) noexcept {
  std::size_t i = 0;
  const bool negative = !S.empty() && S[0] == u'-';
  if (negative) i = 1;
  if (i == S.size()) return TDigitText::NotDigits;
  // Magnitude limit: 2^63 for a negative value, 2^63 - 1 otherwise.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  bool tooLarge = false;
  // The scan goes on after an overflow, so a long run of digits that ends in a letter is NotDigits
  // and not TooLarge.
  for (; i < S.size(); ++i) {
    const Char c = S[i];
    if (c < u'0' || c > u'9') return TDigitText::NotDigits;
    const unsigned digit = static_cast<unsigned>(c - u'0');
    if (!tooLarge) {
      // Tests before multiplying, so magnitude cannot pass the limit: for 9223372036854775808 the
      // last digit 8 is refused without a minus and accepted with one.
      if (magnitude > (limit - digit) / 10)
        tooLarge = true;
      else
        magnitude = magnitude * 10 + digit;
    }
  }
  if (tooLarge) return TDigitText::TooLarge;
  Value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return TDigitText::Fits;
}

bool NumberToWhole(Variant& V) noexcept {
  if (V.IsOrdinal()) {
    V = Variant(static_cast<std::int64_t>(V.OrdinalValue()));
    return true;
  }
  const double x = V.DoubleValue();
  // Beyond 2^63 (or not finite) there is no 64-bit integer to become.
  if (!std::isfinite(x) || std::fabs(x) >= TwoPow63) return false;
  const double whole = std::trunc(x);
  // 5.000000001 passes as 5, since 1e-9 is below the tolerance; 2.5 is refused.
  if (std::fabs(x - whole) >= WholeTolerance) return false;
  V = Variant(static_cast<std::int64_t>(whole));
  return true;
}

bool TextToNumber(Variant& V, bool IntOnly, const TFormatSettings& Settings) {
  const String& S = V.StringValue();
  if (S.empty()) return false;
  std::int64_t whole = 0;
  switch (ReadDigitText(S, whole)) {
    case TDigitText::Fits:
      // The result type depends on the size: "7" becomes a 32-bit integer, "3000000000" a 64-bit
      // one.
      if (whole >= INT32_MIN && whole <= INT32_MAX)
        V = Variant(static_cast<std::int32_t>(whole));
      else
        V = Variant(whole);
      return true;
    case TDigitText::TooLarge: {
      if (IntOnly) return false;  // whole, but no 64-bit integer holds it
      double value = 0;
      if (!TryStrToFloat(S, value, Settings)) return false;
      V = Variant(value);
      return true;
    }
    case TDigitText::NotDigits:
      break;
  }
  // With IntOnly a text must be digits throughout: "5.0" fails here, although a stored float 5.0
  // passes NumberToWhole.
  if (IntOnly) return false;
  double value = 0;
  try {
    if (Settings.DecimalSeparator != u'.') {
      const std::size_t dot = S.find(u'.');
      if (dot != String::npos) {
        String local = S;
        // With a comma as separator, "1.5" is parsed as "1,5". The change is made in a copy, so V
        // keeps its text if parsing fails.
        local[dot] = Settings.DecimalSeparator;
        if (!TryStrToFloat(local, value, Settings)) return false;
        V = Variant(value);
        return true;
      }
    }
    if (!TryStrToFloat(S, value, Settings)) return false;
  } catch (const std::exception&) {
    return false;
  }
  V = Variant(value);
  return true;
}

// An index past the end is ignored; otherwise the later items move down by one.
template <typename A>
void DeleteItem(A& Array, std::uint32_t Index) {
  if (Index < Array.size()) Array.erase(Array.begin() + static_cast<std::ptrdiff_t>(Index));
}

}  // namespace

bool VarIsClearOrNull(const Variant& V) noexcept { return V.IsEmpty() || V.IsNull(); }

String VarToUStr(const Variant& V) {
  if (VarIsClearOrNull(V)) return String();
  if (V.IsString()) return V.StringValue();
  return VarToStr(V);
}

bool VarToNumber(Variant& V, bool IntOnly) {
  if (V.IsNumeric() && !IntOnly) return true;  // the common case needs no settings
  return VarToNumber(V, IntOnly, FormatSettings());
}

bool VarToNumber(Variant& V, bool IntOnly, const TFormatSettings& Settings) {
  switch (V.VarType()) {
    case varEmpty:
    case varNull:
      // Null and empty count as 0 even with IntOnly, while an empty text fails in TextToNumber.
      V = Variant(std::int32_t{0});
      return true;
    case varBoolean:
      V = Variant(std::int32_t{V.BoolValue() ? 1 : 0});
      return true;
    case varInteger:
    case varInt64:
    case varDouble:
      // Without IntOnly the value keeps its type; with it, NumberToWhole stores a 64-bit integer.
      return !IntOnly || NumberToWhole(V);
    case varUString:
      return TextToNumber(V, IntOnly, Settings);
    default:  // dates and anything else are no numbers here
      return false;
  }
}

void DeleteItemFromArray(TQXReportStringArray& A, std::uint32_t Index) { DeleteItem(A, Index); }
void DeleteItemFromArray(TQXReportIntegerArray& A, std::uint32_t Index) { DeleteItem(A, Index); }
void DeleteItemFromArray(TQXReportVariantArray& A, std::uint32_t Index) { DeleteItem(A, Index); }

}  // namespace qx
