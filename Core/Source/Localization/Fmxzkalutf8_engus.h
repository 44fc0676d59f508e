// The English word tables of number and currency spelling (fmxQXReportSpellNumber combines
// them). The English (US) message table itself lives in Fmxzkalutf8_engus.cpp.
#pragma once

namespace qx {

// clang-format off
/// Digits 1..9.
inline constexpr const char16_t* SpellNumber_Digits_En[9] = {
    u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine"};
/// Values 10..19.
inline constexpr const char16_t* SpellNumber_Teens_En[10] = {
    u"ten", u"eleven", u"twelve", u"thirteen", u"fourteen", u"fifteen", u"sixteen", u"seventeen",
    u"eighteen", u"nineteen"};
/// Tens digits 2..9.
inline constexpr const char16_t* SpellNumber_Tens_En[8] = {
    u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy", u"eighty", u"ninety"};
/// The hundred word, then the words of groups 2..7 (thousand ... quintillion).
inline constexpr const char16_t* SpellNumber_Large_En[7] = {
    u"hundred", u"thousand", u"million", u"billion", u"trillion", u"quadrillion", u"quintillion"};
/// Currency words by TQXCurrency (plural: append "s").
inline constexpr const char16_t* Currency_1_En[5] = {u"", u"dollar", u"euro", u"ruble", u"real"};
inline constexpr const char16_t* Currency_Small_1_En[5] = {u"", u"cent", u"cent", u"kopek", u"centavo"};
// clang-format on

}  // namespace qx
