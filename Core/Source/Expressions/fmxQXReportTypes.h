// fmxQXReportTypes: the value routines and small shared types that every report unit uses.
// VarIsClearOrNull, VarToUStr and VarToNumber fix how an absent value, text and numbers are
// told apart and converted; the evaluator, field formatting, the comparison rules of the
// data units and the visualizers all go through them. The unit has no state.
#pragma once

#include <cstdint>
#include <vector>

#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

struct TFormatSettings;

// Shared dynamic arrays (zero-based).
using TQXReportStringArray = std::vector<String>;
using TQXReportIntegerArray = std::vector<std::int32_t>;
using TQXReportVariantArray = std::vector<Variant>;

enum TQXGradientType : std::uint8_t { qxgtNone = 0, qxgtVertical = 1, qxgtHorizontal = 2 };

enum TQXCompareOperation : std::uint8_t {
  qxcpEqual = 0,
  qxcpNotEqual = 1,
  qxcpLess = 2,
  qxcpLessOrEqual = 3,
  qxcpGreater = 4,
  qxcpGreaterOrEqual = 5,
};

enum TQXCurrency : std::uint8_t { qxcDefault = 0, qxcUSD = 1, qxcEUR = 2, qxcRUB = 3, qxcBRL = 4 };

enum TQXGrammaticalGender : std::uint8_t { qxggMale = 0, qxggFemale = 1, qxggNeuter = 2 };

/// True when V is empty (unassigned) or null; False for every other value, including "",
/// 0 and False.
bool VarIsClearOrNull(const Variant& V) noexcept;

/// Text of V: null and empty give ""; Booleans, numbers and dates give their text under the
/// global format settings.
String VarToUStr(const Variant& V);

/// Converts V in place to a number and returns True, or returns False and leaves V as it was.
/// - empty and null become the 32-bit integer 0; Booleans the 32-bit integer 1 or 0;
/// - numbers stay as they are; with IntOnly a number is accepted only when the magnitude of
///   its fractional part (taken toward zero) is below 1e-8, its magnitude is below 2^63 and
///   it is finite, and then becomes the nearest 64-bit integer;
/// - a text of digits, optionally after one leading '-', becomes a 32-bit integer, a 64-bit
///   integer when it does not fit 32 bits, and otherwise a double (False with IntOnly);
/// - any other non-empty text gives False with IntOnly; without it, the first '.' is replaced
///   by the settings' decimal separator and the text is read as a float (a double); text that
///   does not read gives False;
/// - empty text, dates and every other kind give False.
/// Never raises for bad text.
bool VarToNumber(Variant& V, bool IntOnly);
/// The same under explicit format settings in place of the global ones.
bool VarToNumber(Variant& V, bool IntOnly, const TFormatSettings& Settings);

/// Removes the element at the zero-based Index, moving the following ones down; an Index at
/// or beyond the length leaves A unchanged.
void DeleteItemFromArray(TQXReportStringArray& A, std::uint32_t Index);
void DeleteItemFromArray(TQXReportIntegerArray& A, std::uint32_t Index);
void DeleteItemFromArray(TQXReportVariantArray& A, std::uint32_t Index);

}  // namespace qx
