// Expression language hot paths: parsing a long text, and evaluating cached expressions
// per record with identifiers from the callback.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportParser.h"

// Counts heap allocations so the benchmarks can report them per evaluation. (GCC takes the
// malloc/free pair below for a mismatch once the replaced operators are inlined.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static std::atomic<long long> GAllocations{0};

void* operator new(std::size_t Size) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace qx {
namespace {

// Reports the allocations made while State ran, per iteration.
class TAllocationCounter {
 public:
  explicit TAllocationCounter(benchmark::State& S) : FState(S), FStart(GAllocations.load()) {}
  ~TAllocationCounter() {
    FState.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(GAllocations.load() - FStart),
                                                        benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& FState;
  long long FStart;
};

String LongExpression() {
  // About 200 characters mixing operators, literals, identifiers and calls.
  String S = u"if(a > 10 & b <> \"x\", round(price * 1.2 + tax / 3, 2), maxval(a, b)) + "
             u"left(upper(name), 3) + substring(city, 2, 4) + totext(sqrt(abs(c - d)) * 100) + "
             u"[quoted field] * -2 + power(2, 8) - mod(17, 5) + ";
  while (S.size() < 200) S += u"x + ";
  S += u"1";
  return S;
}

void BM_ParseLongExpression(benchmark::State& State) {
  const String S = LongExpression();
  TQXOperationStack Stack;
  TQXExpressionItemList Items;
  int CharIndex = 0;
  for (auto _ : State) {
    TQXParserErrorCode Code = ParseExpression(S, CharIndex, Stack, Items, nullptr);
    benchmark::DoNotOptimize(Code);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * S.size() * sizeof(char16_t)));
}
BENCHMARK(BM_ParseLongExpression);

struct TNumbers {
  double X = 1, Y = 2, Z = 9;
};

TQXExpressionCalculator NumericCalculator(TNumbers& N) {
  return TQXExpressionCalculator(
      nullptr, nullptr,
      [&N](const String& S, TObject*, Variant& V, int&) {
        if (S.size() != 1) return false;
        switch (S[0]) {
          case u'x': V = Variant(N.X); return true;
          case u'y': V = Variant(N.Y); return true;
          case u'z': V = Variant(N.Z); return true;
          default: return false;
        }
      },
      nullptr, nullptr);
}

void BM_EvaluateCachedNumeric(benchmark::State& State) {
  TNumbers N;
  TQXExpressionCalculator C = NumericCalculator(N);
  const String S = u"x * 2 + y - sqrt(z) / 4";
  Variant Res;
  C.Execute(S, Res);  // parse once
  TAllocationCounter Count(State);
  for (auto _ : State) {
    N.X += 1;
    if (!C.Execute(S, Res)) State.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(Res);
  }
}
BENCHMARK(BM_EvaluateCachedNumeric);

void BM_EvaluateCachedString(benchmark::State& State) {
  const Variant Name(u"johann sebastian");
  TQXExpressionCalculator C(
      nullptr, nullptr,
      [&Name](const String&, TObject*, Variant& V, int&) {
        V = Name;
        return true;
      },
      nullptr, nullptr);
  const String S = u"upper(left(name, 6)) + \", \" + name + \"!\"";
  Variant Res;
  C.Execute(S, Res);  // parse once
  TAllocationCounter Count(State);
  for (auto _ : State) {
    if (!C.Execute(S, Res)) State.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(Res);
  }
}
BENCHMARK(BM_EvaluateCachedString);

void BM_EvaluateManyCachedTexts(benchmark::State& State) {
  // A template with many distinct fields: lookups stay logarithmic in the cache size.
  TNumbers N;
  TQXExpressionCalculator C = NumericCalculator(N);
  std::vector<String> Texts;
  for (int I = 0; I < State.range(0); ++I) Texts.push_back(u"x * " + Utf8ToString(std::to_string(I)) + u" + y");
  Variant Res;
  std::size_t I = 0;
  for (auto _ : State) {
    C.Execute(Texts[I++ % Texts.size()], Res);
    benchmark::DoNotOptimize(Res);
  }
}
BENCHMARK(BM_EvaluateManyCachedTexts)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
