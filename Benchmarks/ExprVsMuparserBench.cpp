// The expression calculator against a dedicated evaluator (muparser) on the same four
// expressions with the same values, in one run: each pair reports its time per evaluation,
// and the muparser runs are missing when the library was not found at configure time.
// BM_Ours asks an identifier callback for x, y and z and finds the text in the cache at
// every evaluation; BM_OursBound binds x, y and z once to Variants and keeps a prepared
// handle, as muparser binds its variables to doubles and keeps its parser; BM_OursItemList is
// BM_Ours running the item lists instead of compiled programs (the way before them). After the table one line per
// expression and way gives the ratio to BM_Muparser/N (CPU time per evaluation; the medians
// with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

#include "Expressions/fmxQXReportExprCalculator.h"

#ifdef QX_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace qx {
namespace {

struct TCase {
  const char16_t* Ours;
  const char* Muparser;
};

// x*2+y-sqrt(z)/4, a comparison chain, a conditional, and a chain of 12 operations.
constexpr TCase kCases[] = {
    {u"x*2+y-sqrt(z)/4", "x*2+y-sqrt(z)/4"},
    {u"x > 1 & y < 10 & z >= 9 & x <> y", "x > 1 && y < 10 && z >= 9 && x != y"},
    {u"if(x > y, x - y, y - x)", "x > y ? x - y : y - x"},
    {u"x+y*2-z/3+x*y-z+4*x-y/2+z*x-y+3", "x+y*2-z/3+x*y-z+4*x-y/2+z*x-y+3"},
};

struct TValues {
  double X = 1.5, Y = 2, Z = 9;
};

// Ours with identifier callbacks; with ItemLists the evaluation runs the parsed item lists
// themselves, the way before compiled programs (the reference of the comparison tests).
void RunOurs(benchmark::State& State, bool ItemLists) {
  const TCase& c = kCases[State.range(0)];
  TValues N;
  TQXExpressionCalculator calc(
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
  calc.SetCompiledPrograms(!ItemLists);
  const String text = c.Ours;
  Variant res;
  if (!calc.Execute(text, res)) State.SkipWithError("evaluation failed");
  for (auto _ : State) {
    N.X += 1e-9;
    calc.Execute(text, res);
    benchmark::DoNotOptimize(res);
  }
}

void BM_Ours(benchmark::State& State) { RunOurs(State, false); }
void BM_OursItemList(benchmark::State& State) { RunOurs(State, true); }

// The same with x, y and z bound once to Variants that the loop updates and the text kept as
// a prepared handle, as muparser binds its variables to doubles and keeps its parser: no
// identifier callback and no text lookup per evaluation.
void BM_OursBound(benchmark::State& State) {
  const TCase& c = kCases[State.range(0)];
  TValues N;
  Variant X(N.X), Y(N.Y), Z(N.Z);
  TQXExpressionCalculator calc(nullptr, nullptr, nullptr, nullptr, nullptr);
  calc.SetOnBindIdentifier([&](const String& S, const Variant*& V) {
    V = S == u"x" ? &X : S == u"y" ? &Y : S == u"z" ? &Z : nullptr;
    return V != nullptr;
  });
  auto* expression = calc.Prepare(c.Ours);
  Variant res;
  if (!calc.Execute(expression, res)) State.SkipWithError("evaluation failed");
  for (auto _ : State) {
    N.X += 1e-9;
    X.SetDouble(N.X);
    calc.Execute(expression, res);
    benchmark::DoNotOptimize(res);
  }
}

#ifdef QX_HAVE_MUPARSER
void BM_Muparser(benchmark::State& State) {
  const TCase& c = kCases[State.range(0)];
  TValues N;
  mu::Parser p;
  p.DefineVar("x", &N.X);
  p.DefineVar("y", &N.Y);
  p.DefineVar("z", &N.Z);
  p.SetExpr(c.Muparser);
  benchmark::DoNotOptimize(p.Eval());
  for (auto _ : State) {
    N.X += 1e-9;
    double v = p.Eval();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_Muparser)->DenseRange(0, 3);
#endif
BENCHMARK(BM_Ours)->DenseRange(0, 3);
BENCHMARK(BM_OursBound)->DenseRange(0, 3);
BENCHMARK(BM_OursItemList)->DenseRange(0, 3);

// The console table, then the ratio of each pair that ran.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      // With --benchmark_repetitions the median stands for the pair.
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      if (!Median && (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.repetitions > 1)) continue;
      const std::string Name = R.run_name.function_name + "/" + R.run_name.args;
      const auto Slash = Name.find('/');
      if (Slash == std::string::npos) continue;
      const int Case = std::stoi(Name.substr(Slash + 1));
      const double PerEvaluation = R.GetAdjustedCPUTime();
      if (R.run_name.function_name == "BM_Muparser") FMuparser[Case] = PerEvaluation;
      else FOurs[R.run_name.function_name][Case] = PerEvaluation;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [Function, Times] : FOurs)
      for (const auto& [Case, Ours] : Times) {
        const auto It = FMuparser.find(Case);
        if (It == FMuparser.end() || It->second <= 0) continue;
        std::printf("ratio %s/muparser %d (%s): %.2fx\n", Function.c_str(), Case, kCases[Case].Muparser,
                    Ours / It->second);
      }
  }

 private:
  std::map<std::string, std::map<int, double>> FOurs;
  std::map<int, double> FMuparser;
};

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qx::TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
