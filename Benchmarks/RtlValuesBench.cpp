// Speed of the value conversions that run per field per record: float to text, masked
// float formatting and Variant comparison across kinds.
#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
