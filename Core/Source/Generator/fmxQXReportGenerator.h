// The generator component. TCustomQXReportGenerator fills a template document in place:
// one Execute is one generation, run in the caller's thread or in a worker thread. It
// prepares and restores the editor, creates the generation session and the expression
// calculator, walks the document, routes data-query texts to query processors, reports
// every problem through OnError and progress through OnDataQueryProgress (both marshalled
// to the main thread when named in SynchronizedEvents), and fires OnGenerated once per
// accepted Execute. TQXReportGenerator adds the data provider.
//
// The implementation is split by concern: .Frame.cpp (component, texts, worker, events,
// progress, inline errors), .Routing.cpp (query processors), .Walk.cpp (the document walk),
// .Fields.cpp (the field scanner, field names and kinds), .FieldValues.cpp (conversion and
// insertion of values), .Commands.cpp (commands and scripts), .Expressions.cpp (expression
// callbacks, query(), value strings), .Tables.cpp (report tables), .RootQuery.cpp (the root
// data query and the document scripts), .Links.cpp (links to the cross-tab and spelling
// units); .Private.h holds what they share.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportEvaluator.h"
#include "Generator/fmxQXReportErrors.h"
#include "Generator/fmxQXReportGenerationSession.h"
#include "Graphics/Colors.h"
#include "Rtl/Classes.h"
#include "Rtl/Set.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

class TCustomQuillon;
class TCustomQXData;
class TQXExpressionCalculator;
class TQXReportTableCellData;
class TQXRowGenerationCustomRule;
class TQXRowGenerationRule;
class TQXTableCellData;
class TPropertyTable;
class TStringList;
class TStrings;
class TCustomQXReportGenerator;
class TQXReportGeneratorThread;
struct TQXConditionalBlocks;

enum TQXReportGeneratorTextItem : int {
  qxrgtiUnknownVariable = 0,
  qxrgtiInvalidVariableValue,
  qxrgtiUnknownTableGenerationRule,
  qxrgtiUnknownField,
  qxrgtiInvalidFieldValue,
  qxrgtiUnsupportedFieldType,
  qxrgtiTypeOrFormatError,
  qxrgtiErrorInExpression,
  qxrgtiQXF,
  qxrgtiTrue,
  qxrgtiFalse,
  qxrgtiInvalidFunctionResult,
};
inline constexpr int QXReportGeneratorTextItemCount = 12;

/// Style number of report table items.
inline constexpr int QXReportTableStyleNo = -61;

/// The prefix of detail queries over a field of a master query ("field:Orders:Lines").
inline constexpr const char16_t* QXReportDetailQueryPrefix = u"field";

/// The generator's own texts: templates of inline error texts, the type word of the
/// native format, the words for Boolean values and the text of an aggregate without value.
class TQXReportGeneratorTexts : public TPersistent {
 public:
  /// Every text starts as its default.
  TQXReportGeneratorTexts();
  /// Copies all 12 texts from another texts object; any other source goes to the inherited Assign.
  void Assign(const TPersistent* Source) override;
  /// The text of Index; "" for an index out of range.
  const String& GetText(int Index) const;
  /// Sets the text of Index; an index out of range is ignored.
  void SetText(int Index, const String& Value);
  /// The default of Item; "" for an item out of range.
  static String GetInitialText(int Item);
  /// True when the text of Index differs from its default (it is then stored).
  bool StoreText(int Index) const;

  /// The 12 texts as published properties, each written only when it is not its default.
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  std::array<String, QXReportGeneratorTextItemCount> FTexts;
};

/// The commands of fields that start with "$", and of script lines.
enum TQXReportCommand : int {
  qxrcUnknown = 0,
  qxrcIfDef,
  qxrcIfNDef,
  qxrcIf,
  qxrcElse,
  qxrcEndIf,
  qxrcListReset,
  qxrcSet,
};

enum TQXReportGeneratorEventId : int { qxrgeOnDataQueryProgress = 0, qxrgeOnError = 1 };
using TQXReportGeneratorEventIds = TSet<TQXReportGeneratorEventId>;

enum TQXReportProgressStep : int { qxrpsExecutingQuery = 0, qxrpsApplying, qxrpsFinished };

// The arguments and the answer of an event handed over to the main thread: small and
// trivially copyable, so that they travel with the call.
struct TQXReportGeneratorProgressData {
  TCustomQXReportGenerator* Generator = nullptr;
  TQXRowGenerationCustomRule* Rule = nullptr;
  TQXReportTableCellData* Cell = nullptr;
  TQXReportProgressStep Step = qxrpsExecutingQuery;
  int Level = 0;
  int Percent = 0;
  bool Proceed = true;
};
struct TQXReportGeneratorErrorData {
  TCustomQXReportGenerator* Generator = nullptr;
  TObject* RelatedObject = nullptr;
  const String* RelatedText = nullptr;  // stays in the worker's frame
  TQXReportGeneratorError ErrorCode = qxrgeInternalError;
  bool Proceed = true;
};

// Events (the sender first; references are the var parameters).
using TQXCreateQueryProcessorEvent = std::function<void(
    TCustomQXReportGenerator* Sender, const String& DataQuery,
    std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor)>;
using TQXProcessRecordEvent = std::function<void(
    TCustomQXReportGenerator* Sender, const String& DataQuery, TQXRowGenerationCustomRule* Rule,
    TQXReportTableCellData* Cell, TQXReportGenerationSession* Session, int RecNo,
    TQXReportQueryProcessor* QueryProcessor)>;
using TQXRuleFinishedEvent = std::function<void(
    TCustomQXReportGenerator* Sender, const String& DataQuery, TQXRowGenerationCustomRule* Rule,
    TQXReportGenerationSession* Session, int FirstRow, int RowCount, TQXReportQueryProcessor* QueryProcessor)>;
using TQXDataQueryProgressEvent = std::function<void(
    TCustomQXReportGenerator* Sender, TQXRowGenerationCustomRule* Rule, TQXReportTableCellData* Cell,
    TQXReportProgressStep Step, int Level, int Percent, bool& Proceed)>;
using TQXReportGeneratorErrorEvent = std::function<void(
    TCustomQXReportGenerator* Sender, TQXReportGeneratorError ErrorCode, const String& RelatedText,
    TObject* RelatedObject, bool& Proceed)>;
using TQXReportGeneratorGetFieldEvent = std::function<void(
    TCustomQXReportGenerator* Sender, const String& QueryProcessorName, const String& FieldName,
    TQXReportGenerationSession* Session)>;
using TQXReportGeneratedEvent = std::function<void(TObject* Sender, bool Res)>;

class TCustomQXReportGenerator : public TComponent, public IQXReportTruthValue {
 public:
  explicit TCustomQXReportGenerator(TComponent* AOwner = nullptr);
  /// Waits for a running worker generation first (see Wait). A descendant that overrides
  /// a step of the generation must call Wait in its own destructor, since the worker may
  /// still call the override.
  ~TCustomQXReportGenerator() override;

  // --- properties ----------------------------------------------------------------
  TQXReportGeneratorTexts* GetTexts() const { return FTexts.get(); }
  /// Copies the texts of Value.
  void SetTexts(const TQXReportGeneratorTexts* Value);
  /// The texts a generation reads: while one runs, the copy of Texts taken when it started
  /// (so that changing or localising Texts meanwhile cannot race with a worker, and takes
  /// effect from the next generation on); Texts itself otherwise.
  const TQXReportGeneratorTexts& GenerationTexts() const { return Generating() ? *FRunTexts : *FTexts; }
  /// The English name of the generator's language; empty when LanguageIndex names none.
  String GetLanguage() const;
  /// Switches to the registered language named Value (exact name); an unknown name
  /// raises Exception("Invalid language: " + Value) and keeps the language.
  void SetLanguage(const String& Value);
  /// The generator's variables: name=value lines, optionally with an object per line,
  /// which this list owns and frees.
  TStringList* GetVariables() const { return FVariables.get(); }
  /// Replaces the lines with copies of Value's lines. Objects of Value's lines are taken
  /// over only when Value does not own them itself (otherwise two lists would free them);
  /// lines whose object stays with an owning source get no object. Setting the list to
  /// itself does nothing.
  void SetVariables(TStringList* Value);
  TAlphaColor GetErrorColor() const { return FErrorColor; }
  void SetErrorColor(TAlphaColor Value) { FErrorColor = Value; }
  TQXReportGeneratorEventIds GetSynchronizedEvents() const { return FSynchronizedEvents; }
  void SetSynchronizedEvents(TQXReportGeneratorEventIds Value) { FSynchronizedEvents = Value; }
  /// The provider used for query texts without prefix; not owned, cleared when it is freed.
  TQXReportDataProvider* GetDataProvider() const { return FDataProvider; }
  void SetDataProvider(TQXReportDataProvider* Value);
  /// A generation is running.
  bool Generating() const { return FGenerating.load(); }
  /// The calculator of the running generation; null outside a generation.
  TQXExpressionCalculator* Calculator() const { return FCalculator; }

  /// Texts, Variables, ErrorColor, SynchronizedEvents and Language (written when not
  /// empty) as published properties.
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

  /// The generator's language as an index into the language registry (see
  /// fmxQXReportLocalize); starts as the default language. An index that names no
  /// registered language (-1 included) means none: its messages are empty.
  int LanguageIndex = -1;

  // --- events ------------------------------------------------------------------------
  TQXCreateQueryProcessorEvent OnCreateQueryProcessor;
  TQXReportGeneratorGetFieldEvent OnGetField;
  TQXProcessRecordEvent OnProcessRecord;
  TQXRuleFinishedEvent OnRuleFinished;
  TQXDataQueryProgressEvent OnDataQueryProgress;
  TQXReportGeneratorErrorEvent OnError;
  TQXReportGeneratedEvent OnGenerated;

  // --- generation --------------------------------------------------------------------
  /// Fills the editor's document data; the same as the next overload on it.
  bool Execute(TCustomQuillon* Editor, bool UseThread);
  /// Fills QXData in place. Returns False at once while a generation runs (no OnGenerated).
  /// Without UseThread the generation runs now, OnGenerated follows, and the result is the
  /// generation's. With UseThread a worker runs it, the result is True, and OnGenerated
  /// fires in the main thread when the worker has ended. QXData must stay alive and
  /// untouched until then.
  bool Execute(TCustomQXData* QXData, bool UseThread);
  /// Returns when no generation is running, processing synchronised calls as they
  /// arrive meanwhile. Main thread only; never from a handler of a synchronised event.
  void Wait();

  // --- services of the generation, used by the walks ----------------------------------
  /// Reports an error to OnError (in the main thread when synchronised) and returns its
  /// Proceed; True without a handler.
  [[nodiscard]] bool ShowError(TQXReportGeneratorError ErrorCode, TObject* RelatedObject, const String& RelatedText);
  /// Reports progress to OnDataQueryProgress and returns its Proceed; True without a handler.
  [[nodiscard]] bool ShowDataQueryProgress(TQXRowGenerationCustomRule* Rule, TQXReportTableCellData* Cell,
                             TQXReportProgressStep Step, int Level, int Percent);
  /// The progress report after the record with zero-based index RecNo. With a known count
  /// the percentage RecNo * 100 / RecordCount is reported when it exceeds LastPercent;
  /// with an unknown count -1 is reported whenever Countdown is 0, which then restarts at
  /// 1000; a RecordCount of QXReportUnknownRecordCount always counts as unknown. Returns
  /// the report's Proceed (True when none was made).
  [[nodiscard]] bool StepIt(TQXRowGenerationCustomRule* Rule, TQXReportTableCellData* Cell, int Level, int& LastPercent,
              int& Countdown, std::int64_t RecNo, std::int64_t RecordCount, bool CountKnown);
  /// "{" + Template + "}" with FieldText in place of the template's %s; a template that
  /// does not format is used as it is.
  String GetErrorText(const String& Template, const String& FieldText) const;
  /// Puts ErrorText at the field's place: into QXData at ItemNo/Offset in ErrorColor
  /// (both advanced), or, with QXData null, into S at 1-based Offset (advanced).
  void InsertErrorMsg(TCustomQXData* QXData, int& ItemNo, int& Offset, const String& ErrorText, String& S);

  /// Executes QP, its record count's progress reported as the step "executing query" of Rule
  /// or Cell at Level (a stop answer stops the count). On failure reports
  /// qxrgeQueryExecution with RelatedObject and Query, followed by the database's own message
  /// when the processor gives one; False then, with Proceed the report's answer (False
  /// without a report when a progress answer asked to stop).
  bool ExecuteQueryProcessor(TQXReportQueryProcessor& QP, TQXRowGenerationCustomRule* Rule,
                             TQXReportTableCellData* Cell, int Level, TObject* RelatedObject, const String& Query,
                             bool& Proceed);
  /// Turns a data-query text into a processor, owned by the caller (null when none could
  /// be made; the caller reports that). Routes through OnCreateQueryProcessor, the prefix
  /// "field:", the prefixes of the plug-in manager and the data provider. Params, when it
  /// holds parameters (from ProcessDataQuery of the same text), goes to the data provider
  /// in place of DataQuery; every other route takes DataQuery. The result is the continue
  /// flag of the generation.
  [[nodiscard]] bool CreateQueryProcessor(const String& DataQuery, TQXReportGenerationSession* Session,
                            std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor,
                            const TQXReportQueryParameters* Params = nullptr);
  /// Splits a leading prefix ("letters, '_' or '-' then ':'") off Text; Prefix is "" when
  /// there is none (a leading ':' alone is dropped).
  static void SplitQueryPrefix(String& Text, String& Prefix);

  /// Resolves a data-field name "[query:]field" against the session: ":f" the root query
  /// (the bottom level when it belongs to no table or cell), otherwise the level named
  /// by the query part (see TQXReportGenerationSession::GetQueryProcessor). Unless Silent,
  /// a missing query is reported as qxrgeFieldUnknownRule with Name and a missing field
  /// as qxrgeFieldUnknown with the field name. The result is the report's Proceed (True
  /// when found); False when Silent and not found. QueryProcessor is not owned.
  bool ParseFieldName(const String& Name, TQXReportGenerationSession* Session,
                      TQXReportQueryProcessor*& QueryProcessor, TQXReportFieldHandle& Field,
                      String& QueryName, String& FieldName, bool Silent);

  // --- fields --------------------------------------------------------------------------
  // A field is the text between braces in a text item or a string; its first character
  // (the second after an apostrophe) gives its kind. Every routine returns the continue
  // flag: False when an error report asked to stop.

  /// Replaces every field of a data-query text by its text value, as ProcessString does,
  /// except that a data-field value standing inside a quoted literal of the text goes
  /// through the data provider's QuoteLiteralValue first (so O'Neil stays one literal).
  /// Texts with a routing prefix are not the provider's and get plain ProcessString.
  /// With Params, for a provider that SupportsQueryParameters (and no OnCreateQueryProcessor
  /// handler), data-field values that mean the same bound as spliced (right after a
  /// comparison: a whole string literal of the provider's quote, or a plain integer) are also
  /// taken out into Params, whose Statement holds placeholders in their place; DataQuery
  /// still receives the text with every value spliced in. Params is emptied first.
  [[nodiscard]] bool ProcessDataQuery(String& DataQuery, TQXReportGenerationSession* Session,
                        TQXReportQueryParameters* Params = nullptr);
  /// Processes one field (FieldText, without braces) at (ItemNo, Offset) of a text item of
  /// QXData; both end after what was inserted. ItemDeleted is set when a command removed
  /// the current item.
  [[nodiscard]] bool InsertField(TCustomQXData* QXData, int& ItemNo, int& Offset, const String& FieldText,
                   TQXReportGenerationSession* Session, bool& ItemDeleted);
  /// Processes one field at the 1-based Position of S; Position ends after the inserted text.
  [[nodiscard]] bool InsertFieldInString(String& S, int& Position, const String& FieldText, TQXReportGenerationSession* Session);
  /// The common dispatcher of the two above; a null QXData means the string target S.
  [[nodiscard]] bool DoInsertField(TCustomQXData* QXData, int& ItemNo, int& Offset, const String& FieldText,
                     TQXReportGenerationSession* Session, String& S, bool& ItemDeleted);
  /// Splits the type word and the quoted format off the rest of a field text. The format
  /// comes back without its outer double quotes; "" when none was written. False (Format
  /// empty) when the format is not one quoted text.
  static bool DoExtractTypeAndFormat(String& Rest, String& TypeWord, String& Format);
  /// Fires OnGetField, then reads the field's current value (null when empty).
  Variant GetAsVariantFromQueryProcessor(TQXReportQueryProcessor* QueryProcessor, TQXReportFieldHandle Field,
                                         TQXReportGenerationSession* Session, const String& QueryName,
                                         const String& FieldName);
  /// Reconciles the kind of a value with the kind a type word asks for (see the field
  /// notes in docs/fields.md). False when the request is refused: RequestedType then
  /// becomes SourceType.
  bool AdjustFieldTypes(TQXReportFieldType& SourceType, TQXReportFieldType& RequestedType, bool IsEmpty = false);
  /// Whether a field can be read as text: a blob only when it holds no picture, the picture
  /// kinds never.
  bool CanBeConvertedToText(TQXReportQueryProcessor* QueryProcessor, TQXReportFieldHandle Field);
  /// A command field ({$...}) at the target of DoInsertField (QXData null: the string S,
  /// whole, with Offset at the field's place). The field's text is already gone from the
  /// target. In a string the command is put back and reported as out of context.
  /// Conditional blocks delete their unused parts; when the item at ItemNo was removed,
  /// ItemDeleted is set and ItemNo is the item that followed, which the walk visits next.
  /// A failed command is put back as plain text.
  [[nodiscard]] virtual bool InsertCommand(TCustomQXData* QXData, int& ItemNo, int& Offset, const String& FieldText,
                             TQXReportGenerationSession* Session, String& S, bool& ItemDeleted);
  /// S with every "{" doubled, so that ProcessString gives S back.
  static String EscapeDataQuery(const String& S);
  /// S with every "}" and every double quote doubled, for a text placed as a string literal
  /// inside an expression field; "{" stays single.
  static String EscapeDataQueryForQueryFunction(const String& S);

  // --- expression services (the calculator's callbacks) ------------------------------
  /// The truth value of Val: empty and null are False, integers and Booleans value <> 0,
  /// floats |value| >= 1e-8, texts by EvaluateString; False (no truth value) for dates.
  bool EvaluateVariant(const Variant& Val, bool& Res) override;
  /// The truth value of a text: lower-cased (not trimmed) and compared with t y true yes on
  /// 1 and f n false no off 0, then with the Texts' TrueText and FalseText in any case.
  /// False when it matches none of them.
  bool EvaluateString(const String& S, bool& Res);
  /// Value of an identifier in an expression: "%name" a variable (as text), "#name" a
  /// field of the current cross-tab column ("#" alone its own level field), otherwise a
  /// data field "[query:]field" of the session (OnGetField fires). False with Error a
  /// TQXReportGeneratorError when it is unknown; nothing is reported here.
  bool GetIdentifierValue(const String& S, TObject* Session, Variant& V, int& Error);
  /// The argument count of a function the generator computes: spellnumber and query 3,
  /// spellcurrency 4, recno, defined and every aggregate 1, plug-in functions their own.
  bool FunctionInfoForExpr(const String& Name, int& ArgCount);
  /// Computes defined, recno, spellnumber, spellcurrency, query, plug-in functions and
  /// aggregates over the session's cross-tab values. False with Error a
  /// TQXReportGeneratorError on failure; nothing is reported here.
  bool CalculateFunctionForExpr(const String& FunName, const TQXFunctionArguments& Args, Variant& Res,
                                TObject* Session, int& Error);
  /// The query() function: runs DataQuery (fields replaced first) and joins Template, with
  /// its fields filled from each record, by Separator. False with Error on failure (the
  /// processor is freed on every path).
  [[nodiscard]] bool CalcQuery(TQXReportGenerationSession* Session, const String& DataQuery, const String& Template,
                 const String& Separator, String& Res, TQXReportGeneratorError& Error);
  /// The value of a visualizer's or colour changer's value string: "#name", "%name",
  /// "=expression", "aggregate(field)" or a data field, then an optional type word
  /// (integer, float, boolean or a field object) and format. V is a number or Boolean when
  /// Ok; every failure is reported and clears Ok. The result is the continue flag.
  [[nodiscard]] bool CalculateValueString(const String& S, TQXReportGenerationSession* Session, Variant& V, bool& Ok);
  /// A value-string reference name(field): an aggregate over the session's cross-tab values.
  /// Ok tells whether Res holds a value; problems are reported. The result is the continue flag.
  [[nodiscard]] bool DoCalculateFunction(const String& S, TQXReportGenerationSession* Session, bool& Ok, Variant& Res);

  // --- commands and scripts --------------------------------------------------------
  /// Parses a command text S (without its "$"): Cmd, and Param as the truth of a condition
  /// (1 or 0) or the level of a list reset; {$set} is carried out here. Ok False when the
  /// command is malformed or failed (reported). The result is the continue flag.
  bool ParseCommand(const String& S, TQXReportGenerationSession* Session, TQXReportCommand& Cmd, int& Param,
                    bool& Ok);
  /// The assignment "%name to|= expression" of {$set} and script lines. An existing variable
  /// (tables' variables first, then the generator's) takes the value's text; with "=" an
  /// unknown one is added to Variables. Ok tells success; CommandText is the related text of
  /// syntax errors. The result is the continue flag.
  [[nodiscard]] bool ProcessSetVar(const String& CommandText, const String& Params, TQXReportGenerationSession* Session,
                     bool& Ok);
  /// Runs a script (null: nothing to run): set lines, if/else/endif blocks; empty lines and
  /// lines starting with "//" or with any other word are skipped. Script is never changed.
  /// A failing line ends the script with Ok False; the result is then the continue flag of
  /// its report, otherwise True.
  [[nodiscard]] bool ExecuteScript(const TStrings* Script, TQXReportGenerationSession* Session, bool& Ok);

  // --- root data query ---------------------------------------------------------------
  /// Finds and deletes the {$header} and {$footer} marker paragraphs of the editor's main
  /// document; First and Last are the item range of the body between them.
  void GetRepeatedPart(TCustomQuillon* Editor, int& First, int& Last);

  /// The callback of the item enumeration: fills one item of a document walk. Session is
  /// the generation session; the flags are the enumeration's. Returns nothing; Continue
  /// False ends the walk.
  void EnumItems(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session,
                 bool& EnterSubDocs, bool& Continue, bool& ItemRemoved);
  /// Walks QXData from item FirstItem with EnumItems; False when a step asked to stop.
  [[nodiscard]] bool WalkItems(TCustomQXData* QXData, int FirstItem, TQXReportGenerationSession* Session);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Steps of a generation, overridable: the generator's own implementations fill fields,
  // run commands, generate report tables and repeat the root query's records; a subclass
  // may replace or extend any of them.
  /// Fields in the strings every item carries.
  [[nodiscard]] virtual bool ProcessItemStringProperties(TCustomQXData* QXData, int ItemNo, TQXReportGenerationSession* Session);
  /// Fields in the text of a text item; ItemNo may move when items are inserted.
  [[nodiscard]] virtual bool InsertFieldsInTextItem(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session);
  /// Fields in a string (cell strings, query texts).
  [[nodiscard]] virtual bool ProcessString(String& S, TQXReportGenerationSession* Session);
  /// True when this is one of the library's own generator classes, so that every step is
  /// the generator's own (a derived class may replace any).
  bool OwnStepsOnly() const;
  /// Work on a table cell when its first item is visited: the fields of the cell's own
  /// string attribute, then CalculateReportCellValues.
  [[nodiscard]] virtual bool CalculateCellVisualizerValues(TCustomQXData* QXData, TQXReportGenerationSession* Session);
  /// The values of a report cell for its visualizer and colour changer.
  [[nodiscard]] virtual bool CalculateReportCellValues(TQXTableCellData* Cell, TQXReportGenerationSession* Session);
  /// A report table item: its rules, cross-tab and cells. Return the continue flag.
  [[nodiscard]] virtual bool ProcessReportTable(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session,
                                  bool& EnterSubDocs, bool& ItemRemoved);
  /// True when the item at ItemNo is a report table.
  virtual bool IsReportTable(TCustomQXData* QXData, int ItemNo) const;
  /// True when the document has a root data query, which then drives the generation.
  virtual bool HasRootDataQuery(TCustomQuillon* Editor);
  /// The generation over the root data query.
  [[nodiscard]] virtual bool ProcessMainDataQuery(TCustomQXData* QXData, TQXReportGenerationSession* Session);
  /// The document script before (AtStart) or after the walk.
  [[nodiscard]] virtual bool ExecuteDocumentScript(TCustomQuillon* Editor, bool AtStart, TQXReportGenerationSession* Session);

  // Report tables (fmxQXReportGenerator.Tables.cpp).
  friend class TQXReportTableProcessor;
  /// Runs script Index (0 OnStart, 1 BeforeRecord, 2 AfterRecord, 3 OnEnd) of a top-level
  /// rule with ExecuteScript; no script goes on. Returns the continue flag.
  [[nodiscard]] virtual bool ExecuteRuleScript(TQXRowGenerationRule* Rule, int Index, TQXReportGenerationSession* Session);

 private:
  friend class TQXReportGeneratorThread;

  bool DoExecute(TCustomQXData* QXData);
  [[nodiscard]] bool RunGeneration(TCustomQXData* QXData, TCustomQuillon* Editor, TQXReportGenerationSession* Session);
  void DoOnGenerated(bool Res);
  void DoThreadTerminate();
  void CallEvent(TQXReportGeneratorProgressData& Data);
  void CallEvent(TQXReportGeneratorErrorData& Data);
  bool ShouldSyncronizeEvent(TQXReportGeneratorEventId Id) const;
  [[nodiscard]] bool CreateDetailQueryProcessor(const String& Text, TQXReportGenerationSession* Session,
                                  std::unique_ptr<TQXReportQueryProcessor>& QueryProcessor);
  void ReportException(const String& Message, TObject* RelatedObject);
  // CalculateCellVisualizerValues on the cell the walk found.
  [[nodiscard]] bool ProcessCellStrings(TQXTableCellData* Cell, TQXReportGenerationSession* Session, bool OwnSteps);

  std::unique_ptr<TStringList> FVariables;
  TQXReportDataProvider* FDataProvider = nullptr;  // not owned; free notification
  std::unique_ptr<TQXReportGeneratorTexts> FTexts;
  std::unique_ptr<TQXReportGeneratorTexts> FRunTexts;  // the running generation's copy of FTexts
  TAlphaColor FErrorColor = 0xFFFF0000;
  TQXExpressionCalculator* FCalculator = nullptr;  // owned by DoExecute during a run
  // The main thread reads FGenerating after each handed-over event while the worker runs:
  // on a line the worker does not write, so that the read costs no transfer on either side.
  alignas(64) std::atomic<bool> FGenerating{false};
  bool FResult = false;
  TQXReportGeneratorEventIds FSynchronizedEvents{qxrgeOnDataQueryProgress, qxrgeOnError};
  std::atomic<TQXReportGeneratorThread*> FThread{nullptr};
  // Set by a command that removed the item being walked; EnumItems then visits its index again.
  alignas(64) bool FCommandRemovedItem = false;
  // OwnStepsOnly, taken when a generation starts (the type is final by then); false before.
  bool FOwnSteps = false;
  // query() calls now running inside one another; bounded so that a template that calls
  // query() with itself ends with an error report instead of overflowing the stack.
  int FQueryNesting = 0;
  // Set when a query() call went past the bound: every enclosing call fails too (without
  // reporting again), so the failure is not retried once per record of each level.
  bool FQueryNestingExceeded = false;
  // The matched conditional commands of the document data being walked (.Commands.cpp).
  std::unique_ptr<TQXConditionalBlocks> FConditionals;
};

/// How deeply query() calls may run inside one another (through their templates, query
/// texts or expressions); a deeper call fails with qxrgeFuncCannotBeCalculated.
inline constexpr int QXReportMaxQueryNesting = 32;

/// Number of generations running now (in any generator).
int QXReportRunningGenerations() noexcept;

// Start-up and shut-down of the unit: shutting down waits until no generation runs, so that
// a worker never outlives what it uses (in the main thread, pending synchronised calls are
// processed meanwhile).
void QXInit_fmxQXReportGenerator();
void QXFinal_fmxQXReportGenerator();

/// The generator that applications place: publishes DataProvider and OnCreateQueryProcessor.
/// It may be destroyed while its worker generates: the destructor waits for the worker
/// first (in the main thread, pending synchronised calls are processed meanwhile), before
/// any part the worker calls into is gone. A class derived from it that overrides steps of
/// the generation or holds what the worker uses calls Wait() in its own destructor.
class TQXReportGenerator : public TCustomQXReportGenerator {
 public:
  using TCustomQXReportGenerator::TCustomQXReportGenerator;
  ~TQXReportGenerator() override;
};

}  // namespace qx
