// Parses and evaluates arbitrary expression texts through the calculator, with variables,
// custom functions and a nested evaluation, twice (the second run takes the cached list).
// Exceptions of the run-time layer are an allowed outcome; crashes, hangs and sanitizer
// reports are not.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Exceptions.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size > 4096) return 0;
  const String Text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  TQXExpressionCalculator* Self = nullptr;
  int Depth = 0;
  TQXExpressionCalculator Calc(
      nullptr, nullptr,
      [](const String& S, TObject*, Variant& V, int& Error) {
        if (S == u"i") V = Variant(-9223372036854775807LL - 1);
        else if (S == u"f") V = Variant(1e308);
        else if (S == u"s") V = Variant(u"Abc");
        else if (S == u"n") V = Variant::Null();
        else if (S == u"d") V = Variant::FromDateTime(44000.5);
        else if (S == u"b") V = Variant(true);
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
      [&](const String& Name, const TQXFunctionArguments& Args, Variant& Res, TObject*, int& Error) {
        if (Name == u"eval") {
          if (Depth >= 3) return false;
          ++Depth;
          const bool Ok = Self->Execute(VarToUStr(Args[0]), Res);
          --Depth;
          if (!Ok) Error = 41;
          return Ok;
        }
        Res = Args.empty() ? Variant() : Args.back();
        return Name != u"many";
      });
  Self = &Calc;
  for (int Run = 0; Run < 2; ++Run) {
    Variant Res;
    try {
      Calc.Execute(Text, Res);
      (void)Calc.CharIndex();
    } catch (const Exception&) {
    }
  }
  return 0;
}
