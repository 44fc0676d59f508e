// Number formatting and parsing of the run-time layer: the Format template language,
// integer and float to text (general, exponent, fixed, number and currency forms),
// FormatFloat masks, text to number conversions and the checked rounding of floats to
// 64-bit integers. Rules are written down in docs/formatting.md. Every routine that reads
// locale data uses the global FormatSettings() unless it is handed a settings object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "Rtl/FormatSettings.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

// --- Format ---------------------------------------------------------------------------
/// Fills a template: "%" [index ":"] ["-"] [width] ["." precision] type, where index, width
/// and precision may be "*" (taken from the next argument, which must be an integer) and
/// type is one of d u x s f g e n m (any letter case); "%%" gives "%". %s takes any
/// argument (its VarToStr text), d u x take integers, f g e n m take integers and floats.
/// Raises EConvertError for a malformed template, a missing argument or an argument of
/// the wrong kind.
String Format(StringView Fmt, std::initializer_list<Variant> Args);
String Format(StringView Fmt, std::initializer_list<Variant> Args, const TFormatSettings& Settings);
String Format(StringView Fmt, std::span<const Variant> Args);
String Format(StringView Fmt, std::span<const Variant> Args, const TFormatSettings& Settings);

// --- integers to text -------------------------------------------------------------
String IntToStr(std::int32_t Value);
String IntToStr(std::int64_t Value);
/// Upper-case hexadecimal, at least Digits digits (clamped to 0..32); negative values
/// show their 64-bit two's complement.
String IntToHex(std::int64_t Value, int Digits);

// --- floats to text ------------------------------------------------------------------
enum TFloatFormat { ffGeneral = 0, ffExponent = 1, ffFixed = 2, ffNumber = 3, ffCurrency = 4 };

/// General form with 15 significant digits: "1.5", "1E15", "1E-5", "-0.25". Non-finite
/// values give "NAN", "INF" and "-INF".
String FloatToStr(double Value);
String FloatToStr(double Value, const TFormatSettings& Settings);

/// Formats Value in one of the five forms. Precision is the number of significant digits
/// (clamped to 1..18; above 15 the digits of the exact binary value show); Digits is the
/// minimum exponent digits (ffGeneral, ffExponent; clamped to 0..4) or the number of
/// decimals (ffFixed, ffNumber, ffCurrency; clamped to 0..18).
String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                   const TFormatSettings& Settings);

/// Formats Value with a mask of up to three sections "positive;negative;zero" built from
/// 0 # . , E+ E- e+ e- and 'quoted' or "quoted" literals; an empty mask gives the general
/// form. Rounding is half away from zero on the 15-digit decimal value. Never raises.
String FormatFloat(StringView Format, double Value);
String FormatFloat(StringView Format, double Value, const TFormatSettings& Settings);
/// FormatFloat into Out, which keeps its room: for callers that format value after value.
void FormatFloatInto(String& Out, StringView Format, double Value, const TFormatSettings& Settings);

// --- text to numbers ------------------------------------------------------------------
/// Decimal integer with optional leading blanks and sign. Raises EConvertError
/// ("'x' is not a valid integer value") for anything else or a value out of range.
std::int32_t StrToInt(StringView S);
std::int64_t StrToInt64(StringView S);
bool TryStrToInt(StringView S, std::int32_t& Value) noexcept;
bool TryStrToInt64(StringView S, std::int64_t& Value) noexcept;

/// Decimal float: optional blanks around, sign, digits with at most one decimal separator
/// (the settings' one) and at least one digit, optional exponent E/e [sign] digits.
/// Rejects "inf", "nan", hex, thousand separators, trailing junk and values beyond the
/// double range; raises EConvertError ("'x' is not a valid floating point value").
double StrToFloat(StringView S);
double StrToFloat(StringView S, const TFormatSettings& Settings);
bool TryStrToFloat(StringView S, double& Value) noexcept;
bool TryStrToFloat(StringView S, double& Value, const TFormatSettings& Settings) noexcept;

// --- floats to integers -----------------------------------------------------------------
/// Rounds half to even into 64 bits. Raises EInvalidOp for NaN, infinities and results
/// outside the int64 range.
std::int64_t Round(double Value);
/// Truncates toward zero into 64 bits; raises EInvalidOp as Round does.
std::int64_t Trunc(double Value);
/// Non-raising forms of Round and Trunc; false when the result does not fit.
bool TryRound(double Value, std::int64_t& Result) noexcept;
bool TryTrunc(double Value, std::int64_t& Result) noexcept;

}  // namespace qx
