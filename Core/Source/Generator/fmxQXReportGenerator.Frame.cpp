// The generator component: construction, properties, the texts object, Execute with the
// worker thread, the frame of one generation (prepare and restore the editor, session and
// calculator), event marshalling, the progress rule and inline error texts.
#include <algorithm>
#include <climits>
#include <limits>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Localization/fmxQXReportLocalize.h"
#include "Quillon/QXUtils.h"
#include "Quillon/Quillon.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/StringList.h"
#include "Rtl/Threads.h"

namespace qx {

// --- texts -------------------------------------------------------------------------------

namespace {
// TQXReportGeneratorTextItem values index this array directly, so its order has to match the enum.
// An entry left out would shift the ones after it and leave a null pointer at the end. The %s
// marks are filled in by QXFormatW.
constexpr const char16_t* kDefaultTexts[QXReportGeneratorTextItemCount] = {
    u"Unknown variable \"%s\"",
    u"Invalid value in variable \"%s\"",
    u"Unknown rule \"%s\"",
    u"Unknown field \"%s\"",
    u"Invalid or unsupported value in field \"%s\"",
    u"Type of field \"%s\" is not supported",
    u"Wrong type or format in %s",
    u"Error in expression",
    u"qxf",
    u"true",
    u"false",
    u"\u2013",
};

// Property names in streaming order, with the item each one reads.
struct TextProperty {
  const char16_t* Name;
  TQXReportGeneratorTextItem Item;
};
// Each name carries its own item value, so this order may differ from that of kDefaultTexts:
// ErrorInExpression stands last here although its text is not last there.
constexpr TextProperty kTextProperties[QXReportGeneratorTextItemCount] = {
    {u"ErrorUnknownVariable", qxrgtiUnknownVariable},
    {u"ErrorInvalidVariableValue", qxrgtiInvalidVariableValue},
    {u"ErrorUnknownTableGenerationRule", qxrgtiUnknownTableGenerationRule},
    {u"ErrorUnknownField", qxrgtiUnknownField},
    {u"ErrorInvalidFieldValue", qxrgtiInvalidFieldValue},
    {u"ErrorUnsupportedFieldType", qxrgtiUnsupportedFieldType},
    {u"ErrorFieldTypeOrFormat", qxrgtiTypeOrFormatError},
    {u"QXF", qxrgtiQXF},
    {u"TrueText", qxrgtiTrue},
    {u"FalseText", qxrgtiFalse},
    {u"InvalidFunctionResult", qxrgtiInvalidFunctionResult},
    {u"ErrorInExpression", qxrgtiErrorInExpression},
};

// Both array accesses of the texts object depend on this test. Negative indexes and the item count
// itself are refused.
bool ValidTextIndex(int Index) { return Index >= 0 && Index < QXReportGeneratorTextItemCount; }

// Raised in Execute and lowered once OnGenerated has returned, or when a worker fails to start.
// The unit's finalisation waits for it to reach zero, so an increment without its decrement would
// hang shutdown.
std::atomic<int> gRunningGenerations{0};

// Native-format option bits the generator turns off for the run.
constexpr TQXFOptions kClearedQXFOptions = 0x3A00;
}  // namespace

TQXReportGeneratorTexts::TQXReportGeneratorTexts() {
  for (int i = 0; i < QXReportGeneratorTextItemCount; ++i) FTexts[static_cast<std::size_t>(i)] = kDefaultTexts[i];
}

// Copies the whole array when the source is another texts object. A null source fails the cast as
// well and goes on to the base class.
void TQXReportGeneratorTexts::Assign(const TPersistent* Source) {
  if (const auto* texts = dynamic_cast<const TQXReportGeneratorTexts*>(Source)) {
    FTexts = texts->FTexts;
    return;
  }
  TPersistent::Assign(Source);
}

const String& TQXReportGeneratorTexts::GetText(int Index) const {
  // Static, because the function returns a reference that has to outlive the call even for an
  // invalid index.
  static const String empty;
  return ValidTextIndex(Index) ? FTexts[static_cast<std::size_t>(Index)] : empty;
}

void TQXReportGeneratorTexts::SetText(int Index, const String& Value) {
  if (ValidTextIndex(Index)) FTexts[static_cast<std::size_t>(Index)] = Value;
}

String TQXReportGeneratorTexts::GetInitialText(int Item) {
  return ValidTextIndex(Item) ? String(kDefaultTexts[Item]) : String();
}

// True only for a text that differs from its built-in default, compared by content. A text changed
// and then set back to the default counts as unchanged.
bool TQXReportGeneratorTexts::StoreText(int Index) const {
  return ValidTextIndex(Index) && GetText(Index) != GetInitialText(Index);
}

// The table is built on the first call and shared by all later ones.
const TPropertyTable& TQXReportGeneratorTexts::ClassProperties() {
  static const auto table = TPropertyTable::Build<TQXReportGeneratorTexts>(
      &TPersistent::ClassProperties(), [](TPropertyBuilder<TQXReportGeneratorTexts>& b) {
        for (const TextProperty& p : kTextProperties) {
          // Copied into the lambdas because they stay in the static table long after this loop has
          // ended.
          const int item = p.Item;
          b.String(
              p.Name, [item](const TQXReportGeneratorTexts& t) { return t.GetText(item); },
              [item](TQXReportGeneratorTexts& t, const String& v) { t.SetText(item, v); },
              kDefaultTexts[item]);
        }
      });
  return *table;
}

// --- the worker ----------------------------------------------------------------------

/// Runs one generation of its generator; frees itself when it has ended.
class TQXReportGeneratorThread : public TThread {
 public:
  TQXReportGeneratorThread(TCustomQXReportGenerator* Generator, TCustomQXData* QXData)
      : FGenerator(Generator), FQXData(QXData) {}

 protected:
  void Execute() override {
    // While this pointer is set, ShouldSyncronizeEvent hands the chosen events to the main thread.
    // It is set here rather than in Execute, so a run without a worker leaves it null and calls
    // its handlers directly.
    FGenerator->FThread.store(this);
    try {
      // The result travels through the generator, because the thread object frees itself.
      // DoThreadTerminate reads it when the thread has ended.
      FGenerator->FResult = FGenerator->DoExecute(FQXData);
    } catch (...) {
      FGenerator->FResult = false;
    }
    FGenerator->FThread.store(nullptr);
  }

 private:
  TCustomQXReportGenerator* FGenerator;  // not owned
  TCustomQXData* FQXData;                // not owned
};

// --- component -------------------------------------------------------------------------

TCustomQXReportGenerator::TCustomQXReportGenerator(TComponent* AOwner)
    : TComponent(AOwner),
      FVariables(std::make_unique<TStringList>(true)),
      FTexts(std::make_unique<TQXReportGeneratorTexts>()),
      FRunTexts(std::make_unique<TQXReportGeneratorTexts>()) {
  LanguageIndex = QXADefaultLanguageIndex.load();
}

// Waiting comes before any member is destroyed, since a worker uses the variables, the texts and
// the generator itself until it ends.
TCustomQXReportGenerator::~TCustomQXReportGenerator() {
  try {
    Wait();
  } catch (...) {
    // An OnGenerated handler that raised while we waited must not escape a destructor.
  }
  FVariables->Clear();
}

// Waits here as well as in the TCustomQXReportGenerator destructor: C++ runs the derived
// destructor first, and a worker must not be left using an object that is already partly
// destroyed.
TQXReportGenerator::~TQXReportGenerator() {
  try {
    Wait();
  } catch (...) {
    // An OnGenerated handler that raised while we waited must not escape a destructor.
  }
}

const TPropertyTable& TCustomQXReportGenerator::ClassProperties() {
  static const auto table = TPropertyTable::Build<TCustomQXReportGenerator>(
      &TPersistent::ClassProperties(), [](TPropertyBuilder<TCustomQXReportGenerator>& b) {
        b.Persistent(u"Texts", [](TCustomQXReportGenerator& g) { return g.GetTexts(); });
        b.Strings(u"Variables", [](TCustomQXReportGenerator& g) { return g.GetVariables(); });
        // Streamed as a 64-bit integer because 0xFFFF0000 does not fit a signed 32-bit one and
        // would turn negative there.
        b.Int64(
            u"ErrorColor", [](const TCustomQXReportGenerator& g) { return std::int64_t{g.GetErrorColor()}; },
            [](TCustomQXReportGenerator& g, std::int64_t v) { g.SetErrorColor(static_cast<TAlphaColor>(v)); },
            std::int64_t{0xFFFF0000});
        b.Set(u"SynchronizedEvents", &TCustomQXReportGenerator::GetSynchronizedEvents,
              &TCustomQXReportGenerator::SetSynchronizedEvents,
              TQXReportGeneratorEventIds{qxrgeOnDataQueryProgress, qxrgeOnError},
              {u"qxrgeOnDataQueryProgress", u"qxrgeOnError"});
        b.String(u"Language", &TCustomQXReportGenerator::GetLanguage, &TCustomQXReportGenerator::SetLanguage);
      });
  return *table;
}

String TCustomQXReportGenerator::GetLanguage() const { return QXA_GetLanguageName(this); }

void TCustomQXReportGenerator::SetLanguage(const String& Value) { QXA_SwitchLanguage(Value, this); }

// Copies the content and keeps the existing object, so pointers to FTexts stay valid. Null and
// self-assignment change nothing.
void TCustomQXReportGenerator::SetTexts(const TQXReportGeneratorTexts* Value) {
  if (Value && Value != FTexts.get()) FTexts->Assign(Value);
}

void TCustomQXReportGenerator::SetVariables(TStringList* Value) {
  // Without this test, assigning the list to itself would clear the source before it is copied.
  if (Value == FVariables.get()) return;
  FVariables->Clear();
  if (!Value) return;
  // An owning source keeps its objects: taking them too would free them twice.
  const bool takeObjects = !Value->OwnsObjects();
  // The strings are copied in either case. Entries from an owning source arrive with a null
  // object, so code reading the variables cannot count on one being there.
  for (int i = 0; i < Value->Count(); ++i)
    FVariables->AddObject(Value->Strings(i), takeObjects ? Value->Objects(i) : nullptr);
}

// The provider is not owned. The free notification lets this component drop the pointer when the
// provider is destroyed first, so FDataProvider should be changed through this method and not
// directly.
void TCustomQXReportGenerator::SetDataProvider(TQXReportDataProvider* Value) {
  if (Value == FDataProvider) return;
  if (FDataProvider) FDataProvider->RemoveFreeNotification(this);
  FDataProvider = Value;
  if (FDataProvider) FDataProvider->FreeNotification(this);
}

void TCustomQXReportGenerator::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataProvider) SetDataProvider(nullptr);
}

// --- Execute ---------------------------------------------------------------------------

bool TCustomQXReportGenerator::Execute(TCustomQuillon* Editor, bool UseThread) {
  // A null editor becomes a null document, which DoExecute reports through OnError as a failed
  // run. The cast gives both branches one type and selects the document overload.
  return Execute(Editor ? &Editor->GetData() : static_cast<TCustomQXData*>(nullptr), UseThread);
}

// The return value depends on the mode. Without a thread it tells whether the generation
// succeeded; with one, true means only that the worker has started, and the outcome arrives in
// OnGenerated.
bool TCustomQXReportGenerator::Execute(TCustomQXData* QXData, bool UseThread) {
  // Test and set are one atomic step, so two callers cannot both start a run. The loser gets false
  // and no OnGenerated call.
  if (FGenerating.exchange(true)) return false;
  try {
    // The run gets its own copy, taken before a worker exists, so editing FTexts during a
    // generation does not touch the texts copied for it.
    FRunTexts->Assign(FTexts.get());
  } catch (...) {
    FGenerating.store(false);
    throw;
  }
  // Counted before the worker starts; otherwise a fast worker could finish and lower the counter
  // first.
  ++gRunningGenerations;
  if (!UseThread) {
    const bool res = DoExecute(QXData);
    DoOnGenerated(res);
    return res;
  }
  auto* thread = new TQXReportGeneratorThread(this, QXData);
  thread->SetFreeOnTerminate(true);
  thread->OnTerminate = [this](TObject*) { DoThreadTerminate(); };
  try {
    thread->Start();
  } catch (...) {
    delete thread;  // never started, so it cannot free itself
    // OnTerminate will not fire for a thread that did not start, so the two marks DoOnGenerated
    // would clear are undone by hand.
    --gRunningGenerations;
    FGenerating.store(false);
    throw;
  }
  return true;
}

void TCustomQXReportGenerator::Wait() {
  // Waiting inside CheckSynchronize wakes at once for each synchronised call, so a worker
  // that reports often is never held up; the worker's end arrives the same way.
  while (Generating()) {
    // Synchronised calls have to be served here, or a worker blocked in one would never end and
    // neither would this loop. Off the main thread, the sleep keeps the loop from spinning when
    // nothing was served.
    if (!CheckSynchronize(300) && !IsMainThread()) Sleep(10);
  }
}

// Common end of both modes. The busy flag falls after the handler returns, so an Execute call made
// inside OnGenerated is refused with false. The destructor of the local struct also covers a
// handler that raises.
void TCustomQXReportGenerator::DoOnGenerated(bool Res) {
  // Cleared whatever the handler does, so that later Execute calls and the destructor work.
  struct ClearGenerating {
    std::atomic<bool>& Flag;
    ~ClearGenerating() {
      Flag.store(false);
      --gRunningGenerations;
    }
  } clear{FGenerating};
  if (OnGenerated) OnGenerated(this, Res);
}

void TCustomQXReportGenerator::DoThreadTerminate() { DoOnGenerated(FResult); }

int QXReportRunningGenerations() noexcept { return gRunningGenerations.load(); }

void QXInit_fmxQXReportGenerator() {}

// Blocks until no generation is left. The main thread keeps serving synchronised calls so that
// workers waiting on it can finish; another thread just sleeps between checks.
void QXFinal_fmxQXReportGenerator() {
  while (gRunningGenerations.load() > 0) {
    if (!IsMainThread() || !CheckSynchronize(300)) Sleep(1);
  }
}

// --- the frame of one generation -------------------------------------------------------

bool TCustomQXReportGenerator::DoExecute(TCustomQXData* QXData) {
  bool result = false;
  try {
    // Thrown inside the outer try, so a missing document takes the same path as other failures:
    // OnError with qxrgeInternalError, then false. Nothing has been locked or changed yet.
    if (!QXData) throw EArgumentException(u"There is no document to generate");
    TCustomQuillon* editor = QXData->GetParentControl();
    TQXRootProperties& root = QXData->GetRootProperties();
    const TQXFOptions keptOptions = root.QXFOptions;
    // Undo is handled only when the document has an editor and is a TQXEditQXData; for others the
    // editor's undo list is left alone.
    const bool keepsUndo = editor && dynamic_cast<TQXEditQXData*>(QXData) != nullptr;
    int keptUndoLimit = 0;
    // Paired with the unlock in restore. Code added between this line and the inner try must not
    // throw, or the markers would stay locked.
    QXData->LockRecalcMarkers();
    std::unique_ptr<TQXReportGenerationSession> session;
    std::unique_ptr<TQXExpressionCalculator> calculator;
    bool optionsCleared = false, undoChanged = false;

    // Puts the document back as it was found; runs on every path out of the frame.
    auto restore = [&]() noexcept {
      // FCalculator is cleared before its object is destroyed, so it does not dangle. The lambda
      // is noexcept, so an exception leaving it would end the program; that is why the editor and
      // marker calls each have their own try, and a failure in the first does not skip the second.
      FConditionals.reset();
      session.reset();
      FCalculator = nullptr;
      calculator.reset();
      if (optionsCleared) root.QXFOptions = keptOptions;
      if (undoChanged) {
        try {
          editor->SetUndoLimit(keptUndoLimit);
        } catch (...) {
        }
      }
      try {
        QXData->UnlockRecalcMarkers();
      } catch (...) {
      }
    };

    try {
      session = std::make_unique<TQXReportGenerationSession>(this, QXData);
      FConditionals = std::make_unique<TQXConditionalBlocks>();
      // The generator can be run many times, so state left from the previous run is reset here.
      FQueryNesting = 0;
      FOwnSteps = OwnStepsOnly();
      FQueryNestingExceeded = false;
      // The calculator reaches the generator's variables and functions through these callbacks.
      // They capture this, and the calculator lives only as long as the frame, so the generator
      // outlives it.
      calculator = std::make_unique<TQXExpressionCalculator>(
          session.get(), this,
          [this](const String& S, TObject* Session, Variant& V, int& Error) {
            return GetIdentifierValue(S, Session, V, Error);
          },
          [this](const String& Name, int& ArgCount) { return FunctionInfoForExpr(Name, ArgCount); },
          [this](const String& Name, const TQXFunctionArguments& Args, Variant& Res, TObject* Session,
                 int& Error) { return CalculateFunctionForExpr(Name, Args, Res, Session, Error); });
      FCalculator = calculator.get();
      // Clears just the bits of the mask and keeps the rest: 0x3B01 becomes 0x0101. The saved
      // value is written back whole, so option changes made during the run are lost.
      root.QXFOptions = keptOptions & ~kClearedQXFOptions;
      optionsCleared = true;
      if (keepsUndo) {
        keptUndoLimit = editor->GetUndoLimit();
        // Set before the call, so that the old limit is put back even if SetUndoLimit throws
        // halfway.
        undoChanged = true;
        editor->SetUndoLimit(-1);
        // The undo history is gone for good: restore brings back the limit, not the entries.
        editor->ClearUndo();
      }
      result = RunGeneration(QXData, editor, session.get());
    } catch (...) {
      // Restoring before the rethrow means that an OnError handler called from the outer catch
      // blocks already sees the document with its options and undo limit back in place.
      restore();
      throw;
    }
    restore();
  } catch (Exception& e) {
    result = false;
    // Only this branch has an object to pass on. The exception lives until the catch block ends,
    // so a handler must not keep the pointer.
    ReportException(e.Message(), &e);
  } catch (const std::exception& e) {
    result = false;
    ReportException(Utf8ToString(e.what()), nullptr);
  } catch (...) {
    result = false;
    ReportException(u"Unknown exception", nullptr);
  }
  return result;
}

bool TCustomQXReportGenerator::RunGeneration(TCustomQXData* QXData, TCustomQuillon* Editor,
                                             TQXReportGenerationSession* Session) {
  // A main document with a root data query is handled entirely by ProcessMainDataQuery; the script
  // calls and the item walk below are then not made from here.
  if ((QXData->GetFlags() & qxdfMainDocument) != 0 && Editor && HasRootDataQuery(Editor))
    return ProcessMainDataQuery(QXData, Session);
  // The script call with true comes before the walk and the one with false after it. The first
  // step to return false ends the run, so a stopped walk also skips the closing script.
  if (!ExecuteDocumentScript(Editor, true, Session)) return false;
  if (!WalkItems(QXData, 0, Session)) return false;
  return ExecuteDocumentScript(Editor, false, Session);
}

void TCustomQXReportGenerator::ReportException(const String& Message, TObject* RelatedObject) {
  try {
    (void)ShowError(qxrgeInternalError, RelatedObject, Message);  // the run fails anyway
  } catch (...) {
    // A handler that raises while an exception is reported cannot change the outcome.
  }
}

// --- events ----------------------------------------------------------------------------

bool TCustomQXReportGenerator::ShouldSyncronizeEvent(TQXReportGeneratorEventId Id) const {
  // Both conditions are needed. An event outside the set runs its handler on the worker thread,
  // and without a worker there is nothing to hand over.
  return FSynchronizedEvents.Contains(Id) && FThread.load() != nullptr;
}

// A handed-over event's arguments travel with the call and its answer comes back with it, so
// that the main thread reads one line of the worker's and writes the answer into it.
// Proceed is written back only when the handler cleared it, so that the line changes once.
void TCustomQXReportGenerator::CallEvent(TQXReportGeneratorProgressData& Data) {
  bool proceed = true;
  // The handler is tested again because it may have been removed between the worker's check and
  // this call on the main thread.
  if (OnDataQueryProgress) OnDataQueryProgress(this, Data.Rule, Data.Cell, Data.Step, Data.Level, Data.Percent, proceed);
  if (!proceed) Data.Proceed = false;
}

void TCustomQXReportGenerator::CallEvent(TQXReportGeneratorErrorData& Data) {
  bool proceed = true;
  if (OnError) OnError(this, Data.ErrorCode, *Data.RelatedText, Data.RelatedObject, proceed);
  if (!proceed) Data.Proceed = false;
}

bool TCustomQXReportGenerator::ShowError(TQXReportGeneratorError ErrorCode, TObject* RelatedObject,
                                         const String& RelatedText) {
  // No handler means carry on: an error stops the run only if someone answers it by clearing
  // Proceed.
  if (!OnError) return true;
  // Codes can come from plug-ins as plain integers; a handler may index a table with it.
  if (!IsValidGeneratorError(ErrorCode)) ErrorCode = qxrgeInternalError;
  bool proceed = true;
  if (ShouldSyncronizeEvent(qxrgeOnError)) {
    TQXReportGeneratorErrorData d;
    d.Generator = this;
    d.RelatedObject = RelatedObject;
    // A pointer to the caller's string is enough, since the worker waits in Synchronize until the
    // handler has returned.
    d.RelatedText = &RelatedText;
    d.ErrorCode = ErrorCode;
    Synchronize(d, [](TQXReportGeneratorErrorData& D) { D.Generator->CallEvent(D); });
    proceed = d.Proceed;
  } else {
    OnError(this, ErrorCode, RelatedText, RelatedObject, proceed);
  }
  return proceed;
}

bool TCustomQXReportGenerator::ShowDataQueryProgress(TQXRowGenerationCustomRule* Rule, TQXReportTableCellData* Cell,
                                                     TQXReportProgressStep Step, int Level, int Percent) {
  // Without a handler the run continues, and no call is handed to the main thread.
  if (!OnDataQueryProgress) return true;
  bool proceed = true;
  if (ShouldSyncronizeEvent(qxrgeOnDataQueryProgress)) {
    TQXReportGeneratorProgressData d;
    d.Generator = this;
    d.Rule = Rule;
    d.Cell = Cell;
    d.Step = Step;
    d.Level = Level;
    d.Percent = Percent;
    Synchronize(d, [](TQXReportGeneratorProgressData& D) { D.Generator->CallEvent(D); });
    proceed = d.Proceed;
  } else {
    OnDataQueryProgress(this, Rule, Cell, Step, Level, Percent, proceed);
  }
  return proceed;
}

// Limits how often progress is reported. LastPercent and Countdown belong to the caller and must
// be kept from one record to the next. False comes back only when the handler asked to stop.
bool TCustomQXReportGenerator::StepIt(TQXRowGenerationCustomRule* Rule, TQXReportTableCellData* Cell, int Level,
                                      int& LastPercent, int& Countdown, std::int64_t RecNo,
                                      std::int64_t RecordCount, bool CountKnown) {
  // The "unknown" count is never taken as a real one, whatever the caller says.
  if (CountKnown && RecordCount != QXReportUnknownRecordCount) {
    // An empty result or a negative record number gives no usable percentage, so the record passes
    // silently. This also keeps zero out of the divisions below.
    if (RecordCount <= 0 || RecNo < 0) return true;
    // In 64 bits unless RecNo * 100 could overflow them (a wide division costs a call).
    const std::int64_t p = RecNo <= std::numeric_limits<std::int64_t>::max() / 100
                               ? RecNo * 100 / RecordCount
                               : static_cast<std::int64_t>(static_cast<__int128>(RecNo) * 100 / RecordCount);
    // Reports only when the whole percentage rises. With 200 records, record 3 gives 300 / 200 = 1
    // and is reported after 0; record 4 gives 2; record 5 gives 2 again and stays silent.
    if (p <= LastPercent) return true;
    // The percentage can pass 100 when the count is too low. Record 30,000,000 of a claimed 1
    // gives 3,000,000,000, which is cut to INT_MAX before the narrowing.
    LastPercent = static_cast<int>(std::min<std::int64_t>(p, INT_MAX));
    return ShowDataQueryProgress(Rule, Cell, qxrpsApplying, Level, LastPercent);
  }
  // With no known count, one call reports and the next 1000 only count down. Starting from 0,
  // calls 1 and 1002 report, with -1 in place of a percentage.
  if (Countdown > 0) {
    --Countdown;
    return true;
  }
  Countdown = 1000;
  return ShowDataQueryProgress(Rule, Cell, qxrpsApplying, Level, -1);
}

// --- inline error texts ----------------------------------------------------------------

String TCustomQXReportGenerator::GetErrorText(const String& Template, const String& FieldText) const {
  // The braces set the message apart from the report's own text: the unknown-field template with
  // Price gives {Unknown field "Price"}.
  return QXFormatW(u"{" + Template + u"}", {FieldText});
}

// Writes either into the document, in the error colour, or into the plain string S when there is
// no document. S is left alone in the first case and ItemNo in the second.
void TCustomQXReportGenerator::InsertErrorMsg(TCustomQXData* QXData, int& ItemNo, int& Offset,
                                              const String& ErrorText, String& S) {
  if (QXData) {
    QXInsertSingleLineText(*QXData, ItemNo, Offset, ErrorText, FErrorColor, 0);
    return;
  }
  Insert(ErrorText, S, Offset);
  // Moves past the inserted text so that the caller continues behind it: a message of 10
  // characters at offset 5 leaves 15.
  Offset += static_cast<int>(ErrorText.size());
}

}  // namespace qx
