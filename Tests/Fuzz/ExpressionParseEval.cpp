// Parses and evaluates arbitrary expression texts through the calculator, with variables,
// custom functions and a nested evaluation, twice (the second run takes the cached list),
// once through compiled programs and once through the item lists themselves: both must
// give the same value, codes, position and exception. Exceptions of the run-time layer are
// an allowed outcome; crashes, hangs, sanitizer reports and a difference are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Exceptions.h"

using namespace qx;

namespace {

struct TSide {
  explicit TSide(bool Compiled)
      : Calc(
            nullptr, nullptr,
            [](const String& S, TObject*, Variant& V, int& Error) {
              if (S == u"i") V = Variant(-9223372036854775807LL - 1);
              else if (S == u"f") V = Variant(1e308);
              else if (S == u"s") V = Variant(u"Abc");
              else if (S == u"n") V = Variant::Null();
              else if (S == u"d") V = Variant::FromDateTime(44000.5);
              else if (S == u"b") V = Variant(true);
              else if (S == u"k") V = Variant(7);
              else if (S == u"x") V = Variant(2.5);
              else if (S == u"e") return false;
              else {
                Error = 5;
                return false;
              }
              return true;
            },
            [](const String& Name, int& Count) {
              if (Name == u"eval") Count = 1;
              else if (Name == u"pair") Count = 2;
              else if (Name == u"many") Count = 9;
              else if (Name == u"broken") Count = 12;
              else return false;
              return true;
            },
            [this](const String& Name, const TQXFunctionArguments& Args, Variant& Res, TObject*, int& Error) {
              if (Name == u"eval") {
                if (Depth >= 3) return false;
                ++Depth;
                const bool Ok = Calc.Execute(VarToUStr(Args[0]), Res);
                --Depth;
                if (!Ok) Error = 41;
                return Ok;
              }
              Res = Args.empty() ? Variant() : Args.back();
              return Name != u"many";
            }) {
    Calc.SetCompiledPrograms(Compiled);
  }

  // The outcome of one run as a comparable record.
  struct TOutcome {
    bool Ok = false;
    Variant Value;
    int Parser = 0, Evaluator = 0, CharIndex = 0;
    std::string Exception;
    bool operator==(const TOutcome& O) const {
      return Ok == O.Ok && Value.Identical(O.Value) && Parser == O.Parser && Evaluator == O.Evaluator &&
             CharIndex == O.CharIndex && Exception == O.Exception;
    }
  };

  TOutcome Run(const String& Text) {
    TOutcome O;
    try {
      O.Ok = Calc.Execute(Text, O.Value);
      if (!O.Ok) {
        O.Parser = Calc.ParserErrorCode();
        O.Evaluator = Calc.EvaluatorErrorCode();
        O.CharIndex = Calc.CharIndex();
      }
    } catch (const Exception& E) {
      O.Exception = StringToUtf8(E.Message());
    }
    return O;
  }

  int Depth = 0;
  TQXExpressionCalculator Calc;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size > 4096) return 0;
  const String Text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  TSide Program(true), Reference(false);
  for (int Run = 0; Run < 2; ++Run)
    if (!(Program.Run(Text) == Reference.Run(Text))) std::abort();
  return 0;
}
