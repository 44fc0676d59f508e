// The Portuguese word tables of number and currency spelling, used for Brazil and Portugal
// alike (fmxQXReportSpellNumber combines them). The Brazilian message table itself lives in
// Fmxzkalutf8_ptbr.cpp.
#pragma once

namespace qx {

// clang-format off
/// Digits 1..9 (male), and 1..2 female.
inline constexpr const char16_t* SpellNumber_Digits_Pt[9] = {
    u"um", u"dois", u"três", u"quatro", u"cinco", u"seis", u"sete", u"oito", u"nove"};
inline constexpr const char16_t* SpellNumber_Digits_Fem_Pt[2] = {u"uma", u"duas"};
/// Values 10..19 as written in Brazil.
inline constexpr const char16_t* SpellNumber_Teens_PtBr[10] = {
    u"dez", u"onze", u"doze", u"treze", u"catorze", u"quinze", u"dezesseis", u"dezessete", u"dezoito",
    u"dezenove"};
/// Tens digits 2..9.
inline constexpr const char16_t* SpellNumber_Tens_Pt[8] = {
    u"vinte", u"trinta", u"quarenta", u"cinquenta", u"sessenta", u"setenta", u"oitenta", u"noventa"};
/// Hundreds digits 2..9, without the gender ending ("os" / "as").
inline constexpr const char16_t* SpellNumber_Hundreds_Root_Pt[8] = {
    u"duzent", u"trezent", u"quatrocent", u"quinhent", u"seiscent", u"setecent", u"oitocent", u"novecent"};
/// Groups 3..7, without the ending ("hão" / "hões").
inline constexpr const char16_t* SpellNumber_Large_Root_Pt[5] = {u"mil", u"bil", u"tril", u"quatril", u"quintil"};
/// Currency words by TQXCurrency, singular and plural.
inline constexpr const char16_t* Currency_1_Pt[5] = {u"", u"dólar", u"euro", u"rublo", u"real"};
inline constexpr const char16_t* Currency_Pt[5] = {u"", u"dólares", u"euro", u"rublos", u"reais"};
inline constexpr const char16_t* Currency_Small_1_Pt[5] = {u"", u"cent", u"cêntimo", u"copeque", u"centavo"};
inline constexpr const char16_t* Currency_Small_Pt[5] = {u"", u"cents", u"cêntimos", u"copeques", u"centavos"};
// clang-format on

}  // namespace qx
