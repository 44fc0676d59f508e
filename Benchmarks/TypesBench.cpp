// Speed of the shared value routines: VarToNumber and the comparison rules on texts,
// integers and doubles. Values that need no conversion must not allocate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportTypes.h"

namespace {

using qx::Variant;
using P = qx::TQXReportQueryProcessor;

void ConvertEach(benchmark::State& state, const Variant& input, bool intOnly) {
  for (auto _ : state) {
    Variant v = input;
    benchmark::DoNotOptimize(qx::VarToNumber(v, intOnly));
    benchmark::DoNotOptimize(v);
  }
}

void BM_VarToNumber_DigitText(benchmark::State& state) { ConvertEach(state, Variant(u"1234567"), false); }
void BM_VarToNumber_FloatText(benchmark::State& state) { ConvertEach(state, Variant(u"3.14159"), false); }
void BM_VarToNumber_Integer(benchmark::State& state) { ConvertEach(state, Variant(42), false); }
void BM_VarToNumber_IntegerIntOnly(benchmark::State& state) { ConvertEach(state, Variant(42), true); }
void BM_VarToNumber_Double(benchmark::State& state) { ConvertEach(state, Variant(2.5), false); }
void BM_VarToNumber_DoubleIntOnly(benchmark::State& state) { ConvertEach(state, Variant(4.000000001), true); }

BENCHMARK(BM_VarToNumber_DigitText);
BENCHMARK(BM_VarToNumber_FloatText);
BENCHMARK(BM_VarToNumber_Integer);
BENCHMARK(BM_VarToNumber_IntegerIntOnly);
BENCHMARK(BM_VarToNumber_Double);
BENCHMARK(BM_VarToNumber_DoubleIntOnly);

void CompareEach(benchmark::State& state, qx::TQXReportFieldType type, const Variant& a, const Variant& b,
                 bool caseSensitive) {
  for (auto _ : state) benchmark::DoNotOptimize(P::CompareVariants(type, a, b, caseSensitive));
}

void BM_CompareVariants_TextCaseSensitive(benchmark::State& state) {
  CompareEach(state, qx::qxrftText, Variant(u"Customer 10442"), Variant(u"Customer 10443"), true);
}
void BM_CompareVariants_TextCaseInsensitive(benchmark::State& state) {
  CompareEach(state, qx::qxrftText, Variant(u"Customer 10442"), Variant(u"customer 10443"), false);
}
void BM_CompareVariants_Integer(benchmark::State& state) {
  CompareEach(state, qx::qxrftInteger, Variant(std::int64_t{10442}), Variant(10443), false);
}
void BM_CompareVariants_Double(benchmark::State& state) {
  CompareEach(state, qx::qxrftFloat, Variant(1.25), Variant(1.2500000001), false);
}
void BM_CompareVariantsEx_Mixed(benchmark::State& state) {
  const Variant a(7), b(7.5);
  int res = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(P::CompareVariantsEx(a, b, res, false));
    benchmark::DoNotOptimize(res);
  }
}

// Sorting a column shows that comparisons stay flat as the data grows.
void BM_SortIntegersByCompareVariants(benchmark::State& state) {
  std::vector<Variant> column;
  for (std::int64_t i = 0; i < state.range(0); ++i) column.emplace_back((i * 7919) % state.range(0));
  for (auto _ : state) {
    std::vector<Variant> copy = column;
    std::sort(copy.begin(), copy.end(), [](const Variant& x, const Variant& y) {
      return P::CompareVariants(qx::qxrftInteger, x, y, false) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_CompareVariants_TextCaseSensitive);
BENCHMARK(BM_CompareVariants_TextCaseInsensitive);
BENCHMARK(BM_CompareVariants_Integer);
BENCHMARK(BM_CompareVariants_Double);
BENCHMARK(BM_CompareVariantsEx_Mixed);
BENCHMARK(BM_SortIntegersByCompareVariants)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
