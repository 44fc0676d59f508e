#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Expressions/fmxQXReportSpellNumber.h"

using namespace qx;

namespace {

struct NumberCase {
  std::int64_t Value;
  const char16_t* Language;
  const char16_t* Options;
  const char16_t* Expected;
};

struct AmountCase {
  long double Value;
  const char16_t* Language;
  const char16_t* Currency;
  const char16_t* Options;
  const char16_t* Expected;
};

void CheckNumbers(std::initializer_list<NumberCase> Cases) {
  for (const NumberCase& c : Cases)
    EXPECT_EQ(StringToUtf8(SpellNumber(c.Value, c.Language, c.Options)), StringToUtf8(c.Expected))
        << c.Value << " " << StringToUtf8(c.Language) << " " << StringToUtf8(c.Options);
}

void CheckAmounts(std::initializer_list<AmountCase> Cases) {
  for (const AmountCase& c : Cases)
    EXPECT_EQ(StringToUtf8(SpellCurrency(c.Value, c.Language, c.Currency, c.Options)), StringToUtf8(c.Expected))
        << static_cast<double>(c.Value) << " " << StringToUtf8(c.Language) << " " << StringToUtf8(c.Currency) << " "
        << StringToUtf8(c.Options);
}

}  // namespace

TEST(SpellNumber, English) {
  CheckNumbers({
      {0, u"en", u"", u"zero"},
      {-42, u"", u"", u"minus forty two"},
      {-42, u"", u"$", u"minus forty-two"},
      {13, u"en", u"", u"thirteen"},
      {105, u"en", u"", u"one hundred and five"},
      {105, u"en", u"$", u"one hundred five"},
      {110, u"en", u"", u"one hundred and ten"},
      {900, u"en", u"", u"nine hundred"},
      {1005, u"en", u"", u"one thousand five"},
      {2000021, u"en", u"", u"two million twenty one"},
      {1000000000000LL, u"en", u"", u"one trillion"},
      {std::numeric_limits<std::int64_t>::max(), u"en", u"$",
       u"nine quintillion two hundred twenty-three quadrillion three hundred seventy-two trillion thirty-six billion "
       u"eight hundred fifty-four million seven hundred seventy-five thousand eight hundred seven"},
      // The most negative value has no positive twin; it is spelled all the same.
      {std::numeric_limits<std::int64_t>::min(), u"en", u"$",
       u"minus nine quintillion two hundred twenty-three quadrillion three hundred seventy-two trillion thirty-six "
       u"billion eight hundred fifty-four million seven hundred seventy-five thousand eight hundred eight"},
  });
}

TEST(SpellNumber, EnglishGroupsJoinedByCommasWhenAsked) {
  ZKSpellNumber_UseComma = true;
  CheckNumbers({{1105, u"en", u"", u"one thousand, one hundred and five"},
                {2000021, u"en", u"", u"two million, twenty one"}});
  ZKSpellNumber_UseComma = false;
  CheckNumbers({{1105, u"en", u"", u"one thousand one hundred and five"}});
}

TEST(SpellNumber, LanguageTexts) {
  CheckNumbers({
      {0, u"RU", u"", u"ноль"},
      {0, u"ru-RU", u"", u"ноль"},
      {0, u"RU-ru", u"", u"ноль"},
      {0, u"PT-BR", u"", u"zero"},
      {16, u"pt", u"", u"dezesseis"},
      {16, u"pt-PT", u"", u"dezasseis"},
      {16, u"en", u"", u"sixteen"},
      {16, u"de", u"", u"sixteen"},
      {16, u"", u"", u"sixteen"},
      {16, u"rus", u"", u"sixteen"},  // neither "ru" nor "ru-..."
  });
}

TEST(SpellNumber, RussianGendersAndEndings) {
  CheckNumbers({
      {1000, u"ru", u"", u"одна тысяча"},
      {2002, u"ru", u"", u"две тысячи два"},
      {5000, u"ru", u"", u"пять тысяч"},
      {11000, u"ru", u"", u"одиннадцать тысяч"},
      {111000, u"ru", u"", u"сто одиннадцать тысяч"},
      {21000, u"ru", u"", u"двадцать одна тысяча"},
      {2000000, u"ru", u"", u"два миллиона"},
      {5000000, u"ru", u"", u"пять миллионов"},
      {1001001, u"ru", u"", u"один миллион одна тысяча один"},
      {21, u"ru", u"f", u"двадцать одна"},
      {22, u"ru", u"F", u"двадцать две"},
      {1, u"ru", u"n", u"одно"},
      {1, u"ru", u"fn", u"одна"},
      {-340, u"ru", u"", u"минус триста сорок"},
      {1000000000, u"ru", u"$", u"один миллиард"},
  });
}

TEST(SpellNumber, PortugueseGroupsAndJoiners) {
  CheckNumbers({
      {0, u"pt", u"", u"zero"},
      {100, u"pt", u"", u"cem"},
      {101, u"pt", u"", u"cento e um"},
      {222, u"pt", u"", u"duzentos e vinte e dois"},
      {222, u"pt", u"f", u"duzentas e vinte e duas"},
      {1000, u"pt", u"", u"mil"},
      {1001, u"pt", u"", u"mil e um"},
      {1100, u"pt", u"", u"mil e cem"},
      {1230, u"pt", u"", u"mil duzentos e trinta"},
      {2200, u"pt", u"", u"dois mil e duzentos"},
      {300000, u"pt", u"", u"trezentos mil"},
      {1000005, u"pt", u"", u"um milhão e cinco"},
      {1001000, u"pt", u"", u"um milhão e mil"},
      {1200000, u"pt", u"", u"um milhão duzentos mil"},
      {2000000, u"pt", u"", u"dois milhões"},
      {3000000000LL, u"pt", u"", u"três bilhões"},
      {16, u"pt-br", u"", u"dezesseis"},
      {17, u"pt-br", u"", u"dezessete"},
      {18, u"pt-br", u"", u"dezoito"},
      {19, u"pt-br", u"", u"dezenove"},
      {16, u"pt-pt", u"", u"dezasseis"},
      {17, u"pt-pt", u"", u"dezassete"},
      {18, u"pt-pt", u"", u"dezoito"},
      {19, u"pt-pt", u"", u"dezanove"},
      // The negative keeps gender and country.
      {-2, u"pt", u"f", u"menos duas"},
      {-1017, u"pt-pt", u"", u"menos mil e dezassete"},
  });
}

TEST(SpellCurrency, English) {
  CheckAmounts({
      {123.45L, u"en", u"", u"", u"one hundred twenty-three dollars and forty-five cents"},
      {123.45L, u"en", u"", u"#", u"one hundred twenty-three dollars and 45/100"},
      {1.01L, u"en", u"USD", u"", u"one dollar and one cent"},
      {1, u"en", u"$", u"", u"one dollar and zero cents"},
      {1, u"en", u"$", u"0", u"one dollar"},
      {0.5L, u"en", u"", u"", u"only fifty cents"},
      {0.05L, u"en", u"", u"#", u"only 05/100"},
      {0, u"en", u"", u"", u"zero dollars and zero cents"},
      {0, u"en", u"", u"#", u"zero dollars and 00/100"},
      {0, u"en", u"", u"0", u"zero dollars"},
      {-3.25L, u"en", u"", u"", u"minus three dollars and twenty-five cents"},
      {1.999L, u"en", u"", u"", u"one dollar and one hundred cents"},
      {2.125L, u"en", u"", u"#", u"two dollars and 12/100"},  // half to even
      {2.375L, u"en", u"", u"#", u"two dollars and 38/100"},
      {5, u"en", u"\u20AC", u"", u"five euros and zero cents"},
      {5, u"en", u"EUR", u"", u"five euros and zero cents"},
      {2, u"en", u"rur", u"", u"two rubles and zero kopeks"},
      {2, u"en", u"R$", u"", u"two reals and zero centavos"},
      {2, u"en", u"yen", u"", u"two dollars and zero cents"},
      // An amount between -1 and 0 keeps its sign.
      {-0.5L, u"en", u"", u"", u"minus only fifty cents"},
      {-0.001L, u"en", u"", u"", u"zero dollars and zero cents"},
  });
}

TEST(SpellCurrency, Russian) {
  CheckAmounts({
      {21.21L, u"ru", u"", u"", u"двадцать один рубль двадцать одна копейка"},
      {1.02L, u"ru", u"", u"", u"один рубль две копейки"},
      {5, u"ru", u"", u"", u"пять рублей 00 копеек"},
      {5, u"ru", u"", u"0", u"пять рублей"},
      {0.01L, u"ru", u"", u"", u"ноль рублей одна копейка"},
      {0, u"ru", u"", u"", u"ноль рублей 00 копеек"},
      {0, u"ru", u"", u"#0", u"ноль рублей"},
      {1.02L, u"ru", u"usd", u"#", u"один доллар 02 цента"},
      {5, u"ru", u"eur", u"", u"пять евро 00 евроцентов"},
      {112.11L, u"ru", u"\u20BD", u"", u"сто двенадцать рублей одиннадцать копеек"},
      {-0.5L, u"ru", u"", u"", u"минус ноль рублей пятьдесят копеек"},
  });
}

TEST(SpellCurrency, Portuguese) {
  CheckAmounts({
      {0.5L, u"pt", u"", u"", u"cinquenta centavos de real"},
      {0.01L, u"pt", u"", u"", u"um centavo de real"},
      {0.05L, u"pt", u"", u"#", u"5 centavos de real"},
      {1.01L, u"pt", u"", u"", u"um real e um centavo"},
      {2.5L, u"pt", u"", u"", u"dois reais e cinquenta centavos"},
      {1, u"pt", u"", u"", u"um real e zero centavos"},
      {1, u"pt", u"", u"#", u"um real e 0 centavos"},
      {1, u"pt", u"", u"0", u"um real"},
      {0, u"pt", u"", u"", u"zero reais e zero centavos"},
      {0, u"pt", u"", u"#", u"zero reais e 0 centavos"},
      {0, u"pt", u"", u"0", u"zero reais"},
      {2.5L, u"pt-pt", u"", u"#", u"dois euro e 50 cêntimos"},
      {16, u"pt-pt", u"", u"0", u"dezasseis euro"},
      {1.01L, u"pt", u"rub", u"", u"um rublo e um copeque"},
      {2, u"pt", u"usd", u"0", u"dois dólares"},
      {-0.5L, u"pt", u"", u"", u"menos cinquenta centavos de real"},
  });
}

TEST(SpellCurrency, CentsOutsideTheRangeAndAmountsBeyond64BitsGiveAQuestionMark) {
  for (std::int64_t cents : {std::int64_t{101}, std::int64_t{-1}}) {
    EXPECT_EQ(SpellCurrency_En(1, cents, {}, qxcDefault), u"?");
    EXPECT_EQ(SpellCurrency_Ru(1, cents, {}, qxcDefault), u"?");
    EXPECT_EQ(SpellCurrency_Pt(1, cents, true, {}, qxcDefault), u"?");
    EXPECT_EQ(SpellCurrency_Pt(1, cents, false, {}, qxcDefault), u"?");
  }
  EXPECT_EQ(SpellCurrency_En(1, 100, {}, qxcDefault), u"one dollar and one hundred cents");
  const long double inf = std::numeric_limits<long double>::infinity();
  for (long double v : {inf, -inf, std::numeric_limits<long double>::quiet_NaN(), 9223372036854775808.0L,
                        -9223372036854775808.0L, 1e300L})
    for (const char16_t* lang : {u"en", u"ru", u"pt", u"pt-pt"}) EXPECT_EQ(SpellCurrency(v, lang, u"", u""), u"?");
  EXPECT_EQ(SpellCurrency(9223372036854775807.0L, u"en", u"", u"0"),
            u"nine quintillion two hundred twenty-three quadrillion three hundred seventy-two trillion thirty-six "
            u"billion eight hundred fifty-four million seven hundred seventy-five thousand eight hundred seven dollars");
}

TEST(SpellCurrency, CurrencyOutsideTheEnumerationIsTheLanguageDefault) {
  EXPECT_EQ(SpellCurrency_En(2, 0, {qxscoNoZeroCents}, static_cast<TQXCurrency>(9)), u"two dollars");
  EXPECT_EQ(SpellCurrency_Ru(2, 0, {qxscoNoZeroCents}, static_cast<TQXCurrency>(9)), u"два рубля");
}
