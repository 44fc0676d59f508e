// The dataset layer: field definitions, the field classes and their conversions, the
// record store and cursor of TDataSet with its events, and TDataSource links.
#include "Db/DB.h"

#include "Rtl/DateUtils.h"
#include "Rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace qx {

namespace {



// This list and the switch in MakeField accept the same types and must change together: a type
// added only there is rejected by CheckDef, and one added only here passes CheckDef and then
// raises in MakeField.
bool IsSupportedType(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: case ftFixedWideChar:
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte: case ftLargeint: case ftBoolean:
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: case ftOraTimeStamp:
    case ftTimeStampOffset:
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftTypedBinary: case ftWideMemo: case ftOraBlob: case ftOraClob:
    case ftADT: case ftArray: case ftDataSet: case ftVariant:
      return true;
    default:
      return false;
  }
}

// Checks a definition and, through recursion, its whole tree of children. Names must differ only
// among siblings, without regard to case; duplicates at the top level are caught by
// TFieldDefs::Add.
void CheckDef(const TFieldDef& def) {
  if (def.Name.empty()) throw EDatabaseError(u"A field needs a name");
  if (!IsSupportedType(def.DataType))
    throw EDatabaseError(u"Field '" + def.Name + u"' has a data type that no field supports");
  for (std::size_t i = 0; i < def.ChildDefs.size(); ++i) {
    CheckDef(def.ChildDefs[i]);
    // Comparing only with the earlier siblings tests each pair once.
    for (std::size_t j = 0; j < i; ++j)
      if (AnsiSameText(def.ChildDefs[i].Name, def.ChildDefs[j].Name))
        throw EDatabaseError(u"Duplicate field name '" + def.ChildDefs[i].Name + u"'");
  }
}

// A blob stream: a copy of the field's bytes; in a writing mode the bytes go back into
// the field when the stream is freed.
class TBlobStream : public TMemoryStream {
 public:
  // bmWrite starts with an empty stream, so the old content is replaced. The other modes start
  // with the field's bytes and go back to position 0, because the copying leaves the position at
  // the end.
  TBlobStream(TBlobField* field, TBlobStreamMode mode) : FField(field), FMode(mode) {
    if (mode != bmWrite) {
      const TBytes& b = field->GetBytes();
      if (!b.empty()) WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
      SetPosition(0);
    }
  }
  ~TBlobStream() override {
    // SetBytes needs insert mode, so a writing stream has to be freed before the record is posted
    // or cancelled.
    if (FMode != bmRead) FField->SetBytes(Bytes());
  }

 private:
  TBlobField* FField;
  TBlobStreamMode FMode;
};

}  // namespace

// --- definitions -------------------------------------------------------------------

TFieldDef& TFieldDef::AddChild(const String& AName, TFieldType ADataType, int ASize) {
  // Nothing is checked at this point: a bad or duplicate child is reported later, when
  // CreateFields runs CheckDef over the finished tree.
  ChildDefs.push_back(TFieldDef{AName, ADataType, ASize, {}});
  return ChildDefs.back();
}

// All checks come before the push, so a refused definition leaves the list as it was.
TFieldDef& TFieldDefs::Add(const String& Name, TFieldType DataType, int Size) {
  TFieldDef def{Name, DataType, Size, {}};
  CheckDef(def);
  if (IndexOf(Name) >= 0) throw EDatabaseError(u"Duplicate field name '" + Name + u"'");
  FItems.push_back(std::move(def));
  return FItems.back();
}

// Names are compared without regard to case, so "ID" finds "Id"; -1 means not found.
int TFieldDefs::IndexOf(StringView Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

void TFieldOptions::Assign(const TPersistent* Source) {
  if (auto* src = dynamic_cast<const TFieldOptions*>(Source)) {
    FAutoCreateMode = src->FAutoCreateMode;
    FPathSeparator = src->FPathSeparator;
    return;
  }
  // A source of another class, or null, is left to the base class.
  TPersistent::Assign(Source);
}

// --- fields --------------------------------------------------------------------------

TField::TField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent)
    : FDataSet(ADataSet), FParentField(AParent), FFieldName(Def.Name), FDataType(Def.DataType),
      FSize(Def.Size) {
  SetName(Def.Name);
}

TField::~TField() = default;

// The path is built from the outermost parent down: a field City inside Address gives
// "Address.City". FindFieldUncached matches sub-fields against this form.
String TField::GetFullName() const {
  if (!FParentField) return FFieldName;
  return FParentField->GetFullName() + u"." + FFieldName;
}

// One shared null lets callers hand out a reference where no stored value exists.
const Variant& TField::NullValue() {
  static const Variant null = Variant::Null();
  return null;
}

// The gate for writing a value field: it raises unless a record is being inserted. The reference
// points into the edit record, so it must not be kept past Post or Cancel. FSlot counts in Values
// here; blob and dataset fields number their slots separately.
Variant& TField::EditValue() {
  FDataSet->CheckActive();
  if (FDataSet->FState != dsInsert)
    throw EDatabaseError(u"Dataset not in insert mode: field '" + FFieldName + u"' cannot be set");
  return FDataSet->FEditRecord->Values[static_cast<std::size_t>(FSlot)];
}

// Finds the raw bytes a record may hold in place of a converted value. FBytesSlot is -1 for fields
// that do not keep them. Records made by NewRecord have room for the real blobs only, which is why
// the slot is checked against the size.
const TBytes* TField::GetValueBytes() const {
  if (FBytesSlot < 0) return nullptr;
  const TDataRecord* rec = ReadRecord();
  const auto slot = static_cast<std::size_t>(FBytesSlot);
  if (!rec || slot >= rec->Blobs.size()) return nullptr;  // a record without bytes has no slots for them
  const auto& bytes = rec->Blobs[slot];
  return bytes ? &*bytes : nullptr;
}

namespace {
// Groups the types whose values are read alike. LayoutField compares these families to decide
// under which type a stored value is reported; blobs, variants and structured types belong to
// none.
enum TKindFamily { kfNone, kfInteger, kfFloat, kfText, kfBoolean, kfDate };
TKindFamily FamilyOf(TFieldType Type) {
  switch (Type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
    case ftLargeint:
      return kfInteger;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      return kfFloat;
    case ftString: case ftFixedChar: case ftGuid: case ftWideString: case ftFixedWideChar:
      return kfText;
    case ftBoolean:
      return kfBoolean;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: case ftTimeStampOffset:
      return kfDate;
    default:
      return kfNone;
  }
}
}  // namespace

// A value kept only as bytes leaves its Variant null, so both places must be looked at before the
// field counts as null.
bool TField::IsNull() const {
  const Variant& v = CurrentValue();
  return (v.IsNull() || v.IsEmpty()) && !GetValueBytes();
}

// A value already of the asked kind is taken as it is, without the Variant conversion call.
String TField::GetAsString() const {
  return ReadAs(String(), [](const Variant& v) { return v.IsString() ? v.StringValue() : v.ToString(); });
}
std::int32_t TField::GetAsInteger() const {
  return ReadAs(std::int32_t(0), [](const Variant& v) { return v.IsInt32() ? v.Int32Value() : v.ToInt32(); });
}
std::int64_t TField::GetAsLargeInt() const {
  return ReadAs(std::int64_t(0), [](const Variant& v) { return v.IsOrdinal() ? v.OrdinalValue() : v.ToInt64(); });
}
double TField::GetAsFloat() const {
  return ReadAs(0.0, [](const Variant& v) { return v.IsDouble() ? v.DoubleValue() : v.ToDouble(); });
}
TDateTime TField::GetAsDateTime() const {
  return ReadAs(TDateTime(0.0), [](const Variant& v) { return v.ToDateTime(); });
}
bool TField::GetAsBoolean() const {
  return ReadAs(false, [](const Variant& v) { return v.ToBoolean(); });
}

Variant TField::GetAsVariant() const {
  // Each byte becomes one character of the same number, without decoding: the byte 0xE9 becomes
  // U+00E9.
  if (const TBytes* bytes = GetValueBytes()) return Variant(String(bytes->begin(), bytes->end()));
  const Variant& v = CurrentValue();
  // An unassigned Variant is reported as Null, so callers have one form of "no value" to test.
  return v.IsEmpty() ? Variant::Null() : v;
}

void TField::SetAsVariant(const Variant& Value) {
  // Taken first, so a write outside insert mode raises before any conversion is tried.
  Variant& slot = EditValue();
  // Null bypasses Normalize, so the overrides may assume a real value. If Normalize raises, the
  // slot keeps what it had.
  if (Value.IsNull() || Value.IsEmpty()) {
    slot = Variant::Null();
    return;
  }
  slot = Normalize(Value);
}

void TField::Clear() { SetAsVariant(Variant::Null()); }

// The plain TField, which MakeField uses for ftVariant, stores a value in whatever kind it
// arrives.
Variant TField::Normalize(const Variant& Value) const { return Value; }

Variant TStringField::Normalize(const Variant& V) const { return V.IsString() ? V : Variant(V.ToString()); }

// Converts to an integer and holds it to the range of the declared type: 256 in an ftByte field
// raises, naming the range 0 to 255. Types not listed, such as ftInteger and ftAutoInc, take the
// 32-bit signed range.
Variant TIntegerField::Normalize(const Variant& V) const {
  std::int64_t lo = INT32_MIN, hi = INT32_MAX;
  switch (FDataType) {
    case ftSmallint: lo = -32768; hi = 32767; break;
    case ftShortint: lo = -128; hi = 127; break;
    case ftByte: lo = 0; hi = 255; break;
    case ftWord: lo = 0; hi = 65535; break;
    case ftLongWord: lo = 0; hi = 4294967295LL; break;
    default: break;
  }
  const std::int64_t v = V.ToInt64();
  if (v < lo || v > hi)
    throw EDatabaseError(IntToStr(v) + u" is not a valid value for field '" + FFieldName +
                         u"'. The allowed range is " + IntToStr(lo) + u" to " + IntToStr(hi));
  // The smaller kind is used whenever the value fits. Only an ftLongWord value above 2147483647,
  // such as 3000000000, stays 64-bit.
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<std::int32_t>(v));
  return Variant(v);
}

Variant TLargeintField::Normalize(const Variant& V) const { return Variant(V.ToInt64()); }
Variant TBooleanField::Normalize(const Variant& V) const { return Variant(V.ToBoolean()); }
Variant TFloatField::Normalize(const Variant& V) const {
  const double d = V.ToDouble();
  // NaN and the infinities are refused here, before they can reach a record.
  if (!std::isfinite(d)) throw EDatabaseError(u"Field '" + FFieldName + u"' takes only finite numbers");
  return Variant(d);
}

// Reduces a date number in place to the part the type keeps: 45000.75 becomes 45000 for ftDate and
// 0.75 for ftTime, and other types keep it whole. Before day zero the time is still positive, so
// -1.25 gives 0.25. It returns false, with Value untouched, for a number that is not finite; the
// caller decides what to raise.
bool TDateTimeField::KeptDateTime(TFieldType Type, double& Value) noexcept {
  if (!std::isfinite(Value)) return false;
  if (Type == ftDate) Value = std::trunc(Value);
  else if (Type == ftTime) Value = std::fabs(Value - std::trunc(Value));
  return true;
}

Variant TDateTimeField::Normalize(const Variant& V) const {
  double d = V.ToDateTime();
  if (!KeptDateTime(FDataType, d)) throw EDatabaseError(u"Field '" + FFieldName + u"' takes only finite dates");
  return Variant::FromDateTime(d);
}

// The declared type picks the format, so an ftDate field shows no time and an ftTime field no
// date. Null gives an empty text.
String TDateTimeField::GetAsString() const {
  if (IsNull()) return String();
  const Variant& stored = CurrentValue();
  if (!stored.IsDate()) return stored.ToString();  // a value a database kept in another kind
  const TDateTime v = stored.DateValue();
  if (FDataType == ftDate) return DateToStr(v);
  if (FDataType == ftTime) return TimeToStr(v);
  return DateTimeToStr(v);
}

// Null means that no bytes were ever set; a blob holding zero bytes is not null. While inserting,
// the record being edited is asked, not the one under the cursor.
bool TBlobField::IsNull() const {
  FDataSet->CheckActive();
  if (FDataSet->FState == dsInsert) return !FDataSet->FEditRecord->Blobs[static_cast<std::size_t>(FSlot)];
  const TDataRecord* rec = FDataSet->CurrentRecord();
  return !rec || !rec->Blobs[static_cast<std::size_t>(FSlot)];
}

// A null blob and an empty one both give an empty array, so ask IsNull where the difference
// matters. The reference goes into the record itself and lasts only as long as that record and its
// bytes stay in place.
const TBytes& TBlobField::GetBytes() const {
  static const TBytes none;
  FDataSet->CheckActive();
  const TDataRecord* rec = FDataSet->FState == dsInsert ? &*FDataSet->FEditRecord : FDataSet->CurrentRecord();
  if (!rec) return none;
  const auto& blob = rec->Blobs[static_cast<std::size_t>(FSlot)];
  return blob ? *blob : none;
}

// An empty array still counts as a value; only Clear makes the field null.
void TBlobField::SetBytes(TBytes Value) {
  FDataSet->CheckActive();
  if (FDataSet->FState != dsInsert)
    throw EDatabaseError(u"Dataset not in insert mode: field '" + FFieldName + u"' cannot be set");
  FDataSet->FEditRecord->Blobs[static_cast<std::size_t>(FSlot)] = std::move(Value);
}

void TBlobField::Clear() {
  FDataSet->CheckActive();
  if (FDataSet->FState != dsInsert)
    throw EDatabaseError(u"Dataset not in insert mode: field '" + FFieldName + u"' cannot be set");
  FDataSet->FEditRecord->Blobs[static_cast<std::size_t>(FSlot)].reset();
}

String TBlobField::GetAsString() const {
  const TBytes& b = GetBytes();
  // Wide memos hold two bytes per character, low byte first: 0x41 0x00 reads as 'A'. Halving the
  // size drops an odd last byte, so five bytes give two characters.
  if (FDataType == ftWideMemo) {
    String s(b.size() / 2, u'\0');
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
  }
  if (IsMemo()) return Utf8ToString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  // Binary data maps each byte to the character of the same number, which SetAsVariant turns back
  // into the same byte.
  return String(b.begin(), b.end());
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(GetAsString());
}

// The reverse of GetAsString: each kind of blob is encoded just as it is read there, so a text
// survives the round trip. The two methods must change together.
void TBlobField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    Clear();
    return;
  }
  const String s = Value.ToString();
  TBytes bytes;
  if (FDataType == ftWideMemo) {
    bytes.reserve(s.size() * 2);
    for (char16_t c : s) {
      // Low byte first, the order in which GetAsString puts the pairs together.
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  } else if (IsMemo()) {
    const std::string u = StringToUtf8(s);
    bytes.assign(u.begin(), u.end());
  } else {
    bytes.reserve(s.size());
    for (char16_t c : s) {
      // A character above 255 has no single byte. Raising here, before SetBytes, leaves the
      // field's old content in place.
      if (c > 0xFF) throw EConvertError(u"Binary field '" + FFieldName + u"' takes only byte values");
      bytes.push_back(static_cast<std::uint8_t>(c));
    }
  }
  SetBytes(std::move(bytes));
}

void TBlobField::SaveToStream(TStream& Dest) const {
  const TBytes& b = GetBytes();
  // A null or empty blob writes nothing, so the two cannot be told apart in the stream.
  if (!b.empty()) Dest.WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
}

void TBlobField::LoadFromStream(TStream& Source) {
  // The whole stream is loaded, wherever its position stood. A stream of size 0 leaves the field
  // empty but not null.
  Source.SetPosition(0);
  const std::int64_t size = Source.GetSize();
  TBytes b(static_cast<std::size_t>(size));
  if (size > 0) Source.ReadBuffer(b.data(), size);
  SetBytes(std::move(b));
}

TObjectField::TObjectField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent)
    : TField(ADataSet, Def, AParent) {}

TObjectField::~TObjectField() = default;

TField* TObjectField::Fields(int Index) const {
  if (Index < 0 || Index >= FieldCount()) throw EListError(u"List index out of bounds");
  return FFields[static_cast<std::size_t>(Index)].get();
}

// An object field has no value of its own: it is null when all its sub-fields are, and so also
// when it has none.
bool TObjectField::IsNull() const {
  FDataSet->CheckActive();
  return std::all_of(FFields.begin(), FFields.end(), [](const auto& f) { return f->IsNull(); });
}

// Lists the sub-fields in order: texts "Main St" and "12" give "(Main St, 12)". Nested object
// fields add their own parentheses.
String TObjectField::GetAsString() const {
  String s = u"(";
  for (std::size_t i = 0; i < FFields.size(); ++i) {
    if (i) s += u", ";
    s += FFields[i]->GetAsString();
  }
  return s + u")";
}

Variant TObjectField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetAsString()); }

void TObjectField::SetAsVariant(const Variant&) {
  throw EDatabaseError(u"Field '" + FFieldName + u"' is set through its sub-fields");
}

TDataSetField::TDataSetField(TDataSet* ADataSet, const TFieldDef& Def, TObjectField* AParent)
    : TObjectField(ADataSet, Def, AParent) {}

TDataSetField::~TDataSetField() = default;

// The nested dataset stands on the rows of the current master record, so "null" means that this
// record has no detail rows. The test may fetch a row.
bool TDataSetField::IsNull() const {
  FDataSet->CheckActive();
  return !FNestedDataSet || FNestedDataSet->IsEmpty();
}

// --- the dataset -------------------------------------------------------------------

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner) {}

TDataSet::~TDataSet() {
  // Derived datasets close themselves; here only the links are undone.
  for (TDataSource* src : FDataSources) {
    src->FDataSet = nullptr;
    src->RemoveFreeNotification(this);
  }
  FDataSources.clear();
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) throw EDatabaseError(u"Cannot perform this operation on a closed dataset");
}

void TDataSet::SetActive(bool Value) {
  if (Value) Open();
  else Close();
}

// Builds a field, with its sub-fields, but gives it no record slot; the slots come from
// LayoutField once the whole tree exists. LayoutField casts by data type alone, so the class
// picked for a type here must match the casts there.
std::unique_ptr<TField> TDataSet::MakeField(const TFieldDef& Def, TObjectField* Parent) {
  std::unique_ptr<TField> f;
  switch (Def.DataType) {
    case ftString: case ftFixedChar: case ftGuid: f = std::make_unique<TStringField>(this, Def, Parent); break;
    case ftWideString: case ftFixedWideChar: f = std::make_unique<TWideStringField>(this, Def, Parent); break;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
      f = std::make_unique<TIntegerField>(this, Def, Parent); break;
    case ftLargeint: f = std::make_unique<TLargeintField>(this, Def, Parent); break;
    case ftBoolean: f = std::make_unique<TBooleanField>(this, Def, Parent); break;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      f = std::make_unique<TFloatField>(this, Def, Parent); break;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: case ftTimeStampOffset:
      f = std::make_unique<TDateTimeField>(this, Def, Parent); break;
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
    case ftTypedBinary: case ftWideMemo: case ftOraBlob: case ftOraClob:
      f = std::make_unique<TBlobField>(this, Def, Parent); break;
    case ftADT: case ftArray: {
      std::unique_ptr<TObjectField> obj;
      if (Def.DataType == ftADT) obj = std::make_unique<TADTField>(this, Def, Parent);
      else obj = std::make_unique<TArrayField>(this, Def, Parent);
      for (const TFieldDef& child : Def.ChildDefs) {
        // The children take the address of the object field as parent. It stays valid when obj
        // moves into f, since only the ownership moves.
        obj->FFields.push_back(MakeField(child, obj.get()));
        obj->FFields.back()->FIndex = static_cast<int>(obj->FFields.size() - 1);
      }
      f = std::move(obj);
      break;
    }
    case ftDataSet: {
      auto ds = std::make_unique<TDataSetField>(this, Def, Parent);
      ds->FNestedDataSet = CreateNestedDataSet(Def);
      // Kept so that BuiltFrom can later tell whether the nested definitions have changed.
      ds->FChildDefs = Def.ChildDefs;
      f = std::move(ds);
      break;
    }
    case ftVariant: f = std::make_unique<TField>(this, Def, Parent); break;
    default: throw EDatabaseError(u"Field '" + Def.Name + u"' has a data type that no field supports");
  }
  return f;
}

// LayoutField fills FValueTypes through KindIndex, so two kinds with the same index would
// overwrite each other's entry.
static_assert((varEmpty & 31) != (varNull & 31) && (varInteger & 31) == 3 && (varInt64 & 31) == 20 &&
                  (varDouble & 31) == 5 && (varUString & 31) == 2 && (varBoolean & 31) == 11 && (varDate & 31) == 7,
              "TField::KindIndex must tell the Variant kinds apart");

// Numbers the slots depth first with three separate counters. Id (integer), Photo (blob), Address
// (ADT of City and Zip) and Lines (dataset) give Id value 0, Photo blob 0, City value 1, Zip value
// 2 and Lines nested 0. An ADT or array field gets no slot of its own, but it enters FFieldList
// ahead of its sub-fields.
void TDataSet::LayoutField(TField* Field, int& Values, int& Blobs, int& Nested) {
  FFieldList.push_back(Field);
  // MakeField chose the class by the data type, so the type tells the class here.
  const TFieldType type = Field->GetDataType();
  if (type == ftDataSet) {
    auto* ds = static_cast<TDataSetField*>(Field);
    ds->FSlot = Nested++;
    FNestedFields.push_back(ds);
  } else if (type == ftADT || type == ftArray) {
    for (auto& child : static_cast<TObjectField*>(Field)->FFields) LayoutField(child.get(), Values, Blobs, Nested);
  } else if (Field->IsBlob()) {
    Field->FSlot = Blobs++;
  } else {
    Field->FSlot = Values++;
    Field->FStoresValue = true;  // the classes of such types keep TField's reading
    Field->FReadsTextAsKept = FamilyOf(type) != kfDate;  // a date field formats its texts
    Field->FKeepsValueKinds = ValuesKeepTheirKinds();
    Field->FDataFamily = static_cast<std::uint8_t>(FamilyOf(type));
    Field->FBytesSlot = -1;  // numbered after the blobs, below
    // A value of the field's own family reads as the field's type, any other as its own kind.
    struct TKind {
      TVarType VarType;
      TFieldType Own;
      TKindFamily Family;
    };
    static constexpr TKind kinds[] = {
        {varInteger, ftLargeint, kfInteger}, {varInt64, ftLargeint, kfInteger}, {varDouble, ftFloat, kfFloat},
        {varUString, ftWideString, kfText},  {varBoolean, ftBoolean, kfBoolean}, {varDate, ftDateTime, kfDate}};
    // Every entry starts as the declared type, and the loop then overrides the kinds that have
    // real values. An ftSmallint field reports an integer as ftSmallint, but a double as ftFloat
    // and a text as ftWideString.
    Field->FValueTypes.fill(type);  // null and empty
    for (const TKind& k : kinds)
      Field->FValueTypes[TField::KindIndex(k.VarType)] = k.Family == Field->FDataFamily ? type : k.Own;
  }
}

// Rebuilds all fields from the definitions, which destroys the old ones: field pointers taken
// earlier are no longer valid. Records laid out for the old fields no longer fit either, so Open
// starts a new store afterwards.
void TDataSet::CreateFields() {
  DestroyFields();
  FFields.reserve(FFieldDefs.Items().size());
  FFieldList.reserve(FFieldDefs.Items().size());
  for (const TFieldDef& def : FFieldDefs.Items()) {
    // Checked again because children may have been added after the definition passed
    // TFieldDefs::Add.
    CheckDef(def);
    FFields.push_back(MakeField(def, nullptr));
    FFields.back()->FIndex = static_cast<int>(FFields.size() - 1);
  }
  int values = 0, blobs = 0, nested = 0;
  for (auto& f : FFields) LayoutField(f.get(), values, blobs, nested);
  FValueCount = values;
  FBlobCount = blobs;
  // The byte slots follow the real blobs: with two blobs and three such value fields they are 2, 3
  // and 4. FBlobCount stays 2, the size NewRecord gives, while FBlobSlotCount becomes 5.
  for (TField* f : FFieldList)
    if (f->FKeepsValueKinds) f->FBytesSlot = blobs++;
  FBlobSlotCount = static_cast<std::size_t>(blobs);
  FNestedCount = nested;
}

// Compares a field with a definition, going down into the sub-fields. The name must match exactly,
// so a mere change of case causes a rebuild. Dataset fields have no FFields to walk and are
// compared by the child definitions kept from MakeField.
bool TDataSet::BuiltFrom(const TField& Field, const TFieldDef& Def) {
  if (Field.FDataType != Def.DataType || Field.FSize != Def.Size || !SameUnits(Field.FFieldName, Def.Name)) return false;
  if (Def.DataType == ftDataSet) return static_cast<const TDataSetField&>(Field).FChildDefs == Def.ChildDefs;
  if (Def.DataType != ftADT && Def.DataType != ftArray) return true;  // other fields have no sub-fields
  const auto& children = static_cast<const TObjectField&>(Field).FFields;
  if (children.size() != Def.ChildDefs.size()) return false;
  for (std::size_t i = 0; i < children.size(); ++i)
    if (!BuiltFrom(*children[i], Def.ChildDefs[i])) return false;
  return true;
}

bool TDataSet::FieldsBuiltFromDefs() const {
  const auto& defs = FFieldDefs.Items();
  // No fields counts as not built, so the first Open always goes through CreateFields.
  if (FFields.empty() || FFields.size() != defs.size()) return false;
  for (std::size_t i = 0; i < defs.size(); ++i)
    if (!BuiltFrom(*FFields[i], defs[i])) return false;
  return true;
}

void TDataSet::DestroyFields() {
  // The first three lists only point at fields, while FFields owns them. They are emptied first so
  // that none is left with dangling pointers.
  FLookups.clear();
  FNestedFields.clear();
  FFieldList.clear();
  FFields.clear();
  FValueCount = FBlobCount = FNestedCount = 0;
  FBlobSlotCount = 0;
}

// Datasets that support ftDataSet fields must override this; otherwise CreateFields, and with it
// Open, fails on such a definition.
std::unique_ptr<TDataSet> TDataSet::CreateNestedDataSet(const TFieldDef& Def) {
  throw EDatabaseError(u"Field '" + Def.Name + u"': " + ClassName() + u" has no nested datasets");
}

TDataRecord TDataSet::NewRecord() const {
  TDataRecord r;
  r.Values.assign(static_cast<std::size_t>(FValueCount), Variant::Null());
  r.Blobs.resize(static_cast<std::size_t>(FBlobCount));
  r.Nested.reserve(static_cast<std::size_t>(FNestedCount));
  // One store is made per nested field and record. Filling the vector with copies of a single
  // pointer would make all of them share the same detail rows.
  for (int i = 0; i < FNestedCount; ++i) r.Nested.push_back(std::make_shared<TDataRecordStore>());
  return r;
}

// Opens in two guarded stages. Until the state is dsBrowse, a failure only has to undo
// InternalOpen; after that the nested datasets, the records and the state must be put back too.
// AfterOpen and AfterScroll fire only once everything has worked. Opening an open dataset does
// nothing.
void TDataSet::Open() {
  if (GetActive()) return;
  if (BeforeOpen) BeforeOpen(this);
  // Set before InternalOpen, so a dataset that has nothing to fetch need not say so.
  FAllFetched = true;
  InternalOpen();
  try {
    // Fields are kept when the definitions still match, so field pointers held by callers survive
    // a close and reopen.
    const bool layoutChanged = !FieldsBuiltFromDefs();
    if (layoutChanged) CreateFields();
    // A store kept empty by Close (a dataset that drops its records) serves again.
    if (!FStore || layoutChanged || (!KeepsRecordsOnClose() && (FStore.use_count() > 1 || !FStore->Records.empty())))
      FStore = std::make_shared<TDataRecordStore>();
    FForgotten = 0;
  } catch (...) {
    InternalClose();
    throw;
  }
  FState = dsBrowse;
  try {
    for (TDataSetField* nf : FNestedFields) nf->FNestedDataSet->Open();
    RecordsChanged();
    InternalFirst();  // may read the first record, which may fail
  } catch (...) {
    // Close does nothing on a nested dataset that is not open, so this is right even if the loop
    // above stopped halfway.
    for (TDataSetField* nf : FNestedFields) nf->FNestedDataSet->Close();
    InternalClose();
    if (!KeepsRecordsOnClose()) DropRecords();
    FState = dsInactive;
    FEof = FBof = true;
    throw;
  }
  if (AfterOpen) AfterOpen(this);
  DoAfterScroll();
}

void TDataSet::Close() {
  if (!GetActive()) return;
  // A record still being inserted is thrown away here, whereas the moves of the cursor post it.
  if (FState == dsInsert) Cancel();
  const bool events = !FClosingForDestruction;
  if (events && BeforeClose) BeforeClose(this);
  for (TDataSetField* nf : FNestedFields) nf->FNestedDataSet->Close();
  InternalClose();
  if (!KeepsRecordsOnClose()) DropRecords();
  FState = dsInactive;
  FRecNo = 0;
  FEof = FBof = true;
  if (events && AfterClose) AfterClose(this);
  // Comes last, so watchers find the dataset already inactive.
  DataChanged();
}

void TDataSet::DropRecords() {
  // A query run again and again keeps its empty store (no two allocations per run); the
  // room of a large walk is given back.
  if (FStore && FStore.use_count() == 1 && FStore->Records.capacity() <= KeptRecordCapacity) FStore->Records.clear();
  else FStore.reset();
  FForgotten = 0;
}

// Frees the records before the cursor in a forward-only walk. FRecNo goes on counting from the
// start of the data and FForgotten says how many records are missing in front, so record n sits at
// position n - FForgotten in the store.
void TDataSet::ForgetPassedRecords() {
  if (FRecordView || !FStore) return;
  auto& records = FStore->Records;
  const auto passed = static_cast<std::size_t>(FRecNo - FForgotten);
  // Waits until at least half of the kept records are passed: with 1000 kept, 400 passed are left
  // and 500 may go, once ForgetRun is reached too. Each erase thus shifts no more records than it
  // removes, which keeps the total cost in line with the length of the walk.
  if (passed < ForgetRun || passed * 2 < records.size()) return;
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(passed));
  FForgotten = FRecNo;
}

void TDataSet::CheckKept(int Index) const {
  // Records below FForgotten are gone from the store, so a step back to one can only be refused.
  // InternalFirst gets round this by reading everything again.
  if (Index < FForgotten) throw EDatabaseError(u"Operation not allowed on a unidirectional dataset");
}

// Runs the source again from its start while the dataset stays open and without open or close
// events. The field objects are kept, so the new definitions must match them. On failure the
// dataset ends up closed and the error goes on to the caller.
void TDataSet::Reread() {
  InternalClose();
  DropRecords();
  if (!FStore) FStore = std::make_shared<TDataRecordStore>();
  FAllFetched = true;
  try {
    InternalOpen();
    if (!FieldsBuiltFromDefs()) throw EDatabaseError(u"The fields of the dataset changed while it was read again");
  } catch (...) {
    InternalClose();
    DropRecords();
    FState = dsInactive;
    FRecNo = 0;
    FEof = FBof = true;
    throw;
  }
}

bool TDataSet::EnsureRecord(int Index) {
  // The visible count is tested again after every fetch, so a fetched record that does not become
  // visible just leads to another fetch. A failed fetch marks the end for good.
  while (VisibleCount() <= Index && !FAllFetched)
    if (!FetchNext()) FAllFetched = true;
  return Index < VisibleCount();
}

void TDataSet::FetchAll() {
  while (!FAllFetched)
    if (!FetchNext()) FAllFetched = true;
}

bool TDataSet::HasCurrent() const { return GetActive() && FRecNo >= 0 && FRecNo < VisibleCount(); }

TDataRecord* TDataSet::CurrentRecord() {
  return const_cast<TDataRecord*>(static_cast<const TDataSet*>(this)->CurrentRecord());
}

void TDataSet::InternalFirst() {
  // The first record is no longer in the store, so it has to be read anew.
  if (FForgotten > 0) Reread();
  FRecNo = 0;
  // On an empty dataset both FEof and FBof are true and FRecNo 0 points at nothing; HasCurrent
  // tells that case apart.
  FEof = !EnsureRecord(0);
  FBof = true;
}

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(this);
  DataChanged();
}

void TDataSet::NotifyDataChanged() {
  // Nested datasets are moved to the rows of the current master record before any watcher runs, so
  // a watcher that reads details sees the right ones. While inserting, they stand on the new
  // record's own store. Without a record they get an empty one.
  if (GetActive()) {
    TDataRecord* rec = FState == dsInsert ? &*FEditRecord : CurrentRecord();
    for (TDataSetField* nf : FNestedFields)
      nf->FNestedDataSet->AttachStore(rec ? rec->Nested[static_cast<std::size_t>(nf->FSlot)] : nullptr);
  }
  // A watcher may change the list (a detail closing itself); walk a copy.
  const std::vector<TDataSource*> sources = FDataSources;
  // A source that left during the walk may already be destroyed, so each one is looked up in the
  // live list before it is called.
  for (TDataSource* src : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), src) != FDataSources.end()) src->DataChanged();
}

// The store is shared, not copied: a row posted in the nested dataset lands directly in the master
// record. A null store becomes an empty one, so FStore can be used without a test.
void TDataSet::AttachStore(std::shared_ptr<TDataRecordStore> AStore) {
  FStore = AStore ? std::move(AStore) : std::make_shared<TDataRecordStore>();
  FForgotten = 0;
  if (!GetActive()) return;
  RecordsChanged();
  InternalFirst();
  DataChanged();
}

void TDataSet::First() {
  CheckActive();
  // Every move of the cursor posts a pending record first, so leaving it saves it; Cancel must be
  // called to discard it.
  if (FState == dsInsert) Post();
  DoBeforeScroll();
  InternalFirst();
  DoAfterScroll();
}

// FEof is set only by a step that finds no further record, and the cursor then stays on the last
// one. With three records, two calls go from 0 to 2 and the third sets FEof, so a loop until Eof
// visits each record once.
void TDataSet::Next() {
  CheckActive();
  if (FState == dsInsert) Post();
  if (FEof) return;
  DoBeforeScroll();
  if (EnsureRecord(FRecNo + 1)) {
    ++FRecNo;
    FBof = false;
    if (ForgetsPassedRecords()) ForgetPassedRecords();
  } else {
    FEof = true;
  }
  DoAfterScroll();
}

void TDataSet::Prior() {
  CheckActive();
  if (FState == dsInsert) Post();
  if (FBof) return;
  // Raises before the scroll event fires and before the cursor changes.
  if (FRecNo > 0) CheckKept(FRecNo - 1);
  DoBeforeScroll();
  if (FRecNo > 0) {
    --FRecNo;
    FEof = false;
  } else {
    FBof = true;
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckActive();
  if (FState == dsInsert) Post();
  DoBeforeScroll();
  // The last record is known only when everything has been fetched, which can take long on a large
  // source.
  FetchAll();
  const int n = VisibleCount();
  FRecNo = n > 0 ? n - 1 : 0;
  FEof = true;
  FBof = n == 0;
  DoAfterScroll();
}

// Moves up to Distance records and returns the signed number actually passed: from record 2, a
// move by -5 returns -2 and sets FBof. Only running into an end sets a flag; landing exactly on
// the first or last record does not.
int TDataSet::MoveBy(int Distance) {
  CheckActive();
  if (FState == dsInsert) Post();
  if (Distance == 0 || (Distance > 0 && FEof) || (Distance < 0 && FBof)) return 0;
  // The farthest record is checked before anything moves. With 8 forgotten and the cursor at 10,
  // -2 is allowed and -5 raises instead of stopping halfway.
  if (Distance < 0) CheckKept(std::max(FRecNo + Distance, 0));
  DoBeforeScroll();
  int moved = 0;
  if (Distance > 0) {
    FBof = false;
    while (moved < Distance) {
      if (!EnsureRecord(FRecNo + 1)) {
        FEof = true;
        break;
      }
      ++FRecNo;
      ++moved;
    }
    if (ForgetsPassedRecords()) ForgetPassedRecords();
  } else {
    FEof = false;
    while (moved > Distance) {
      if (FRecNo == 0) {
        FBof = true;
        break;
      }
      --FRecNo;
      --moved;
    }
  }
  DoAfterScroll();
  return moved;
}

bool TDataSet::IsEmpty() const {
  CheckActive();
  // May fetch to find out, hence the const_cast: the cursor stays put, but the store can grow.
  return const_cast<TDataSet*>(this)->EnsureRecord(0) == false;
}

int TDataSet::GetRecordCount() const {
  if (!GetActive()) return 0;
  // -1 says that the number is not known yet because records remain to be fetched; CountRecords
  // finds it.
  return FAllFetched ? VisibleCount() : -1;
}

std::int64_t TDataSet::CountRecords(const std::function<bool(std::int64_t)>& Progress) {
  CheckActive();
  for (std::uint32_t fetched = 1; !FAllFetched; ++fetched) {
    if (!FetchNext()) FAllFetched = true;
    // Progress is called once in 65536 fetches and gets the number of visible records. If it
    // returns false the count ends with -1; the records fetched so far stay, and a later call
    // carries on from there.
    if (Progress && (fetched & 0xFFFF) == 0 && !Progress(VisibleCount())) return -1;
  }
  FetchAll();
  return VisibleCount();
}

TField* TDataSet::Fields(int Index) const {
  if (Index < 0 || Index >= FieldCount()) throw EListError(u"List index out of bounds");
  return FFields[static_cast<std::size_t>(Index)].get();
}

TField* TDataSet::FindField(StringView FieldName) const {
  // Reports ask for the same few names on every record: answers are kept by exact text
  // while the fields stay (CreateFields and DestroyFields forget them).
  for (const auto& [name, field] : FLookups)
    if (SameUnits(name, FieldName)) return field;
  TField* found = FindFieldUncached(FieldName);
  // Misses are kept too, as null. Once the list is full, further names are searched afresh each
  // time. Spellings that differ in case take separate entries for the same field.
  if (FLookups.size() < MaxFieldLookups) {
    if (FLookups.empty()) FLookups.reserve(8);
    FLookups.emplace_back(String(FieldName), found);
  }
  return found;
}

TField* TDataSet::FindFieldUncached(StringView FieldName) const {
  // Top-level names win. Sub-fields answer only to their full path, so "City" does not find
  // Address.City.
  for (const auto& f : FFields)
    if (AnsiSameText(f->GetFieldName(), FieldName)) return f.get();
  for (TField* f : FFieldList)
    if (f->GetParentField() && AnsiSameText(f->GetFullName(), FieldName)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(StringView FieldName) const {
  if (TField* f = FindField(FieldName)) return f;
  throw EDatabaseError(u"Field '" + String(FieldName) + u"' not found");
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  // The cast gives null both for a null Field and for one that is no blob, so one test covers
  // them.
  auto* blob = dynamic_cast<TBlobField*>(Field);
  if (!blob || blob->GetDataSet() != this)
    throw EDatabaseError(u"Field '" + (Field ? Field->GetFieldName() : String()) + u"' is no blob field of this dataset");
  CheckActive();
  // Checked when the stream is made, so that the error comes now and not when the stream writes
  // back as it is freed.
  if (Mode != bmRead && FState != dsInsert)
    throw EDatabaseError(u"Dataset not in insert mode: field '" + Field->GetFieldName() + u"' cannot be set");
  return std::make_unique<TBlobStream>(blob, Mode);
}

void TDataSet::Append() {
  CheckActive();
  if (!CanModify()) throw EDatabaseError(u"Cannot modify a read-only dataset");
  if (FState == dsInsert) Post();
  // The rest of the source is fetched first, so that the new record comes after the existing ones
  // and not in the middle of them.
  FetchAll();
  FEditRecord = NewRecord();
  FState = dsInsert;
  DataChanged();
}

void TDataSet::Post() {
  // Moves the edit record to the end of the store and returns to browsing before RecordAppended is
  // told its position in the store. The cursor then goes to the last visible record, which need
  // not be the new one if that is not visible.
  if (FState != dsInsert) throw EDatabaseError(u"Dataset not in insert mode");
  FStore->Records.push_back(std::move(*FEditRecord));
  FEditRecord.reset();
  FState = dsBrowse;
  RecordAppended(static_cast<int>(FStore->Records.size()) - 1);
  const int n = VisibleCount();
  FRecNo = n > 0 ? n - 1 : 0;
  FEof = n == 0;
  FBof = n <= 1;
  DataChanged();
}

void TDataSet::Cancel() {
  // Harmless outside insert mode, so error paths such as the one in AppendRecord can call it
  // without a test.
  if (FState != dsInsert) return;
  FEditRecord.reset();
  FState = dsBrowse;
  DataChanged();
}

// Values go to the top-level fields in order. Fewer values than fields leave the rest null, and
// too many are refused before a record is begun.
void TDataSet::AppendRecord(std::initializer_list<Variant> Values) {
  if (static_cast<int>(Values.size()) > FieldCount() && GetActive())
    throw EDatabaseError(u"More values than fields");
  Append();
  try {
    int i = 0;
    for (const Variant& v : Values) FFields[static_cast<std::size_t>(i++)]->SetAsVariant(v);
    Post();
  } catch (...) {
    // A value that a field rejects discards the whole new record, so no half-filled one is left
    // pending.
    Cancel();
    throw;
  }
}

// --- data source -------------------------------------------------------------------

TDataSource::~TDataSource() {
  // Takes this source out of the dataset's list, which would otherwise keep a pointer to a
  // destroyed object.
  SetDataSet(nullptr);
  FLinks.clear();
}

void TDataSource::SetDataSet(TDataSet* Value) {
  // Setting the same dataset again tells the watchers nothing.
  if (Value == FDataSet) return;
  if (FDataSet) {
    auto& list = FDataSet->FDataSources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = Value;
  if (FDataSet) {
    // Both registrations are needed: the list brings data changes, and the free notification tells
    // when the dataset is destroyed.
    FDataSet->FDataSources.push_back(this);
    FreeNotification(FDataSet);
  }
  // Watchers are not called while this source itself is being destroyed.
  if (!Destroying()) DataChanged();
}

void TDataSource::AddLink(const void* Client, TDataChangeEvent Event) {
  // Each client has at most one link; adding it again replaces the event and puts the client last
  // in the calling order.
  RemoveLink(Client);
  FLinks.emplace_back(Client, std::move(Event));
}

void TDataSource::RemoveLink(const void* Client) {
  FLinks.erase(std::remove_if(FLinks.begin(), FLinks.end(), [&](const auto& l) { return l.first == Client; }),
               FLinks.end());
}

void TDataSource::DataChanged() {
  const auto links = FLinks;  // a watcher may remove itself
  for (const auto& l : links)
    if (l.second) l.second(this);
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The dataset is going away, so only the pointer is cleared and its list is not touched.
  // Watchers are then told, and find no dataset.
  if (Operation == opRemove && AComponent == FDataSet) {
    FDataSet = nullptr;
    DataChanged();
  }
}

}  // namespace qx
