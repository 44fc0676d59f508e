// Dataset query processors and providers: walking a TDataSet as a query processor (field
// kinds follow each value's kind), obtaining datasets for query texts, record counting,
// and building detail query texts from master values.
#include "Data/fmxQXReportDBDataProvider.h"

#include <algorithm>
#include <array>
#include <climits>
#include <typeinfo>

#include "Quillon/QXSlabs.h"
#include "Quillon/QXTypes.h"
#include "Rtl/StringList.h"

namespace qx {

namespace {

bool IsAsciiLetter(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }

// Decides which names may stand unquoted in SQL: `order_2` passes, while `2nd`, `unit price`, an
// empty name and letters outside ASCII all go to quoting.
bool IsPlainWord(const String& s) {
  if (s.empty() || IsDigit(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](Char c) { return IsAsciiLetter(c) || IsDigit(c) || c == u'_'; });
}

// Doubles each q inside s and adds no outer quotes; with ' as q, O'Neil becomes O''Neil. The two
// extra characters reserved are only a guess at the room needed.
String DoubleChar(const String& s, Char q) {
  String r;
  r.reserve(s.size() + 2);
  for (Char c : s) {
    r += c;
    if (c == q) r += q;
  }
  return r;
}

// A numeric literal that SQL reads as a number: [+-]digits[.digits][(e|E)[+-]digits].
bool IsSqlNumber(const String& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so `5.` and `.5` pass while `.`, `+`
  // and an empty text fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp;
    // An exponent mark needs at least one digit after it: `1e` and `1e+` are not numbers.
    if (exp == 0) return false;
  }
  // The scan must have used up the whole text. For `12abc` it stops at index 2 of 5, so the value
  // is treated as text and gets quoted.
  return i == s.size();
}

// Lists a field before its children, each child under the dotted path of its parents: an object
// field Addr with a City inside gives `Addr`, then `Addr.City`. Only object fields recurse; other
// fields end the path.
void AddObjectFieldNames(TField* Field, const String& Prefix, TStrings& List) {
  List.Add(Prefix + Field->GetFieldName());
  // Tested before the object-field cast, so a dataset field is listed by its own name alone and
  // never expanded into the columns of its nested rows.
  if (dynamic_cast<TDataSetField*>(Field)) return;
  auto* obj = dynamic_cast<TObjectField*>(Field);
  if (!obj) return;
  const String prefix = Prefix + Field->GetFieldName() + u".";
  for (int i = 0; i < obj->FieldCount(); ++i) {
    TField* sub = obj->Fields(i);
    if (dynamic_cast<TObjectField*>(sub)) AddObjectFieldNames(sub, prefix, List);
    else List.Add(prefix + sub->GetFieldName());
  }
}

}  // namespace

// --- query processor -----------------------------------------------------------------

TQXReportDBQueryProcessor::TQXReportDBQueryProcessor(TDataSet* ADataSet, bool ADestroyAfterUse,
                                                     TQXReportRecordCountMode AUseRecordCount)
    : FDataSet(ADataSet), FDestroyAfterUse(ADestroyAfterUse), FUseRecordCount(AUseRecordCount) {
  // An owned dataset is ours alone: a component owner would otherwise free it under us.
  if (FDestroyAfterUse && FDataSet && FDataSet->Owner()) FDataSet->Owner()->RemoveComponent(FDataSet);
}

using TProcessorSlabs =
    TQXSlabs<sizeof(TQXReportDBQueryProcessor), alignof(TQXReportDBQueryProcessor), TQXReportDBQueryProcessor>;

// Size is that of the object really being created, so a derived class passes its own. New and
// delete must stay paired on TProcessorSlabs, as memory taken from it has to go back to it.
void* TQXReportDBQueryProcessor::operator new(std::size_t Size) { return TProcessorSlabs::New(Size); }
void TQXReportDBQueryProcessor::operator delete(void* P, std::size_t Size) noexcept { TProcessorSlabs::Delete(P, Size); }

// A dataset that is not owned is left as it is, open and on its current record. An owned one is
// rewound, then offered back if FGiveBack is set, and freed if nobody keeps it. Exceptions are
// caught at each step because one leaving a destructor would end the program.
TQXReportDBQueryProcessor::~TQXReportDBQueryProcessor() {
  if (!FDestroyAfterUse || !FDataSet) return;
  try {
    if (FDataSet->GetActive() && !FDataSet->IsEmpty()) FDataSet->First();
  } catch (const std::exception&) {
    // The dataset goes anyway.
  }
  // The dataset is closed before it is offered, so the receiver gets it inactive. True from
  // FGiveBack means the receiver now holds it and it must not be deleted here; false or an
  // exception falls through to the delete.
  if (FGiveBack) {
    try {
      FDataSet->Close();
      if (FGiveBack(FDataSet)) return;
    } catch (const std::exception&) {
      // Not taken back: freed below.
    }
  }
  delete FDataSet;
}

void TQXReportDBQueryProcessor::RaiseNoField() { throw EQuillonError(u"No field given to the query processor"); }

// Opens the dataset, settles the record count and stands on the first record. False means no
// usable data; FErrorMessage then holds the reason if there is one, and stays empty for a missing
// dataset or one that did not become active.
bool TQXReportDBQueryProcessor::Execute() {
  FErrorMessage.clear();
  if (!FDataSet) return false;
  try {
    FDataSet->Open();
    if (!FDataSet->GetActive()) return false;
    // Counting comes before First, so the cursor is placed after any counting done here. The
    // result is a count, -1 for none made, or kCountStopped, for which the message is already set.
    const std::int64_t counted = PrepareRecordCount();
    if (counted == kCountStopped) return false;
    FDataSet->First();
    // The mode is read only now because PrepareRecordCount may have changed it to qxrrcmDoNotUse
    // after a failed count.
    switch (FUseRecordCount) {
      case qxrrcmDoNotUse:
        // Without a count the only thing known is whether there are records at all: Eof straight
        // after First means none.
        FRecordCount = FDataSet->Eof() ? 0 : QXReportUnknownRecordCount;
        break;
      case qxrrcmUseIfAvailable: {
        // A count made above is used as it is, zero included; only -1 makes the dataset be asked
        // for its own, and a negative answer there leaves the count unknown.
        const std::int64_t n = counted >= 0 ? counted : FDataSet->GetRecordCount();
        if (n >= 0) FRecordCount = ClampCount(n);
        else FRecordCount = FDataSet->Eof() ? 0 : QXReportUnknownRecordCount;
        break;
      }
      case qxrrcmUseAlways:
        if (!ForceRecordCount()) return false;
        break;
    }
    return true;
  } catch (const Exception& e) {
    FErrorMessage = e.Message();
    return false;
  }
}

// QXReportUnknownRecordCount is kept as the mark for "not known", so a real count stops one below
// it. Without the limit a very large dataset would be taken for an uncounted one.
std::int32_t TQXReportDBQueryProcessor::ClampCount(std::int64_t Count) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(Count, QXReportUnknownRecordCount - 1));
}

// Makes the count for qxrrcmUseIfAvailable when the provider has not declared that its datasets
// know their counts. The mode qxrrcmUseAlways is left to ForceRecordCount, which Execute calls
// later.
std::int64_t TQXReportDBQueryProcessor::PrepareRecordCount() {
  if (FSupportsRecordCountByDefault || FUseRecordCount != qxrrcmUseIfAvailable) return -1;
  if (FDataSet->GetRecordCount() >= 0) return FDataSet->GetRecordCount();
  try {
    // Counted without keeping the rows, and stoppable through the progress report.
    const std::int64_t n = FDataSet->CountRecords(OnCountProgress);
    // A negative result means the progress callback asked to stop. That ends Execute, unlike a
    // count that failed, which only loses the number.
    if (n < 0) {
      FErrorMessage = u"stopped while counting the records";
      return kCountStopped;
    }
    return n;
  } catch (const Exception&) {
    // A failed count does not fail the report: the mode drops to qxrrcmDoNotUse and Execute goes
    // on with an unknown count. The change lasts, so MoveToFirstRecord and nested processors
    // follow the new mode too.
    FUseRecordCount = qxrrcmDoNotUse;
    return -1;
  }
}

std::int32_t TQXReportDBQueryProcessor::GetRecordCount() { return FRecordCount; }

// Gives FRecordCount a real number or returns false when the user stopped the counting. Errors
// from CountRecords are not caught here; they reach the handler in Execute, so in this mode a
// failed count fails the query.
bool TQXReportDBQueryProcessor::ForceRecordCount() {
  const int known = FDataSet->GetRecordCount();
  if (known >= 0) {
    FRecordCount = known;
    return true;
  }
  // The dataset does not know: count without keeping the rows; the cursor stays.
  const std::int64_t count = FDataSet->CountRecords(OnCountProgress);
  if (count < 0) {
    FErrorMessage = u"stopped while counting the records";
    return false;
  }
  FRecordCount = ClampCount(count);
  return true;
}

// True even for an empty dataset, so the result does not tell whether there is a record to read;
// the record count does.
bool TQXReportDBQueryProcessor::MoveToFirstRecord() {
  // Only a forward-only dataset has to run again to get back to its start.
  if (FUseRecordCount == qxrrcmDoNotUse && FDataSet->IsUniDirectional()) {
    FDataSet->Close();
    FDataSet->Open();
  }
  FDataSet->First();
  return true;
}

// Eof is tested before Next, so calls after the end keep returning false without moving. The
// result says whether the cursor stands on a record.
bool TQXReportDBQueryProcessor::MoveToNextRecord() {
  if (!FDataSet->Eof()) FDataSet->Next();
  return !FDataSet->Eof();
}

// Returns true only if the full distance was covered; on a short move the cursor stays where the
// dataset stopped. A distance of 0 moves nothing and gives true.
bool TQXReportDBQueryProcessor::MoveBy(std::uint32_t Distance) {
  std::uint32_t left = Distance;
  while (left > 0) {
    // The dataset takes a signed int, so a long distance is split: 3,000,000,000 becomes
    // 2,147,483,647 and then 852,516,353.
    const int step = static_cast<int>(std::min<std::uint32_t>(left, INT_MAX));
    const int moved = FDataSet->MoveBy(step);
    if (moved != step) return false;
    left -= static_cast<std::uint32_t>(step);
  }
  return true;
}

// The handle is the dataset's own TField pointer, not a copy, so it is valid only as long as that
// field exists. An unknown name gives null, which callers such as BuildDetailQuery test for.
TQXReportFieldHandle TQXReportDBQueryProcessor::GetField(const String& FieldName) {
  return FDataSet->FindField(FieldName);
}

TQXReportFieldHandle TQXReportDBQueryProcessor::GetField(std::int32_t Index) { return FDataSet->Fields(Index); }

namespace {
// Sorts dataset types into the report's few kinds. Object and array fields count as text, and
// currency and BCD values as floats, so their exact decimal type is not passed on. A type not
// named here becomes qxrftUnknown.
constexpr TQXReportFieldType FieldTypeOfSwitch(TFieldType DataType) noexcept {
  switch (DataType) {
    case ftString: case ftFixedChar: case ftWideString: case ftADT: case ftArray: case ftFixedWideChar:
      return qxrftText;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
      return qxrftInteger;
    case ftBoolean:
      return qxrftBoolean;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      return qxrftFloat;
    case ftDate:
      return qxrftDate;
    case ftTime:
      return qxrftTime;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: case ftTimeStampOffset:
      return qxrftDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary:
      return qxrftBlob;
    case ftMemo:
      return qxrftAnsiMemo;
    case ftFmtMemo:
      return qxrftRTF;
    case ftWideMemo:
      return qxrftUnicodeMemo;
    default:
      return qxrftUnknown;
  }
}

// Asked for every field value read: one load instead of a switch.
constexpr auto kFieldTypes = [] {
  // Built at compile time with one entry for each byte value; numbers without a case get
  // qxrftUnknown. Lookups have no bounds check, so the table must cover the whole range of
  // TFieldType.
  std::array<TQXReportFieldType, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = FieldTypeOfSwitch(static_cast<TFieldType>(i));
  return t;
}();
}  // namespace

TQXReportFieldType TQXReportDBQueryProcessor::FieldTypeOf(TFieldType DataType) noexcept {
  return kFieldTypes[DataType];
}

// Uses the type of the current value, not the declared type of the column, so the answer can
// change from record to record and should not be kept across moves.
TQXReportFieldType TQXReportDBQueryProcessor::GetFieldType(TQXReportFieldHandle Field) {
  return kFieldTypes[FieldOf(Field)->GetValueType()];
}

String TQXReportDBQueryProcessor::GetFieldName(TQXReportFieldHandle Field) { return FieldOf(Field)->GetFieldName(); }

String TQXReportDBQueryProcessor::GetAsString(TQXReportFieldHandle Field) { return FieldOf(Field)->GetAsString(); }

const String* TQXReportDBQueryProcessor::PeekAsString(TQXReportFieldHandle Field) {
  // Only an object of exactly this class gives out the field's string. A derived class may
  // override GetAsString, and peeking would go round its override, so it gets null.
  if (typeid(*this) != typeid(TQXReportDBQueryProcessor)) return nullptr;
  return FieldOf(Field)->PeekString();
}

std::int64_t TQXReportDBQueryProcessor::GetAsInteger(TQXReportFieldHandle Field) {
  TField* f = FieldOf(Field);
  switch (f->GetValueType()) {
    // These types can hold more than a signed 32-bit integer: an ftLongWord goes up to
    // 4,294,967,295. They are therefore read through the 64-bit getter.
    case ftLargeint: case ftLongWord: return f->GetAsLargeInt();
    case ftBoolean: return f->GetAsBoolean() ? 1 : 0;
    default: return f->GetAsInteger();
  }
}

double TQXReportDBQueryProcessor::GetAsFloat(TQXReportFieldHandle Field) { return FieldOf(Field)->GetAsFloat(); }

TDateTime TQXReportDBQueryProcessor::GetAsDateTime(TQXReportFieldHandle Field) {
  return FieldOf(Field)->GetAsDateTime();
}

bool TQXReportDBQueryProcessor::GetAsBoolean(TQXReportFieldHandle Field) { return FieldOf(Field)->GetAsBoolean(); }

// Bytes held by the value itself are copied into a memory stream; otherwise a blob stream is asked
// of the dataset. Null stands for a null field, a field that is no blob and any failure, while an
// empty byte value gives an empty stream.
std::unique_ptr<TStream> TQXReportDBQueryProcessor::GetAsStream(TQXReportFieldHandle Field) {
  TField* f = FieldOf(Field);
  try {
    if (const TBytes* bytes = f->GetValueBytes()) {
      auto stream = std::make_unique<TMemoryStream>();
      if (!bytes->empty()) stream->WriteBuffer(bytes->data(), static_cast<std::int64_t>(bytes->size()));
      // Writing leaves the position at the end; without the rewind a reader would find nothing.
      stream->SetPosition(0);
      return stream;
    }
    if (!f->IsBlob() || f->IsNull()) return nullptr;
    auto stream = FDataSet->CreateBlobStream(f, bmRead);
    if (stream) stream->SetPosition(0);
    return stream;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool TQXReportDBQueryProcessor::IsFieldEmpty(TQXReportFieldHandle Field) { return FieldOf(Field)->IsNull(); }

std::int32_t TQXReportDBQueryProcessor::GetFieldCount() { return FDataSet->FieldCount(); }

std::unique_ptr<TQXReportQueryProcessor> TQXReportDBQueryProcessor::GetAsQueryProcessor(TQXReportFieldHandle Field) {
  auto* nested = dynamic_cast<TDataSetField*>(FieldOf(Field));
  if (!nested || !nested->GetNestedDataSet()) return nullptr;
  // The nested dataset belongs to its field, hence false for ownership: the new processor neither
  // closes nor frees it. It takes over the current count mode, including one lowered by a failed
  // count.
  return std::make_unique<TQXReportDBQueryProcessor>(nested->GetNestedDataSet(), false, FUseRecordCount);
}

// --- custom provider -----------------------------------------------------------------

TQXReportCustomDBDataProvider::TQXReportCustomDBDataProvider(TComponent* AOwner)
    : TQXReportDataProvider(AOwner), FFieldOptions(std::make_unique<TFieldOptions>(nullptr)) {}

TQXReportCustomDBDataProvider::~TQXReportCustomDBDataProvider() = default;

// The dataset is only created here; it is opened when the processor's Execute runs. Null means no
// dataset could be had for this text.
std::unique_ptr<TQXReportQueryProcessor> TQXReportCustomDBDataProvider::CreateQueryProcessor(const String& DataQuery) {
  bool destroyAfterUse = true;
  TQXReportRecordCountMode mode = FUseRecordCount;
  TDataSet* ds = CreateDataSet(DataQuery, destroyAfterUse, mode);
  if (!ds) return nullptr;
  return MakeProcessor(ds, destroyAfterUse, mode);
}

// Tries to bind the values to a dataset made from the unchanged statement. If there is no dataset,
// or it does not take the values, they are spliced into the text and the query goes the plain way,
// with a second CreateDataSet call.
std::unique_ptr<TQXReportQueryProcessor> TQXReportCustomDBDataProvider::CreateQueryProcessor(
    const TQXReportQueryParameters& Query) {
  if (Query.Items.empty()) return CreateQueryProcessor(Query.Statement);
  bool destroyAfterUse = true;
  TQXReportRecordCountMode mode = FUseRecordCount;
  if (TDataSet* ds = CreateDataSet(Query.Statement, destroyAfterUse, mode)) {
    // The room the dataset's last values had comes back for the next query (a call made
    // meanwhile, from an event, finds none and makes its own).
    std::vector<Variant> values = std::move(FParamValues);
    // clear keeps the vector's capacity, which is the point of reusing it.
    values.clear();
    values.reserve(Query.Items.size());
    for (const TQXReportQueryParameter& p : Query.Items) values.push_back(p.Value);
    bool bound = false;
    try {
      bound = ds->ExchangeParamValues(values);
    } catch (const std::exception&) {
      // Taken as a dataset without parameters.
    }
    // After the exchange the vector may hold other values than those put in. They are dropped
    // here, so only the room is kept between queries and no parameter values linger.
    values.clear();
    FParamValues = std::move(values);
    if (bound) return MakeProcessor(ds, destroyAfterUse, mode);
    // The unbound dataset is not used again: an owned one is freed before the spliced query
    // creates its own, one belonging to somebody else is left alone.
    if (destroyAfterUse) delete ds;
  }
  return CreateQueryProcessor(SpliceQueryParameters(Query));
}

std::unique_ptr<TQXReportQueryProcessor> TQXReportCustomDBDataProvider::MakeProcessor(TDataSet* DataSet,
                                                                                      bool DestroyAfterUse,
                                                                                      TQXReportRecordCountMode Mode) {
  auto proc = std::make_unique<TQXReportDBQueryProcessor>(DataSet, DestroyAfterUse, Mode);
  proc->FSupportsRecordCountByDefault = SupportsRecordCountByDefault();
  // Only owned datasets are offered back, since the others are never freed by the processor. The
  // callback holds this provider's address, so the provider has to outlive such processors.
  if (DestroyAfterUse && OnDataSetDone) {
    proc->FGiveBack = [this](TDataSet* DataSet) {
      // Starts as false, so a handler that does not set it leaves the dataset to be deleted by the
      // processor.
      bool keep = false;
      OnDataSetDone(this, DataSet, keep);
      return keep;
    };
  }
  return proc;
}

// Asks the OnCreateDataSet handler first and DoCreateDataSet second. Exceptions from either, or
// from the later events, end as null, which callers take as "no dataset".
TDataSet* TQXReportCustomDBDataProvider::CreateDataSet(const String& DataQuery, bool& DestroyAfterUse,
                                                       TQXReportRecordCountMode& AUseRecordCount) {
  AUseRecordCount = FUseRecordCount;
  TDataSet* ds = nullptr;
  bool owned = false;  // set only once we know the provider holds the dataset
  try {
    if (OnCreateDataSet) {
      TDataSet* handed = nullptr;
      OnCreateDataSet(this, DataQuery, handed, DestroyAfterUse, AUseRecordCount);
      ds = handed;
    }
    if (!ds) {
      // The handler may have changed both settings and still handed over no dataset, so they are
      // put back before DoCreateDataSet sees them.
      DestroyAfterUse = true;
      AUseRecordCount = FUseRecordCount;
      ds = DoCreateDataSet(DataQuery, DestroyAfterUse, AUseRecordCount);
    }
    owned = ds && DestroyAfterUse;
    // Only datasets the provider owns get its events; one that belongs to the application keeps
    // its own handlers.
    if (owned) {
      AssignQueryEvents(ds);
      if (FOnDataSetCreated) FOnDataSetCreated(this, ds);
    }
    return ds;
  } catch (const std::exception&) {
    // Reached with owned set when assigning events or FOnDataSetCreated threw: no processor holds
    // the dataset yet, so it must be freed here.
    if (owned) delete ds;
    return nullptr;
  }
}

void TQXReportCustomDBDataProvider::AssignQueryEvents(TDataSet* DataSet) {
  // Done per query: nothing to copy where both sides are unassigned.
  auto assign = [](TDataSetNotifyEvent& To, const TDataSetNotifyEvent& From) {
    // An unassigned provider event still overwrites an assigned one, so a dataset that is handed
    // out again does not keep handlers from earlier use.
    if (From || To) To = From;
  };
  assign(DataSet->BeforeOpen, FBeforeQueryOpen);
  assign(DataSet->AfterOpen, FAfterQueryOpen);
  assign(DataSet->BeforeClose, FBeforeQueryClose);
  assign(DataSet->AfterClose, FAfterQueryClose);
  assign(DataSet->BeforeScroll, FBeforeQueryScroll);
  assign(DataSet->AfterScroll, FAfterQueryScroll);
}

// Inside the quotes only the closing one can end the name early, so only it is doubled: with [ and
// ] as quotes, `a]b` becomes `[a]]b]`.
String TQXReportCustomDBDataProvider::GetSQLIdentifier(const String& Name) const {
  if (IsPlainWord(Name)) return Name;
  return FSQLIdentifierOpenQuote + DoubleChar(Name, FSQLIdentifierCloseQuote) + FSQLIdentifierCloseQuote;
}

String TQXReportCustomDBDataProvider::GetSQLString(const String& S) const {
  return FSQLStringQuote + DoubleChar(S, FSQLStringQuote) + FSQLStringQuote;
}

// A braced field reference with a space in it needs quotes inside the braces: `{Order Details.ID}`
// becomes `{'Order Details.ID'}`, with inner single quotes doubled. References without a space,
// and any other text, come back unchanged.
String TQXReportCustomDBDataProvider::QuoteZKDataField(const String& S) {
  if (S.size() < 2 || S.front() != u'{' || S.back() != u'}' || S.find(u' ') == String::npos) return S;
  return u"{'" + DoubleChar(S.substr(1, S.size() - 2), u'\'') + u"'}";
}

// Turns lines of the form name=value into a WHERE clause joined with AND. With ' as the string
// quote, table Orders and the line `CustomerID=ALFKI` give `SELECT * FROM Orders WHERE
// CustomerID='ALFKI'`. Conditions must not be empty, or the text would end after WHERE;
// GetDataQueryForDetail sees to that.
String TQXReportCustomDBDataProvider::BuildDetailQuery(const String& TableName, TStrings& Conditions,
                                                       TQXReportQueryProcessor* Types) {
  String result = u"SELECT * FROM " + GetSQLIdentifier(TableName) + u" WHERE ";
  for (int i = 0; i < Conditions.Count(); ++i) {
    const String line = Conditions.Strings(i);
    // Only the first = splits the line, so `a=b=c` compares a with `b=c`. A line without one is
    // all name and gets an empty value, which is then quoted as an empty string.
    const std::size_t eq = line.find(u'=');
    const String name = eq == String::npos ? line : line.substr(0, eq);
    String value = QuoteZKDataField(eq == String::npos ? String() : line.substr(eq + 1));
    bool isText = false;
    if (Types) {
      TQXReportFieldHandle f = Types->GetField(name);
      // During GetDataQueryForDetail this exception is caught there, and the text is built again
      // without field kinds.
      if (!f) throw EQuillonError(u"No field " + name);
      const TQXReportFieldType kind = Types->GetFieldType(f);
      isText = kind == qxrftText || kind == qxrftAnsiMemo || kind == qxrftUnicodeMemo;
    }
    // A text column needs quotes even around digits: `007` must be compared as `'007'`, not as 7.
    // Without field kinds, number-like values stay bare. A field reference is never a number, so
    // it is quoted for numeric columns too.
    if (isText || !IsSqlNumber(value)) {
      // A template field reference is replaced by its value before the text reaches the
      // database: its inside is template syntax, so it is quoted but not escaped.
      const bool fieldRef = value.size() >= 2 && value.front() == u'{' && value.back() == u'}';
      value = fieldRef ? FSQLStringQuote + value + FSQLStringQuote : GetSQLString(value);
    }
    if (i > 0) result += u" AND ";
    result += GetSQLIdentifier(name) + u"=" + value;
  }
  return result;
}

// Prepares a value for a place already between quotes: it doubles the quote but adds none around
// the value. Only the SQL string quote is handled; for another Quote the value is returned as it
// came.
String TQXReportCustomDBDataProvider::QuoteLiteralValue(const String& Value, Char Quote) {
  if (Quote != FSQLStringQuote || Value.find(Quote) == String::npos) return Value;
  String R;
  R.reserve(Value.size());
  for (Char c : Value) {
    if (c == Quote) R += c;
    R += c;
  }
  return R;
}

String TQXReportCustomDBDataProvider::GetDataQueryForDetail(const String& TableName, TStrings& Conditions) {
  if (Conditions.Count() == 0) return GetDataQueryForTableName(TableName);
  try {
    // The table's own query is run just to learn the column kinds that decide on quoting. If it
    // cannot be created or executed, the detail query is still built, guessing from the look of
    // each value.
    auto proc = CreateQueryProcessor(GetDataQueryForTableName(TableName));
    if (proc && proc->Execute()) return BuildDetailQuery(TableName, Conditions, proc.get());
  } catch (const std::exception&) {
    // Built below without the field kinds.
  }
  return BuildDetailQuery(TableName, Conditions, nullptr);
}

void TQXReportCustomDBDataProvider::GetFieldList(const String& TableName, TStrings& List) {
  List.BeginUpdate();
  // Ends the update on every way out, including the early return and exceptions; otherwise the
  // list would stay locked in its update state.
  struct EndUpdate {
    TStrings& l;
    ~EndUpdate() { l.EndUpdate(); }
  } guard{List};
  List.Clear();
  auto proc = CreateQueryProcessor(GetDataQueryForTableName(TableName));
  if (!proc || !proc->Execute()) return;
  // Handles are known to be TField pointers only for a dataset processor, so the casts below
  // depend on db being set. Other processors get plain field names.
  auto* db = dynamic_cast<TQXReportDBQueryProcessor*>(proc.get());
  for (int i = 0; i < proc->GetFieldCount(); ++i) {
    TQXReportFieldHandle h = proc->GetField(i);
    if (db && dynamic_cast<TObjectField*>(static_cast<TField*>(h)))
      AddObjectFieldNames(static_cast<TField*>(h), String(), List);
    else
      List.Add(proc->GetFieldName(h));
  }
}

// --- named datasets ---------------------------------------------------------------------

TQXDataSetItem::TQXDataSetItem(TCollection* ACollection) : TCollectionItem(ACollection) {}

// Goes through the setter so that the provider's free notification is withdrawn when no other item
// names the dataset.
TQXDataSetItem::~TQXDataSetItem() { SetDataSet(nullptr); }

void TQXDataSetItem::Assign(const TPersistent* Source) {
  if (auto* src = dynamic_cast<const TQXDataSetItem*>(Source)) {
    // Copied directly, without the duplicate check of SetName, so an item can be copied beside its
    // source. It is set before the dataset because SetDataSet fills in an empty name.
    FName = src->FName;
    SetDataSet(src->FDataSet);
    FUseRecordCount = src->FUseRecordCount;
    return;
  }
  TCollectionItem::Assign(Source);
}

// Null for an item outside a collection owned by such a provider. SetDataSet then still stores the
// dataset, but nobody is told when it is destroyed.
TQXReportCustomDBDataProvider* TQXDataSetItem::GetDataProvider() const {
  auto* owned = dynamic_cast<TOwnedCollection*>(Collection());
  return owned ? dynamic_cast<TQXReportCustomDBDataProvider*>(owned->Owner()) : nullptr;
}

void TQXDataSetItem::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  TQXReportCustomDBDataProvider* provider = GetDataProvider();
  if (FDataSet && provider) {
    // The notice is shared by every item naming this dataset: keep it while another does.
    auto* items = dynamic_cast<TQXDataSetCollection*>(Collection());
    bool stillNamed = false;
    // Another item with the same dataset still relies on the single notice: removing it would
    // leave that item with a dangling pointer once the dataset is destroyed.
    for (int i = 0; items && i < items->Count() && !stillNamed; ++i)
      stillNamed = items->Items(i) != this && items->Items(i)->GetDataSet() == FDataSet;
    if (!stillNamed) FDataSet->RemoveFreeNotification(provider);
  }
  // The two hooks enclose the assignment: the first still sees the old dataset, the second already
  // the new one.
  BeforeChangeDataSet();
  FDataSet = Value;
  AfterChangeDataSet();
  // An item without a name takes that of its dataset, without a duplicate check; a name already
  // given is kept.
  if (FDataSet && FName.empty()) FName = FDataSet->GetName();
  // The dataset will now report its destruction to the provider, whose Notification clears this
  // item.
  if (FDataSet && provider) FDataSet->FreeNotification(provider);
}

void TQXDataSetItem::SetName(const String& Value) {
  // Any number of items may have an empty name, and changing only the case, such as `orders` to
  // `Orders`, cannot create a new clash, so both skip the search.
  if (Value.empty() || AnsiSameText(Value, FName)) {
    FName = Value;
    return;
  }
  if (auto* items = dynamic_cast<TQXDataSetCollection*>(Collection())) {
    const int other = items->IndexOfName(Value);
    // Thrown before FName is touched, so the item keeps its former name.
    if (other >= 0 && items->Items(other) != this) throw EQuillonError(u"Duplicate dataset name " + Value);
  }
  FName = Value;
}

TDataSource* TQXDataSetItem::GetMasterSource() const { return FDataSet ? FDataSet->GetMasterSource() : nullptr; }

String TQXDataSetItem::GetDisplayName() const {
  if (!FDataSet) return u"(undefined)";
  return FDataSet->GetName() + u" (" + FName + u")";
}

// The item class has to be known when the base is built, so the owner is asked for it in the
// initializer. An owner that is null or no TQXReportDBDataProvider raises EInvalidCast.
TQXDataSetCollection::TQXDataSetCollection(TPersistent* AOwner)
    : TOwnedCollection(AOwner, [&] {
        auto* provider = dynamic_cast<TQXReportDBDataProvider*>(AOwner);
        if (!provider) throw EInvalidCast(u"Invalid class typecast");
        return provider->GetDataSetItemClass();
      }()) {}

TQXDataSetItem* TQXDataSetCollection::Add() { return static_cast<TQXDataSetItem*>(TCollection::Add()); }

TQXDataSetItem* TQXDataSetCollection::Items(int Index) const {
  return static_cast<TQXDataSetItem*>(TCollection::Items(Index));
}

// Copies Value's contents into the item at Index; the item object itself stays, so pointers to it
// remain good.
void TQXDataSetCollection::SetItems(int Index, const TQXDataSetItem* Value) { Items(Index)->Assign(Value); }

int TQXDataSetCollection::IndexOfName(StringView Name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->GetName(), Name)) return i;
  return -1;
}

// A null DataSet finds the first item that has none, so callers looking for a real dataset check
// for null first.
int TQXDataSetCollection::IndexOfDataSet(const TDataSet* DataSet) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->GetDataSet() == DataSet) return i;
  return -1;
}

// The items stay in the collection and keep their names; only their dataset is cleared.
void TQXDataSetCollection::ClearDataSet(const TDataSet* DataSet) {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->GetDataSet() == DataSet) Items(i)->SetDataSet(nullptr);
}

// --- named-dataset provider --------------------------------------------------------------

TQXReportDBDataProvider::TQXReportDBDataProvider(TComponent* AOwner) : TQXReportCustomDBDataProvider(AOwner) {}

// The items are destroyed while the provider is still whole, because their destructors look it up
// to withdraw free notifications. Afterwards FDataSets is null, so a late Notification returns
// early.
TQXReportDBDataProvider::~TQXReportDBDataProvider() { FDataSets.reset(); }

TQXDataSetCollection& TQXReportDBDataProvider::DataSets() {
  // Created on first use, when the collection's constructor can cast its owner to a finished
  // provider and ask it for the item class.
  if (!FDataSets) FDataSets = std::make_unique<TQXDataSetCollection>(this);
  return *FDataSets;
}

TCollectionItemClass TQXReportDBDataProvider::GetDataSetItemClass() const {
  return TCollectionItemClass::Of<TQXDataSetItem>();
}

TQXDataSetItem* TQXReportDBDataProvider::ItemByName(const String& Name) {
  const int i = DataSets().IndexOfName(Name);
  return i < 0 ? nullptr : DataSets().Items(i);
}

TDataSet* TQXReportDBDataProvider::DoCreateDataSet(const String& DataQuery, bool& DestroyAfterUse,
                                                   TQXReportRecordCountMode& AUseRecordCount) {
  // Named datasets belong to the application. False keeps CreateDataSet from replacing their
  // events and the processor from freeing them.
  DestroyAfterUse = false;
  TQXDataSetItem* item = ItemByName(DataQuery);
  if (!item || !item->GetDataSet()) return nullptr;
  // The item's own count mode replaces the provider's default set by CreateDataSet.
  AUseRecordCount = item->GetUseRecordCount();
  return item->GetDataSet();
}

void TQXReportDBDataProvider::GetTableList(TStrings& List) {
  List.BeginUpdate();
  List.Clear();
  for (int i = 0; i < DataSets().Count(); ++i) List.Add(DataSets().Items(i)->GetName());
  List.EndUpdate();
}

// A table counts as a detail only if its master dataset is named by an item here as well; a master
// outside the collection does not make it one.
bool TQXReportDBDataProvider::IsDetailTableName(const String& TableName) {
  TQXDataSetItem* item = ItemByName(TableName);
  if (!item) return false;
  TDataSource* master = item->GetMasterSource();
  if (!master || !master->GetDataSet()) return false;
  return DataSets().IndexOfDataSet(master->GetDataSet()) >= 0;
}

// Nothing stores the master side of a link, so each other item's master source is compared with
// this item's dataset.
bool TQXReportDBDataProvider::IsMasterTableName(const String& TableName) {
  TQXDataSetItem* item = ItemByName(TableName);
  if (!item || !item->GetDataSet()) return false;
  for (int i = 0; i < DataSets().Count(); ++i) {
    TQXDataSetItem* other = DataSets().Items(i);
    if (other == item) continue;
    TDataSource* master = other->GetMasterSource();
    if (master && master->GetDataSet() == item->GetDataSet()) return true;
  }
  return false;
}

// The same search as in IsMasterTableName, but collecting the names of all details in collection
// order. An unknown table leaves the list empty.
void TQXReportDBDataProvider::GetDetailTableList(const String& TableName, TStrings& List) {
  List.Clear();
  TQXDataSetItem* item = ItemByName(TableName);
  if (!item || !item->GetDataSet()) return;
  for (int i = 0; i < DataSets().Count(); ++i) {
    TQXDataSetItem* other = DataSets().Items(i);
    if (other == item) continue;
    TDataSource* master = other->GetMasterSource();
    if (master && master->GetDataSet() == item->GetDataSet()) List.Add(other->GetName());
  }
}

void TQXReportDBDataProvider::Notification(TComponent* AComponent, TOperation Operation) {
  TQXReportCustomDBDataProvider::Notification(AComponent, Operation);
  // AComponent is being destroyed: compare addresses only, its dynamic type is gone.
  if (Operation != opRemove || !FDataSets) return;
  // Reads the member and not DataSets(), so a notice never creates the collection. The loop does
  // not stop at the first match, since several items may name the same dataset.
  for (int i = 0; i < FDataSets->Count(); ++i) {
    TQXDataSetItem* item = FDataSets->Items(i);
    if (item->GetDataSet() && static_cast<TComponent*>(item->GetDataSet()) == AComponent) item->SetDataSet(nullptr);
  }
}

}  // namespace qx
