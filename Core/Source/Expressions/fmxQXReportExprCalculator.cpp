// Expression calculator: the parse cache and the error state around the evaluator.
#include "Expressions/fmxQXReportExprCalculator.h"

#include <cstring>

namespace qx {

TQXExpressionCalculator::TQXExpressionCalculator(TObject* AReportSession, IQXReportTruthValue* AReportGenerator,
                                                 TQXGetIdentifierValueEvent AOnGetIdentifierValue,
                                                 TQXIsFunctionNameEvent AOnGetFunctionInfo,
                                                 TQXCalculateFunctionEvent AOnCalculateFunction)
    : FOnGetIdentifierValue(std::move(AOnGetIdentifierValue)),
      FOnGetFunctionInfo(std::move(AOnGetFunctionInfo)),
      FOnCalculateFunction(std::move(AOnCalculateFunction)),
      FReportGenerator(AReportGenerator),
      FReportSession(AReportSession) {}

TQXExpressionCalculator::~TQXExpressionCalculator() = default;

// Inline: it runs once per evaluation.
[[gnu::always_inline]] inline bool TQXExpressionCalculator::Run(TCacheEntry& Entry, Variant& Res) {
  if (!Entry.Items) {
    FParserErrorCode = Entry.Error.ErrorCode;
    FCharIndex = Entry.Error.CharIndex;
    return false;
  }
  // Item lists live as long as the cache and are never changed once parsed, so this
  // pointer stays valid while callbacks run nested evaluations.
  const TQXExpressionItemList* Items = Entry.Items.get();
  FLastExpression = Items;
  if (!FEvaluator) {
    // The callbacks are handed over once: replacing them while a nested Execute runs
    // would destroy the callback that is running.
    FEvaluator = std::make_unique<TQXExpressionEvaluator>(FReportSession, FReportGenerator);
    FEvaluator->FOnGetIdentifierValue = FOnGetIdentifierValue;
    FEvaluator->FOnCalculateFunction = FOnCalculateFunction;
  }
  int ErrorIndex = 0;
  TQXReportEvaluatorErrorCode Code;
  if (FCompiledPrograms) {
    if (!Entry.Program) Entry.Program = std::make_unique<TQXExpressionProgram>(*Items, FOnBindIdentifier);
    // Programs live as long as their entry, like the item lists. A program writes Res once,
    // at its end, and leaves it empty on a failure.
    Code = FEvaluator->Execute(*Entry.Program, Res, ErrorIndex);
  } else {
    Res.Clear();
    Code = FEvaluator->Execute(*Items, Res, ErrorIndex);
  }
  // Set the state only now, after any nested Execute has run inside the callbacks.
  FLastExpression = Items;
  FParserErrorCode = qxpecOK;
  FEvaluatorErrorCode = Code;
  if (Code == qxreeOK) return true;
  FIdentifierErrorCode = FEvaluator->IdentifierErrorCode();
  FLastIdentifier = FEvaluator->LastIdentifier();
  FCharIndex = ErrorIndex >= 0 && ErrorIndex < Items->Count() ? Items->GetItemPositions(ErrorIndex) : -1;
  return false;
}

bool TQXExpressionCalculator::Execute(const String& S, Variant& Res) { return Run(*Prepare(S), Res); }

bool TQXExpressionCalculator::Execute(TCacheEntry* Handle, Variant& Res) { return Run(*Handle, Res); }

TQXExpressionCalculator::TCacheEntry* TQXExpressionCalculator::Prepare(const String& S) {
  if (FLastEntry && FLastEntry->first.size() == S.size() &&
      std::memcmp(FLastEntry->first.data(), S.data(), S.size() * sizeof(Char)) == 0)
    return &FLastEntry->second;
  return Lookup(S);
}

TQXExpressionCalculator::TCacheEntry* TQXExpressionCalculator::Lookup(const String& S) {
  if (!FExpressions) FExpressions = std::make_unique<TCache>();
  auto It = FExpressions->find(S);
  if (It == FExpressions->end()) {
    TCacheEntry Entry;
    auto Items = std::make_unique<TQXExpressionItemList>();
    int CharIndex = 1;
    TQXParserErrorCode Code;
    // The shared operator stack serves every parse except one started from inside a
    // parse (a function-name callback that evaluates).
    if (!FParsing) {
      if (!FOpStack) FOpStack = std::make_unique<TQXOperationStack>();
      FParsing = true;
      try {
        Code = ParseExpression(S, CharIndex, *FOpStack, *Items, FOnGetFunctionInfo);
      } catch (...) {
        FParsing = false;
        throw;
      }
      FParsing = false;
    } else {
      TQXOperationStack Local;
      Code = ParseExpression(S, CharIndex, Local, *Items, FOnGetFunctionInfo);
    }
    if (Code == qxpecOK) Entry.Items = std::move(Items);
    Entry.Error.ErrorCode = Code;
    Entry.Error.CharIndex = CharIndex;
    It = FExpressions->emplace(S, std::move(Entry)).first;
  }
  FLastEntry = &*It;
  return &It->second;
}


}  // namespace qx
