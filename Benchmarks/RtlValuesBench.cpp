// Speed of the value conversions that run per field per record: float to text, masked
// float formatting with the usual masks, Variant comparison across kinds, and the
// case-insensitive equality that finds a field by its name (ASCII names, and names that
// need full case folding).
#include <benchmark/benchmark.h>

#include <vector>

#include "Rtl/Strings.h"
#include "Rtl/SysUtils.h"
#include "Rtl/Variant.h"

using namespace qx;

namespace {

std::vector<double> Values() {
  std::vector<double> v;
  double x = 0.000123;
  for (int i = 0; i < 256; ++i, x *= 1.37) v.push_back(i % 2 ? -x : x);
  return v;
}

void BM_FloatToStr(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FloatToStr(values[i++ & 255]));
}
BENCHMARK(BM_FloatToStr);

void BM_FormatFloat(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FormatFloat(u"#,##0.00;(#,##0.00);'-'", values[i++ & 255]));
}
BENCHMARK(BM_FormatFloat);

// Amounts in cents, as a money column holds them: the common case of a formatted float field.
void BM_FormatFloatAmounts(benchmark::State& state) {
  std::vector<double> amounts;
  for (int i = 0; i < 256; ++i) amounts.push_back((i * 7919 % 1000000) / 100.0);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FormatFloat(u"#,##0.00", amounts[i++ & 255]));
}
BENCHMARK(BM_FormatFloatAmounts);

// The masks a letter or an invoice uses, over amounts in cents and over computed values
// (sums and shares whose digits do not end after a few decimals).
void FormatFloatMask(benchmark::State& state, const char16_t* mask, bool computed) {
  std::vector<double> v;
  for (int i = 0; i < 256; ++i)
    v.push_back(computed ? (i * 7919 % 100000) / 3.0 * 1.07 : (i * 7919 % 1000000) / 100.0);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FormatFloat(mask, v[i++ & 255]));
}
BENCHMARK_CAPTURE(FormatFloatMask, Fixed2Amounts, u"0.00", false);
BENCHMARK_CAPTURE(FormatFloatMask, Fixed2Computed, u"0.00", true);
BENCHMARK_CAPTURE(FormatFloatMask, ThousandsComputed, u"#,##0.00", true);
BENCHMARK_CAPTURE(FormatFloatMask, CurrencyLiteralAmounts, u"#,##0.00 \u20AC", false);
BENCHMARK_CAPTURE(FormatFloatMask, QuotedLiteralAmounts, u"0.00 'EUR'", false);

void BM_FloatToStrComputed(benchmark::State& state) {
  std::vector<double> v;
  for (int i = 0; i < 256; ++i) v.push_back((i * 7919 % 100000) / 3.0 * 1.07);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FloatToStr(v[i++ & 255]));
}
BENCHMARK(BM_FloatToStrComputed);

void BM_FormatFloatScientific(benchmark::State& state) {
  const auto values = Values();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FormatFloat(u"0.000E+00", values[i++ & 255]));
}
BENCHMARK(BM_FormatFloatScientific);

void BM_VariantCompareIntegers(benchmark::State& state) {
  const Variant a = 12345, b = std::int64_t(12346);
  for (auto _ : state) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VariantCompareIntegers);

void BM_VariantCompareIntDouble(benchmark::State& state) {
  const Variant a = 12345, b = 12345.5;
  for (auto _ : state) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VariantCompareIntDouble);

void BM_VariantCompareStrings(benchmark::State& state) {
  const Variant a = u"Customer 10042", b = u"Customer 10043";
  for (auto _ : state) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VariantCompareStrings);

void BM_VariantCompareTextWithNumber(benchmark::State& state) {
  const Variant a = u"1234.5", b = 1234;
  for (auto _ : state) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VariantCompareTextWithNumber);

// A field name looked up among the names of a record, as a dataset does.
void FindName(benchmark::State& state, const std::vector<String>& names, const String& wanted) {
  for (auto _ : state) {
    std::size_t at = names.size();
    for (std::size_t i = 0; i < names.size() && at == names.size(); ++i)
      if (AnsiSameText(names[i], wanted)) at = i;
    benchmark::DoNotOptimize(at);
  }
}

void BM_AnsiSameTextAsciiNames(benchmark::State& state) {
  FindName(state, {u"id", u"name", u"street", u"city", u"country", u"contact", u"since", u"credit", u"vip"},
           u"CREDIT");
}
BENCHMARK(BM_AnsiSameTextAsciiNames);

void BM_AnsiSameTextFoldedNames(benchmark::State& state) {
  FindName(state, {u"Stra\u00DFe", u"Gr\u00F6\u00DFe", u"\u00C4nderung", u"Ma\u00DF"}, u"MASS");
}
BENCHMARK(BM_AnsiSameTextFoldedNames);

}  // namespace

BENCHMARK_MAIN();
