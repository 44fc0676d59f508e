// expr-eval: evaluates one expression text N times with the numeric identifiers x, y and z
// (x is the evaluation's number, y = 2.5, z = 16) and prints the last result and the
// nanoseconds per evaluation, for comparing the evaluator with other expression engines.
//
//   expr-eval "x * 2 + y - sqrt(z) / 4" 1000000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Rtl/Exceptions.h"

using namespace qx;

namespace {

std::string Describe(const Variant& V) {
  switch (V.VarType()) {
    case varEmpty: return "(empty)";
    case varNull: return "(null)";
    case varUString: return "\"" + StringToUtf8(V.StringValue()) + "\"";
    default: return StringToUtf8(V.ToString());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s EXPRESSION [COUNT]\n", argv[0]);
    return 2;
  }
  const String Text = Utf8ToString(argv[1]);
  char* End = nullptr;
  const long long Count = argc == 3 ? std::strtoll(argv[2], &End, 10) : 1000000;
  if (Count < 1 || (End && *End)) {
    std::fprintf(stderr, "COUNT must be a positive integer\n");
    return 2;
  }
  std::int64_t X = 0;
  TQXExpressionCalculator Calc(
      nullptr, nullptr,
      [&X](const String& S, TObject*, Variant& V, int&) {
        if (S == u"x") V = Variant(X);
        else if (S == u"y") V = Variant(2.5);
        else if (S == u"z") V = Variant(16);
        else return false;
        return true;
      },
      nullptr, nullptr);
  Variant Res;
  try {
    // The first run parses; the timed runs evaluate the cached list.
    if (!Calc.Execute(Text, Res)) {
      if (Calc.ParserErrorCode() != qxpecOK)
        std::fprintf(stderr, "parse error %d at position %d\n", Calc.ParserErrorCode(), Calc.CharIndex());
      else
        std::fprintf(stderr, "evaluation error %d at position %d\n", Calc.EvaluatorErrorCode(), Calc.CharIndex());
      return 1;
    }
    const auto Start = std::chrono::steady_clock::now();
    for (long long I = 1; I <= Count; ++I) {
      X = I;
      if (!Calc.Execute(Text, Res)) {
        std::fprintf(stderr, "evaluation error %d at position %d (x = %lld)\n", Calc.EvaluatorErrorCode(),
                     Calc.CharIndex(), I);
        return 1;
      }
    }
    const auto Ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - Start).count();
    std::printf("result: %s\n", Describe(Res).c_str());
    std::printf("ns per evaluation: %.1f\n", Ns / static_cast<double>(Count));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "exception: %s\n", E.what());
    return 1;
  }
  return 0;
}
