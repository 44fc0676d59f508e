// Expression calculator: the one entry point through which a generation evaluates
// expression texts. It parses each distinct text once (fmxQXReportParser), keeps the result
// (item list or failure) for its lifetime, evaluates cached item lists
// (fmxQXReportEvaluator), and after a failure keeps the details an error report needs.
// One calculator serves one generation in one thread.
#pragma once

#include <unordered_map>
#include <memory>

#include "Expressions/fmxQXReportEvaluator.h"
#include "Expressions/fmxQXReportExprProgram.h"
#include "Expressions/fmxQXReportParser.h"
#include "Rtl/Object.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

/// A cached parse failure.
class TQXExpressionErrorRes : public TObject {
 public:
  TQXParserErrorCode ErrorCode = qxpecOK;
  int CharIndex = 0;
};

class TQXExpressionCalculator : public TObject {
 public:
  /// Stores the session and generator (not owned; the generator decides truth values and
  /// may be nullptr for the default rules) and the three callbacks; creates nothing yet.
  TQXExpressionCalculator(TObject* AReportSession, IQXReportTruthValue* AReportGenerator,
                          TQXGetIdentifierValueEvent AOnGetIdentifierValue,
                          TQXIsFunctionNameEvent AOnGetFunctionInfo,
                          TQXCalculateFunctionEvent AOnCalculateFunction);
  ~TQXExpressionCalculator() override;

  /// True when S parsed and evaluated, with the value in Res. On False the error state
  /// below describes the failure (the parser code first; the evaluator code when the parser
  /// code is qxpecOK). A text is parsed once; a text that failed to parse fails again with
  /// the same code and position. Re-entrant: a callback may call Execute again; the inner
  /// call leaves the outer evaluation and its error state alone. Exceptions of the evaluator
  /// pass through.
  bool Execute(const String& S, Variant& Res);

  /// A cached text: the handle Prepare returns (its members are the calculator's own).
  struct TCacheEntry {
    std::unique_ptr<TQXExpressionItemList> Items;    // set for a successful parse
    std::unique_ptr<TQXExpressionProgram> Program;  // compiled from Items on first use
    TQXExpressionErrorRes Error;                     // meaningful when Items is null
  };
  /// Parses S once (or finds it in the cache) and returns its entry, valid as long as the
  /// calculator; a parse failure is reported when the entry is executed. For callers that
  /// evaluate one text many times and can keep the handle instead of the text.
  TCacheEntry* Prepare(const String& S);
  /// Execute of the text that Handle was prepared from, without looking the text up.
  bool Execute(TCacheEntry* Handle, Variant& Res);

  TQXParserErrorCode ParserErrorCode() const noexcept { return FParserErrorCode; }
  TQXReportEvaluatorErrorCode EvaluatorErrorCode() const noexcept { return FEvaluatorErrorCode; }
  /// The generator's code from the failing callback, always within its error table.
  int IdentifierErrorCode() const noexcept { return FIdentifierErrorCode; }
  /// 1-based position of the error in the text; -1 when it is unknown.
  int CharIndex() const noexcept { return FCharIndex; }
  /// The identifier of the failing lookup, without surrounding quotes.
  const String& LastIdentifier() const noexcept { return FLastIdentifier; }
  /// The item list of the last Execute that parsed (owned by the cache), or nullptr.
  const TQXExpressionItemList* LastExpression() const noexcept { return FLastExpression; }

  /// Number of distinct texts in the parse cache.
  int CachedCount() const noexcept { return static_cast<int>(FExpressions ? FExpressions->size() : 0); }

  /// True (the default): each parsed text is compiled once (fmxQXReportExprProgram) and its
  /// program runs. False: the item lists run themselves, the reference way that comparison
  /// tests hold the programs against. Either way gives the same outcome.
  void SetCompiledPrograms(bool Value) noexcept { FCompiledPrograms = Value; }

  /// Sets the binder of identifiers (fmxQXReportExprProgram): an identifier it binds when a
  /// text is first compiled is read from its Variant at every run, and the identifier
  /// callback is not asked for it. For applications whose values live in fixed places; set
  /// it before the first Execute (texts compiled earlier keep their callbacks).
  void SetOnBindIdentifier(TQXBindIdentifierEvent Value) { FOnBindIdentifier = std::move(Value); }

 private:
  using TCache = std::unordered_map<String, TCacheEntry>;  // node-based: entries never move
  /// Evaluates a cached entry and sets the error state.
  bool Run(TCacheEntry& Entry, Variant& Res);
  /// Finds or parses S in the cache and makes it the last entry.
  TCacheEntry* Lookup(const String& S);

  std::unique_ptr<TCache> FExpressions;
  // The entry of the last text asked for: a text evaluated once per record is found by one
  // comparison, without hashing it. Entries are never removed, so the pointer stays valid.
  TCache::value_type* FLastEntry = nullptr;
  TQXGetIdentifierValueEvent FOnGetIdentifierValue;
  TQXIsFunctionNameEvent FOnGetFunctionInfo;
  TQXCalculateFunctionEvent FOnCalculateFunction;
  TQXBindIdentifierEvent FOnBindIdentifier;
  IQXReportTruthValue* FReportGenerator;
  TObject* FReportSession;
  TQXParserErrorCode FParserErrorCode = qxpecOK;
  TQXReportEvaluatorErrorCode FEvaluatorErrorCode = qxreeOK;
  int FIdentifierErrorCode = 0;
  int FCharIndex = 0;
  String FLastIdentifier;
  std::unique_ptr<TQXOperationStack> FOpStack;
  bool FParsing = false;
  bool FCompiledPrograms = true;
  std::unique_ptr<TQXExpressionEvaluator> FEvaluator;
  const TQXExpressionItemList* FLastExpression = nullptr;
};

}  // namespace qx
