// Private declarations shared by the sources of the generator unit; not for callers.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Generator/fmxQXReportCrossTab.h"
#include "Generator/fmxQXReportErrors.h"
#include "Graphics/Colors.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

class TCustomQXData;
class TCustomQXReportGenerator;
class TQXCrossTabColumn;
class TQXReportCustomFieldObject;
class TQXReportGenerationSession;
class TQXReportTableItemInfo;
class TStringList;

/// A new processor of the registered query-processor class ClassName over Text, owned by
/// the caller; null when the registry knows no query-processor class of that name.
std::unique_ptr<TQXReportQueryProcessor> CreateRegisteredQueryProcessor(const String& ClassName,
                                                                        const String& Text);

/// Whether Text starts with a routing prefix (what SplitQueryPrefix would take off: letters,
/// "_" and "-" up to a colon), without taking it apart.
bool QXQueryHasPrefix(StringView Text);

/// The Variables of a report table (not owned), or null; linked to the report table unit.
TStringList* QXReportTableVariables(TQXReportTableItemInfo* Table);

// --- conditional blocks (.Commands.cpp) ------------------------------------------------------

/// A conditional command field ({$if}, {$ifdef}, {$ifndef}, {$else}, {$endif}) of a document
/// data, as the scan from a block's opening command found it.
struct TQXConditionalToken {
  int Cmd = 0;            // TQXReportCommand
  String Text;            // the field's text between its braces
  bool HasParams = false;
  // An opening command: the indexes of its else and endif (-1: none) and the first fault
  // of its block (-1: none) with the related text of that report.
  int Else = -1, End = -1;
  int Error = -1;
  String ErrorText;
  // An else or endif: the index of the endif that ends its block; Pending when its opening
  // command kept a branch and left this command for the walk to remove.
  int BlockEnd = -1;
  bool Pending = false;
  // Set on a pending command when the opening command's item held nothing but the removed
  // commands and branch, so that the item goes when this command has been removed.
  const void* RemoveEmptyItem = nullptr;
};

/// The conditional commands of one document data from a block's opening command to the end
/// of the data, matched in one scan, and the walk's place in them. The walk meets the
/// commands in this order; each block is then resolved without scanning the text again
/// (only the parts it deletes are read), so nested blocks cost linear time.
struct TQXConditionalIndex {
  std::vector<TQXConditionalToken> Tokens;
  std::size_t Cursor = 0;
};

/// The indexes of the document data a generation walks, dropped when a generation ends.
struct TQXConditionalBlocks {
  std::unordered_map<const TCustomQXData*, TQXConditionalIndex> ByData;
};

// --- field syntax (.Fields.cpp) -------------------------------------------------------------

/// The brace syntax of fields, scanned once for every place that holds fields (text items,
/// item strings, data-query texts): "{{" and "}}" stand for a brace, a field runs from a
/// single "{" to the next single "}", and a "{" that ends the text or a field without its
/// closing brace is plain text. The scanner owns the text it scans; callers that change the
/// text behind a field (commands) hand the rest back with Reset.
class TQXFieldScanner {
 public:
  /// What ended a call of Next.
  enum TStop {
    fssField,  // a field: its text is in Field
    fssQuote,  // (with StopAtQuotes) an apostrophe or double quote, consumed: QuoteChar()
    fssEnd     // the end of the text
  };

  explicit TQXFieldScanner(String Text = String(), bool StopAtQuotes = false)
      : FText(std::move(Text)), FStopAtQuotes(StopAtQuotes) {}

  /// Scans on from the current place: plain text, escapes resolved, is appended to Text up
  /// to the next field, quote or the end; a field's text (its "}}" resolved) is put into
  /// Field. Linear in what it passes.
  TStop Next(String& Text, String& Field);
  /// The quote that the last fssQuote stopped at.
  Char QuoteChar() const { return FQuote; }
  /// The text not scanned yet.
  StringView Rest() const { return StringView(FText).substr(FPos); }
  bool AtEnd() const { return FPos >= FText.size(); }
  /// Passes Count characters of the rest unscanned (no more than it holds).
  void Skip(std::size_t Count) { FPos = std::min(FText.size(), FPos + Count); }
  /// Scanning goes on in Text, from its start.
  void Reset(String Text) {
    FText = std::move(Text);
    FPos = 0;
  }

 private:
  String FText;
  std::size_t FPos = 0;
  bool FStopAtQuotes;
  Char FQuote = 0;
};

struct TQXScannedText;

/// The scan of a text that the generator meets again and again (a rule's data query and the
/// text items of a template, once per record): it answers like a TQXFieldScanner over the
/// text, but from a parse kept per thread for that text, so that a text met before is neither
/// scanned nor copied again. The parse is found by the text itself and so never goes stale.
/// Reset and an unforeseen Skip go on with a plain scanner.
class TQXFieldSource {
 public:
  /// A scan of Text from its start; Text is left alone (Reset and the parse own their copies).
  TQXFieldSource(StringView Text, bool StopAtQuotes);
  /// The same; a text without a kept parse is taken over rather than copied (Text is then
  /// left valid but unspecified), one with a parse is left as it is.
  TQXFieldSource(String&& Text, bool StopAtQuotes);
  TQXFieldSource(const TQXFieldSource&) = delete;
  TQXFieldSource& operator=(const TQXFieldSource&) = delete;
  ~TQXFieldSource();

  /// As TQXFieldScanner::Next; the field's text is in Field() until the next call.
  TQXFieldScanner::TStop Next(String& Text);
  /// Next, except that a kept parse hands its piece of text over in Kept (valid as long as
  /// Field()) instead of appending it to Text; a plain scan appends and leaves Kept empty.
  TQXFieldScanner::TStop Next(String& Text, StringView& Kept);
  const String& Field() const { return *FField; }
  Char QuoteChar() const;
  StringView Rest() const;
  bool AtEnd() const { return Rest().empty(); }
  void Skip(std::size_t Count);
  void Reset(String Text);

 private:
  bool FStopAtQuotes;
  const TQXScannedText* FParse;  // null: the plain scanner below scans
  std::size_t FStep = 0;
  TQXFieldScanner FLive;
  String FLiveField;
  const String* FField = &FLiveField;
};

/// The index of the first C in Text from From on, or npos. Long texts are searched several
/// characters at a time (the generator looks for braces in every text it fills); short ones,
/// most hints and tags among them, in line.
std::size_t QXFindCharInLongText(StringView Text, Char C, std::size_t From);
inline std::size_t QXFindChar(StringView Text, Char C, std::size_t From = 0) {
  if (From >= Text.size()) return StringView::npos;
  if (Text.size() - From >= 16) return QXFindCharInLongText(Text, C, From);
  for (std::size_t i = From; i < Text.size(); ++i)
    if (Text[i] == C) return i;
  return StringView::npos;
}

/// Takes the first word off S: leading blanks and control characters go; a word that starts
/// with an apostrophe runs to the matching one ('' inside standing for one, no closing
/// apostrophe: to the end) and S keeps what follows it; otherwise the word runs to the first
/// space and S keeps what follows that space (or becomes empty).
void ExtractFirstWord(String& S, String& Word);
/// The same on a view: S is advanced past the word and its space instead of being cut.
void ExtractFirstWord(StringView& S, String& Word);
/// When Text starts with Quote: Word is the text up to the next single Quote (each doubled
/// Quote giving one; without a closing one, to the end) and Text is advanced past it.
/// Otherwise Word is empty and Text is left alone.
void ExtractQuotedStr(StringView& Text, Char Quote, String& Word);
/// The field type of a type word (compared in lower case): the table words, then QXFWord
/// (lower-cased) for qxrftQXF, then a field object of the plug-in manager, which leaves
/// FieldType at qxrftUnknown. False when the word matches nothing; FieldObject is not owned.
bool GetFieldTypeByName(const String& Word, const String& QXFWord, TQXReportFieldType& FieldType,
                        TQXReportCustomFieldObject*& FieldObject);
/// The TQXReportCommand of a lower-case command word (exact match); qxrcUnknown for any other.
int GetCommandByName(StringView Word);
/// The pieces of S between Delimiter characters, in order, empty ones included, untrimmed;
/// no pieces for an empty S.
void SplitByDelimiter(const String& S, Char Delimiter, std::vector<String>& Parts);

// --- field values (.FieldValues.cpp) ---------------------------------------------------------

/// Where a field's value goes: document data at (ItemNo, Offset), or, with Data null, the
/// string S at 1-based Offset. Positions are advanced by every insertion.
struct TQXFieldTarget {
  TCustomQXReportGenerator& Generator;
  TQXReportGenerationSession* Session;
  TCustomQXData* Data;
  int& ItemNo;
  int& Offset;
  String& S;
  /// The quote of the literal of a data-query text that the field stands in (0: none);
  /// data-field values are then passed through the data provider's QuoteLiteralValue.
  Char LiteralQuote = 0;
  /// Set while a data field's own value is inserted.
  bool IsDataValue = false;
  /// When set, InsertText notes here every data value it puts into the string, so that the
  /// data-query scan can take the value out as a parameter.
  struct TValueCapture {
    int Count = 0;            // data values inserted
    String Text;              // the last one, as given (before QuoteLiteralValue)
    std::size_t Length = 0;   // the length of what it became in the string
  }* Capture = nullptr;

  bool IsString() const { return Data == nullptr; }
  /// Puts Text at the target: in a string as it is; in document data single-line in
  /// Color (0: the colour of the place) or as multi-line text without colour.
  void InsertText(const String& Text, bool MultiLine, TAlphaColor Color);
  /// Inserts the inline error text of generator text TextIndex formatted with Name.
  void InsertError(int TextIndex, const String& Name);
  /// Reports Code to OnError with the session as related object; returns Proceed.
  [[nodiscard]] bool Report(TQXReportGeneratorError Code, const String& RelatedText);
};

/// The value path of a data field whose name, type and format have been parsed: reads,
/// converts, formats and inserts the value (exceptions become qxrgeFieldInvalidValue).
[[nodiscard]] bool QXInsertDataFieldValue(TQXFieldTarget& T, const String& FieldText, const String& FirstWord,
                            TQXReportQueryProcessor* QueryProcessor, TQXReportFieldHandle Field,
                            const String& FieldName, const String& TypeWord, TQXReportFieldType RequestedType,
                            TQXReportCustomFieldObject* FieldObject, const String& Format);
/// The value path of a cross-tab or expression value; Inserted False with a True result means
/// the kind cannot be inserted (the caller reports it).
[[nodiscard]] bool QXInsertVariantAsType(TQXFieldTarget& T, TQXReportFieldType SourceType, TQXReportFieldType RequestedType,
                           const String& FieldText, const String& FirstWord, const String& TypeWord,
                           TQXReportCustomFieldObject* FieldObject, bool& Inserted, const Variant& Value,
                           const String& Format);
/// A variable's text (as an edit-masked text) or, with the type word "object", its object.
[[nodiscard]] bool QXInsertVariableValue(TQXFieldTarget& T, const String& FieldText, const String& Name, const String& Text,
                           TObject* Obj, bool AsObject, const String& Format);
/// The computed value of an aggregate field (Inserted False: it could not be computed).
[[nodiscard]] bool QXInsertAggregateValue(TQXFieldTarget& T, const String& FieldText, const String& FunctionName,
                            const String& TypeWord, TQXReportFieldType SourceType,
                            TQXReportFieldType RequestedType, TQXReportCustomFieldObject* FieldObject,
                            const Variant& Value, const String& Format);

// --- spelling, for the expression functions (.Expressions.cpp) ------------------------------

/// The words of Value in Language with Options, for the spellnumber() function; False
/// when spelling is not available. Linked to the spelling unit.
bool QXReportSpellNumberText(std::int64_t Value, const String& Language, const String& Options, String& Res);
/// The words of an amount for spellcurrency(); False when spelling is not available.
bool QXReportSpellCurrencyText(double Value, const String& Language, const String& Currency,
                               const String& Options, String& Res);

}  // namespace qx
