// fmxQXReportDataProvider: the query-processor contract and the value comparison rules.
// A query processor is a cursor over the records of one data query; fields are reached
// through opaque handles and read through typed getters. TQXReportDataProvider is the
// component that turns query texts into processors. The static comparison routines of
// TQXReportQueryProcessor are the system's one set of rules for ordering and equality of
// Variants: missing values (empty or null) first, floats equal within 1e-8, dates within
// one millisecond, Booleans read as 1 and 0. A provider that can bind parameters gets the
// data-field values of a query text apart from it (TQXReportQueryParameters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Rtl/ClassRegistry.h"
#include "Rtl/Classes.h"
#include "Rtl/StringList.h"
#include "Rtl/Streams.h"
#include "Rtl/Strings.h"
#include "Rtl/Variant.h"

namespace qx {

/// Value kinds of fields and queries; the type words of fields follow the same order.
enum TQXReportFieldType : std::uint8_t {
  qxrftUnknown = 0,
  qxrftText = 1,
  qxrftInteger = 2,      // 64-bit signed
  qxrftFloat = 3,
  qxrftBoolean = 4,
  qxrftDateTime = 5,     // 5..10: date/time kinds, read through GetAsDateTime
  qxrftDate = 6,
  qxrftTime = 7,
  qxrftMinutes = 8,
  qxrftSeconds = 9,
  qxrftMilliseconds = 10,
  qxrftBlob = 11,        // 11..27: binary kinds, read through GetAsStream, never equal
  qxrftAnsiMemo = 12,
  qxrftUnicodeMemo = 13,
  qxrftDocument = 14,
  qxrftRTF = 15,
  qxrftDocX = 16,
  qxrftQXF = 17,
  qxrftHTML = 18,
  qxrftMarkdown = 19,
  qxrftGraphic = 20,
  qxrftBitmap = 21,
  qxrftGif = 22,
  qxrftPng = 23,
  qxrftJpeg = 24,
  qxrftTiff = 25,
  qxrftIcon = 26,
  qxrftMetafile = 27,
};

/// True for the six date/time kinds (qxrftDateTime .. qxrftMilliseconds).
constexpr bool QXReportIsDateTimeFieldType(TQXReportFieldType T) noexcept {
  return T >= qxrftDateTime && T <= qxrftMilliseconds;
}
/// True for the binary kinds (qxrftBlob .. qxrftMetafile).
constexpr bool QXReportIsBinaryFieldType(TQXReportFieldType T) noexcept {
  return T >= qxrftBlob && T <= qxrftMetafile;
}

/// Maps a kind to its comparison class: Boolean to integer, the date/time kinds to
/// qxrftDateTime; every other kind is kept.
TQXReportFieldType NormalizeComparisonFieldType(TQXReportFieldType FieldType) noexcept;

/// Opaque field handle; only the processor that issued it understands it. Null means no
/// such field. A handle stays valid for the life of its processor and across record moves.
using TQXReportFieldHandle = void*;

/// GetRecordCount's value for "the count is not known".
constexpr std::int32_t QXReportUnknownRecordCount = 0x7FFFFFFF;

/// Abstract cursor over the records of one data query. Whoever receives a processor owns it.
/// One processor is used by one thread at a time; it takes no locks.
class TQXReportQueryProcessor : public TPersistent {
 public:
  /// Runs the query and stands on the first record (if any). False: the query could not run.
  virtual bool Execute() = 0;
  /// Number of records, valid after Execute; 0 means none, QXReportUnknownRecordCount unknown.
  virtual std::int32_t GetRecordCount() = 0;
  /// Makes the record count known before the records are walked; False when it cannot.
  /// Called only when GetRecordCount returned QXReportUnknownRecordCount. The base returns
  /// True without doing anything, so callers re-read GetRecordCount afterwards.
  virtual bool ForceRecordCount();
  /// Goes back to the first record.
  virtual bool MoveToFirstRecord() = 0;
  /// Steps to the next record; False when no record remains (the position is past the end).
  virtual bool MoveToNextRecord() = 0;
  /// Moves forward by Distance records (0 stays); False when the end was passed.
  virtual bool MoveBy(std::uint32_t Distance) = 0;
  /// Handle of the field with that name, null if none (names compared as the processor
  /// defines; the shipped processors compare case-insensitively).
  virtual TQXReportFieldHandle GetField(const String& FieldName) = 0;
  /// Handle of the field at a 0-based index, 0 to GetFieldCount() - 1.
  virtual TQXReportFieldHandle GetField(std::int32_t Index) = 0;
  virtual TQXReportFieldType GetFieldType(TQXReportFieldHandle Field) = 0;
  virtual String GetFieldName(TQXReportFieldHandle Field) = 0;
  /// Current value as text.
  virtual String GetAsString(TQXReportFieldHandle Field) = 0;
  /// The text GetAsString would give, where the processor keeps it, for a caller that only
  /// reads it before the processor moves on: no copy. Null when the processor has no such
  /// text at hand (the caller then asks GetAsString); the base always gives null. A
  /// processor that overrides GetAsString of a class that answers here must answer here too.
  virtual const String* PeekAsString(TQXReportFieldHandle Field);
  // Typed getters of the current value. The base versions raise EQuillonError
  // ("The method GetAsInteger is not supported in TMyProcessor").
  virtual std::int64_t GetAsInteger(TQXReportFieldHandle Field);
  virtual double GetAsFloat(TQXReportFieldHandle Field);
  virtual TDateTime GetAsDateTime(TQXReportFieldHandle Field);
  /// A new stream over the current value positioned at 0, owned by the caller; null when the
  /// field has no data.
  virtual std::unique_ptr<TStream> GetAsStream(TQXReportFieldHandle Field);
  virtual bool GetAsBoolean(TQXReportFieldHandle Field);
  /// True when the field has no value in the current record.
  virtual bool IsFieldEmpty(TQXReportFieldHandle Field) = 0;
  virtual std::int32_t GetFieldCount() = 0;
  /// A new processor over the nested detail records held by the field in the current record,
  /// owned by the caller (the "field:" query route); null when there are none.
  virtual std::unique_ptr<TQXReportQueryProcessor> GetAsQueryProcessor(TQXReportFieldHandle Field);

  /// Current value as a Variant of the field's kind: null when AllowNull and the field is
  /// empty; text, 64-bit integer, double, Boolean or date by GetFieldType; null for the
  /// unknown and binary kinds. Conversion errors of the getters pass to the caller.
  Variant GetAsVariant(TQXReportFieldHandle Field, bool AllowNull);
  /// Whether the current value of Field equals Val: a null Val equals an empty field; text
  /// exactly (CaseSensitive) or case-insensitively; integers and Booleans as numbers; floats
  /// within 1e-8; date/time kinds within one millisecond; binary kinds never.
  bool IsEqual(TQXReportFieldHandle Field, const Variant& Val, bool CaseSensitive);

  /// Equality of two values taken as FieldType. Empty and null are missing: two missing
  /// values are equal, a missing and a present one are not. Conversion errors (text that is
  /// no number) pass to the caller.
  static bool AreEqualVariants(TQXReportFieldType FieldType, const Variant& Val1, const Variant& Val2,
                               bool CaseSensitive);
  /// Order of two values taken as FieldType: negative, 0 or positive (only the sign counts).
  /// Missing values sort before every present value. Case-sensitive text compares UTF-16
  /// code units (the difference of the first differing units, else of the lengths); without
  /// CaseSensitive AnsiCompareText decides. Unknown and binary kinds give 0. Conversion
  /// errors pass to the caller.
  static int CompareVariants(TQXReportFieldType FieldType, const Variant& Val1, const Variant& Val2,
                             bool CaseSensitive);
  /// Order of two values of any kinds. True with the order in Res when they are comparable
  /// (integers and floats with each other, text with anything, which is then read as the
  /// other side's kind); False, Res unchanged, when they are not or a conversion fails.
  static bool CompareVariantsEx(const Variant& Val1, const Variant& Val2, int& Res, bool CaseSensitive);
  /// Kind of a Variant: float, time (a date whose date part is 1899-12-30), date-time,
  /// Boolean, integer, text; unknown for empty and null.
  static TQXReportFieldType GetVariantType(const Variant& V) noexcept;

  /// Asked by a processor that counts its records by reading them, now and then, with the
  /// number counted so far; False stops the count, and Execute (or ForceRecordCount) then
  /// fails. The generator sets it to its progress report, so that an endless query can be
  /// stopped. Empty: counting is never interrupted.
  std::function<bool(std::int64_t Counted)> OnCountProgress;
  /// Why the last Execute failed (the database's own message), empty when not known.
  const String& GetErrorMessage() const { return FErrorMessage; }

 protected:
  /// Raises EQuillonError "The method <MethodName> is not supported in <class name>".
  [[noreturn]] void RaiseMethodError(const String& MethodName) const;

  String FErrorMessage;
};

/// A processor made from a query text: the base of the processors that plug-ins register
/// under a query prefix. The constructor only stores the text; Execute interprets it.
class TQXReportStandardQueryProcessor : public TQXReportQueryProcessor {
 public:
  explicit TQXReportStandardQueryProcessor(const String& DataQuery) : FDataQuery(DataQuery) {}
  /// Whether the query text was understood; meaningful after Execute.
  virtual bool IsValidQuery() = 0;

 protected:
  String FDataQuery;
};

/// Class reference of a standard query processor. Its virtual constructor takes the query
/// text: Class.Create(String(Text)) gives a new processor owned by the caller. The registry
/// lookup GetClass<TQXReportStandardQueryProcessor>(Name) yields only such classes.
using TQXReportStandardQueryProcessorClass = TClassRef<TQXReportStandardQueryProcessor>;

/// One data-field value of a query text that stands apart from the text as a parameter.
struct TQXReportQueryParameter {
  /// The value to bind: text (a whole string literal's content) or a 64-bit integer.
  Variant Value;
  /// The value's text as the generator would have put it into the query text, unquoted.
  String Text;
  /// The quote of the string literal that the parameter stands for (quotes included); 0 for
  /// a number, which stood bare.
  Char Quote = 0;
  /// Where the parameter's placeholder starts in the statement text (0-based) and its length.
  std::size_t Position = 0;
  std::size_t Length = 0;
};

/// A query text with its parameters taken out: Statement holds the provider's placeholder
/// of each parameter where its value (or its whole string literal) stood. Items are in the
/// order of their placeholders; their positions do not overlap.
struct TQXReportQueryParameters {
  String Statement;
  std::vector<TQXReportQueryParameter> Items;
};

/// The component that makes query processors from query texts. During generation only
/// CreateQueryProcessor is called; the other operations serve designers that build query
/// texts (tables, their fields, master-detail links).
class TQXReportDataProvider : public TComponent {
 public:
  using TComponent::TComponent;

  /// A new processor for the query text, owned by the caller; null when this provider cannot
  /// serve the text.
  virtual std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String& DataQuery) = 0;
  /// A new processor for a query text whose values stand apart as parameters, owned by the
  /// caller; null when the provider cannot serve it. The base runs the one-text version on
  /// SpliceQueryParameters(Query), so a provider that binds nothing still gets its text.
  virtual std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const TQXReportQueryParameters& Query);
  /// Whether the generator may hand this provider data-field values as parameters (the
  /// overload above). The base says False: values are put into the query text.
  virtual bool SupportsQueryParameters();
  /// The placeholder of parameter Index (0-based) in a statement text; the base gives
  /// "?1", "?2", ...
  virtual String GetQueryParameterPlaceholder(int Index);
  /// The quote of the provider's string literals, the only literals whose whole content
  /// may become a parameter; the base gives the apostrophe.
  virtual Char GetQueryStringQuote();
  /// Query.Statement with every parameter put back as it would have stood: a text between
  /// its quotes with QuoteLiteralValue applied, a number as its text.
  String SpliceQueryParameters(const TQXReportQueryParameters& Query);
  /// The text that a data-field value becomes when the generator puts it inside a quoted
  /// literal of a query text for this provider (Quote: the literal's quote character), so
  /// that a value cannot end the literal early. The base returns Value unchanged.
  virtual String QuoteLiteralValue(const String& Value, Char Quote);
  /// Fills List with the tables the provider offers; the base clears it.
  virtual void GetTableList(TStrings& List);
  /// Fills List with the fields of a table; the base clears it.
  virtual void GetFieldList(const String& TableName, TStrings& List);
  /// The query text for a whole table; the base returns TableName.
  virtual String GetDataQueryForTableName(const String& TableName);
  /// Whether master-detail links are predefined; the base says False.
  virtual bool IsMasterDetailPredefined();
  /// The query text of a detail table restricted by Conditions (name=value lines); the base
  /// returns "".
  virtual String GetDataQueryForDetail(const String& TableName, TStrings& Conditions);
  virtual bool IsDetailTableName(const String& TableName);
  virtual bool IsMasterTableName(const String& TableName);
  /// Fills List with the detail tables of a master table; the base clears it.
  virtual void GetDetailTableList(const String& TableName, TStrings& List);
};

}  // namespace qx
