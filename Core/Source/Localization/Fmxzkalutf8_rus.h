// The Russian word tables of number and currency spelling (fmxQXReportSpellNumber combines
// them). Endings come in three forms: after 1, after 2-4, and the rest. The Russian message
// table itself lives in Fmxzkalutf8_rus.cpp.
#pragma once

namespace qx {

// clang-format off
/// Digits 1..9 (male), 1..2 female, 1 neuter.
inline constexpr const char16_t* SpellNumber_Digits_Ru[9] = {
    u"один", u"два", u"три", u"четыре", u"пять", u"шесть", u"семь", u"восемь", u"девять"};
inline constexpr const char16_t* SpellNumber_Digits_Fem_Ru[2] = {u"одна", u"две"};
inline constexpr const char16_t* SpellNumber_Digits_Neu_Ru[1] = {u"одно"};
/// Values 10..19.
inline constexpr const char16_t* SpellNumber_Teens_Ru[10] = {
    u"десять", u"одиннадцать", u"двенадцать", u"тринадцать", u"четырнадцать", u"пятнадцать",
    u"шестнадцать", u"семнадцать", u"восемнадцать", u"девятнадцать"};
/// Tens digits 2..9.
inline constexpr const char16_t* SpellNumber_Tens_Ru[8] = {
    u"двадцать", u"тридцать", u"сорок", u"пятьдесят", u"шестьдесят", u"семьдесят", u"восемьдесят",
    u"девяносто"};
/// Hundreds digits 1..9.
inline constexpr const char16_t* SpellNumber_Hundreds_Ru[9] = {
    u"сто", u"двести", u"триста", u"четыреста", u"пятьсот", u"шестьсот", u"семьсот", u"восемьсот",
    u"девятьсот"};
/// Groups 2..7: root, then the ending after 1, after 2-4, and otherwise.
inline constexpr const char16_t* SpellNumber_Large_Root_Ru[6] = {
    u"тысяч", u"миллион", u"миллиард", u"триллион", u"квадриллион", u"квинтиллион"};
inline constexpr const char16_t* SpellNumber_Large_1_Ru[6] = {u"а", u"", u"", u"", u"", u""};
inline constexpr const char16_t* SpellNumber_Large_234_Ru[6] = {u"и", u"а", u"а", u"а", u"а", u"а"};
inline constexpr const char16_t* SpellNumber_Large_Ru[6] = {u"", u"ов", u"ов", u"ов", u"ов", u"ов"};
/// Currency words by TQXCurrency: root, then the three endings.
inline constexpr const char16_t* Currency_Root_Ru[5] = {u"", u"доллар", u"евро", u"рубл", u"реал"};
inline constexpr const char16_t* Currency_1_Ru[5] = {u"", u"", u"", u"ь", u""};
inline constexpr const char16_t* Currency_234_Ru[5] = {u"", u"а", u"", u"я", u"а"};
inline constexpr const char16_t* Currency_Ru[5] = {u"", u"ов", u"", u"ей", u"ов"};
inline constexpr const char16_t* Currency_Small_Root_Ru[5] = {u"", u"цент", u"евроцент", u"копе", u"сентаво"};
inline constexpr const char16_t* Currency_Small_1_Ru[5] = {u"", u"", u"", u"йка", u""};
inline constexpr const char16_t* Currency_Small_234_Ru[5] = {u"", u"а", u"а", u"йки", u""};
inline constexpr const char16_t* Currency_Small_Ru[5] = {u"", u"ов", u"ов", u"ек", u""};
// clang-format on

}  // namespace qx
