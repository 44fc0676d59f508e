// fmxQXReportDataProvider: the comparison rules, the typed-value helpers of the query
// processor and the base behaviour of processors and data providers.
#include "Data/fmxQXReportDataProvider.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Expressions/fmxQXReportTypes.h"
#include "Quillon/QXTypes.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Absolute, not relative: 0.1 + 0.2 equals 0.3 under it, but so do any two values closer than
// this, however small both are.
constexpr double FloatTolerance = 1e-8;
// Date-times are counted in days, so one millisecond is a day divided by 86400000.
constexpr double OneMillisecond = 1.0 / 86400000.0;

// A present value read as a number: Booleans are 1 and 0 (as VarToNumber reads them),
// integers stay exact, dates are their day count and text goes through the Variant
// conversion (which raises for text that is no number).
struct TNumber {
  // Selects the member that holds the value: Integer when true, Float when false. The other one is
  // just filled with zero, so read through AsFloat unless both sides are known to be integers.
  bool IsInteger;
  std::int64_t Integer;
  double Float;

  double AsFloat() const noexcept { return IsInteger ? static_cast<double>(Integer) : Float; }
};

TNumber NumberOf(const Variant& V) {
  switch (V.VarType()) {
    case varBoolean: return {true, V.BoolValue() ? 1 : 0, 0.0};
    case varInteger:
    case varInt64: return {true, V.OrdinalValue(), 0.0};
    case varDouble: return {false, 0, V.DoubleValue()};
    case varDate: return {false, 0, V.DateValue()};
    default: return {false, 0, V.ToDouble()};
  }
}

// A present value read as a date-time: text through the Variant's date conversion, every
// other kind as its number.
double DateTimeOf(const Variant& V) {
  if (V.IsString()) return V.ToDateTime();
  return NumberOf(V).AsFloat();
}

// The text of V without a copy when V already holds one.
StringView TextOf(const Variant& V, String& Buffer) {
  if (V.IsString()) return V.StringValue();
  Buffer = VarToUStr(V);
  return Buffer;
}

int Sign(std::ptrdiff_t Value) noexcept { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

// Gives the difference of the first unequal code units, or of the lengths when one text starts
// with the other: "abc" against "abcde" gives -2. Callers may rely on the sign only.
int CompareCodeUnits(StringView A, StringView B) noexcept {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return static_cast<int>(A[i]) - static_cast<int>(B[i]);
  const std::ptrdiff_t diff = static_cast<std::ptrdiff_t>(A.size()) - static_cast<std::ptrdiff_t>(B.size());
  // Lengths beyond the int range keep their sign.
  if (diff > INT32_MAX || diff < -INT32_MAX) return Sign(diff);
  return static_cast<int>(diff);
}

int CompareIntegers(const Variant& A, const Variant& B) {
  // Two ordinals are compared as 64-bit integers because a double cannot tell 9007199254740993
  // from 9007199254740992.
  if (A.IsOrdinal() && B.IsOrdinal()) {
    const std::int64_t x = A.OrdinalValue(), y = B.OrdinalValue();
    return x == y ? 0 : (x > y ? 1 : -1);
  }
  // At least one side is not an ordinal here. A text such as "12" is read as the floating value
  // 12.0, so against the integer 12 it compares equal, and no tolerance is applied.
  const TNumber a = NumberOf(A), b = NumberOf(B);
  if (a.IsInteger && b.IsInteger) return a.Integer == b.Integer ? 0 : (a.Integer > b.Integer ? 1 : -1);
  const double x = a.AsFloat(), y = b.AsFloat();
  return x == y ? 0 : (x > y ? 1 : -1);
}

int CompareFloats(const Variant& A, const Variant& B) {
  const double x = A.IsDouble() ? A.DoubleValue() : NumberOf(A).AsFloat();
  const double y = B.IsDouble() ? B.DoubleValue() : NumberOf(B).AsFloat();
  // The exact test comes first because two equal infinities differ by NaN, which is never below
  // the tolerance.
  if (x == y || std::fabs(x - y) < FloatTolerance) return 0;
  return x > y ? 1 : -1;
}

int CompareDateTimes(const Variant& A, const Variant& B) {
  const double x = DateTimeOf(A), y = DateTimeOf(B);
  // Values less than a millisecond apart count as the same moment, which absorbs the rounding of
  // day fractions.
  if (x == y || std::fabs(x - y) < OneMillisecond) return 0;
  return x > y ? 1 : -1;
}

// Text equality: both sides are taken as text (a number on one side as its text, so the
// comparison never fails), then compared code unit for code unit or case-insensitively.
bool TextEqualTo(StringView A, const Variant& B, bool CaseSensitive) {
  String buffer;
  const StringView b = TextOf(B, buffer);
  return CaseSensitive ? A == b : AnsiCompareText(A, b) == 0;
}
bool TextEqual(const Variant& A, const Variant& B, bool CaseSensitive) {
  String buffer;
  // This buffer keeps the text of A alive during the call; TextEqualTo has its own for B.
  return TextEqualTo(TextOf(A, buffer), B, CaseSensitive);
}

// Order of the missing values (empty or null): True with Res set when at least one is missing.
bool CompareMissing(const Variant& Val1, const Variant& Val2, int& Res) noexcept {
  // A missing value sorts before every present one, and two missing values are equal whether empty
  // or null: null against 5 gives -1, 5 against null gives 1. Res is left alone when both are
  // present, so the caller goes on to compare the values.
  const bool missing1 = VarIsClearOrNull(Val1), missing2 = VarIsClearOrNull(Val2);
  if (!missing1 && !missing2) return false;
  Res = missing1 == missing2 ? 0 : (missing1 ? -1 : 1);
  return true;
}

}  // namespace

// Folds kinds that share a comparison rule, so the switches of the comparing methods need only
// four cases. Booleans then compare as 1 and 0.
TQXReportFieldType NormalizeComparisonFieldType(TQXReportFieldType FieldType) noexcept {
  if (FieldType == qxrftBoolean) return qxrftInteger;
  if (QXReportIsDateTimeFieldType(FieldType)) return qxrftDateTime;
  return FieldType;
}

// --- comparison rules ---------------------------------------------------------------------

bool TQXReportQueryProcessor::AreEqualVariants(TQXReportFieldType FieldType, const Variant& Val1,
                                               const Variant& Val2, bool CaseSensitive) {
  int missing = 0;
  // With a missing side the result is settled here: 0 means both are missing, which counts as
  // equal for any field type.
  if (CompareMissing(Val1, Val2, missing)) return missing == 0;
  switch (NormalizeComparisonFieldType(FieldType)) {
    case qxrftText: return TextEqual(Val1, Val2, CaseSensitive);
    case qxrftInteger: return CompareIntegers(Val1, Val2) == 0;
    case qxrftFloat: return CompareFloats(Val1, Val2) == 0;
    case qxrftDateTime: return CompareDateTimes(Val1, Val2) == 0;
    // Present values of a kind without a rule are never equal here, while CompareVariants gives 0
    // for them.
    default: return false;
  }
}

int TQXReportQueryProcessor::CompareVariants(TQXReportFieldType FieldType, const Variant& Val1,
                                             const Variant& Val2, bool CaseSensitive) {
  int res = 0;
  if (CompareMissing(Val1, Val2, res)) return res;
  switch (NormalizeComparisonFieldType(FieldType)) {
    case qxrftText: {
      // Each side needs its own buffer, as converting the second value into a shared one would
      // invalidate the first view.
      String buffer1, buffer2;
      const StringView text1 = TextOf(Val1, buffer1), text2 = TextOf(Val2, buffer2);
      return CaseSensitive ? CompareCodeUnits(text1, text2) : AnsiCompareText(text1, text2);
    }
    case qxrftInteger: return CompareIntegers(Val1, Val2);
    case qxrftFloat: return CompareFloats(Val1, Val2);
    case qxrftDateTime: return CompareDateTimes(Val1, Val2);
    default: return 0;
  }
}

// The field type is worked out from the values themselves. False means they cannot be compared,
// and Res then keeps what it held before: a date against a number, or a text that does not convert
// to the other side's kind.
bool TQXReportQueryProcessor::CompareVariantsEx(const Variant& Val1, const Variant& Val2, int& Res,
                                                bool CaseSensitive) {
  if (CompareMissing(Val1, Val2, Res)) return true;
  TQXReportFieldType t1 = NormalizeComparisonFieldType(GetVariantType(Val1));
  TQXReportFieldType t2 = NormalizeComparisonFieldType(GetVariantType(Val2));
  // An integer beside a float is compared with the float tolerance, so 3 and 3.000000001 are
  // equal.
  if ((t1 == qxrftInteger && t2 == qxrftFloat) || (t1 == qxrftFloat && t2 == qxrftInteger))
    t1 = t2 = qxrftFloat;
  try {
    if (t1 == t2 && (t1 == qxrftText || t1 == qxrftInteger || t1 == qxrftFloat || t1 == qxrftDateTime)) {
      Res = CompareVariants(t1, Val1, Val2, CaseSensitive);
      return true;
    }
    // Text against another kind is read as that kind.
    if (t1 == qxrftText && t2 != qxrftUnknown) {
      Res = CompareVariants(t2, Val1, Val2, CaseSensitive);
      return true;
    }
    if (t2 == qxrftText && t1 != qxrftUnknown) {
      Res = CompareVariants(t1, Val1, Val2, CaseSensitive);
      return true;
    }
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

TQXReportFieldType TQXReportQueryProcessor::GetVariantType(const Variant& V) noexcept {
  switch (V.VarType()) {
    case varDouble: return qxrftFloat;
    // The date part counts toward zero, so every value within one day of the base date
    // (either side) is a time of day.
    case varDate: return std::trunc(V.DateValue()) == 0.0 ? qxrftTime : qxrftDateTime;
    case varBoolean: return qxrftBoolean;
    case varInteger:
    case varInt64: return qxrftInteger;
    case varUString: return qxrftText;
    default: return qxrftUnknown;
  }
}

// --- typed values of a field ---------------------------------------------------------------

Variant TQXReportQueryProcessor::GetAsVariant(TQXReportFieldHandle Field, bool AllowNull) {
  // Without AllowNull an empty field is not singled out, and the result is whatever the typed
  // getter returns for it. Kinds without a getter below give null either way.
  if (AllowNull && IsFieldEmpty(Field)) return Variant::Null();
  const TQXReportFieldType type = GetFieldType(Field);
  switch (type) {
    case qxrftText: return Variant(GetAsString(Field));
    case qxrftInteger: return Variant(GetAsInteger(Field));
    case qxrftFloat: return Variant(GetAsFloat(Field));
    case qxrftBoolean: return Variant(GetAsBoolean(Field));
    default:
      if (QXReportIsDateTimeFieldType(type)) return Variant::FromDateTime(GetAsDateTime(Field));
      return Variant::Null();
  }
}

bool TQXReportQueryProcessor::IsEqual(TQXReportFieldHandle Field, const Variant& Val, bool CaseSensitive) {
  // A null Val asks whether the field is empty, so no typed getter is called for it.
  if (Val.IsNull()) return IsFieldEmpty(Field);
  const TQXReportFieldType type = GetFieldType(Field);
  switch (type) {
    case qxrftText:
      // Compares with the text the processor already holds, saving a copy per record; a null
      // pointer only means there is no such text, and GetAsString is used instead.
      if (const String* kept = PeekAsString(Field)) return TextEqualTo(*kept, Val, CaseSensitive);
      return TextEqual(Variant(GetAsString(Field)), Val, CaseSensitive);
    // The case flag matters only for text, so the other kinds pass False.
    case qxrftInteger: return AreEqualVariants(qxrftInteger, Variant(GetAsInteger(Field)), Val, false);
    case qxrftBoolean: return AreEqualVariants(qxrftInteger, Variant(GetAsBoolean(Field)), Val, false);
    case qxrftFloat: return AreEqualVariants(qxrftFloat, Variant(GetAsFloat(Field)), Val, false);
    default:
      if (QXReportIsDateTimeFieldType(type))
        return AreEqualVariants(qxrftDateTime, Variant::FromDateTime(GetAsDateTime(Field)), Val, false);
      return false;
  }
}

// --- base behaviour of the processor --------------------------------------------------------

bool TQXReportQueryProcessor::ForceRecordCount() { return true; }

// Null sends the caller to GetAsString, so a descendant need not override this.
const String* TQXReportQueryProcessor::PeekAsString(TQXReportFieldHandle) { return nullptr; }

// These typed getters have no return statement, so RaiseMethodError must never return. A
// descendant overrides those its field types need, as GetAsVariant and IsEqual choose the getter
// by GetFieldType.
std::int64_t TQXReportQueryProcessor::GetAsInteger(TQXReportFieldHandle) { RaiseMethodError(u"GetAsInteger"); }
double TQXReportQueryProcessor::GetAsFloat(TQXReportFieldHandle) { RaiseMethodError(u"GetAsFloat"); }
TDateTime TQXReportQueryProcessor::GetAsDateTime(TQXReportFieldHandle) { RaiseMethodError(u"GetAsDateTime"); }
std::unique_ptr<TStream> TQXReportQueryProcessor::GetAsStream(TQXReportFieldHandle) {
  RaiseMethodError(u"GetAsStream");
}
bool TQXReportQueryProcessor::GetAsBoolean(TQXReportFieldHandle) { RaiseMethodError(u"GetAsBoolean"); }
std::unique_ptr<TQXReportQueryProcessor> TQXReportQueryProcessor::GetAsQueryProcessor(TQXReportFieldHandle) {
  RaiseMethodError(u"GetAsQueryProcessor");
}

void TQXReportQueryProcessor::RaiseMethodError(const String& MethodName) const {
  // ClassName names the actual descendant, which shows where the override is absent.
  throw EQuillonError(u"The method " + MethodName + u" is not supported in " + ClassName());
}

// --- base behaviour of the data provider -----------------------------------------------------

void TQXReportDataProvider::GetTableList(TStrings& List) { List.Clear(); }
void TQXReportDataProvider::GetFieldList(const String&, TStrings& List) { List.Clear(); }
// By default the table name is itself the query text.
String TQXReportDataProvider::GetDataQueryForTableName(const String& TableName) { return TableName; }
bool TQXReportDataProvider::IsMasterDetailPredefined() { return false; }
String TQXReportDataProvider::GetDataQueryForDetail(const String&, TStrings&) { return String(); }
bool TQXReportDataProvider::IsDetailTableName(const String&) { return false; }
bool TQXReportDataProvider::IsMasterTableName(const String&) { return false; }
void TQXReportDataProvider::GetDetailTableList(const String&, TStrings& List) { List.Clear(); }

String TQXReportDataProvider::QuoteLiteralValue(const String& Value, Char) { return Value; }

std::unique_ptr<TQXReportQueryProcessor> TQXReportDataProvider::CreateQueryProcessor(
    const TQXReportQueryParameters& Query) {
  // Writes the values into the text and goes on to the virtual text overload, so a provider that
  // knows nothing of parameters only has to implement that one.
  return CreateQueryProcessor(SpliceQueryParameters(Query));
}

bool TQXReportDataProvider::SupportsQueryParameters() { return false; }

String TQXReportDataProvider::GetQueryParameterPlaceholder(int Index) {
  // Asked for every parameter of every query: the first nine without a number conversion.
  if (Index >= 0 && Index < 9) return String{u'?', static_cast<Char>(u'1' + Index)};
  // Widened before adding 1, so the largest int does not overflow.
  return u"?" + IntToStr(static_cast<std::int64_t>(Index) + 1);
}

Char TQXReportDataProvider::GetQueryStringQuote() { return u'\''; }

// Replaces each item's span of the statement by its text and copies what lies between. For "X=#
// AND Y=#", items at 2 and 10 of length 1 with the texts ab (quoted) and 5 give "X='ab' AND Y=5".
String TQXReportDataProvider::SpliceQueryParameters(const TQXReportQueryParameters& Query) {
  const String& statement = Query.Statement;
  String result;
  // The 16 characters per item are only an estimate to save reallocations; the string grows if the
  // values are longer.
  result.reserve(statement.size() + 16 * Query.Items.size());
  std::size_t done = 0;
  for (const TQXReportQueryParameter& p : Query.Items) {
    // Items must come in ascending order without overlap. The first test also keeps the unsigned
    // subtraction below from wrapping around.
    if (p.Position < done || p.Position + p.Length > statement.size())
      throw EQuillonError(u"A query parameter lies outside its statement text");
    result.append(statement, done, p.Position - done);
    // A zero Quote marks a value that goes in as it stands, such as a number.
    if (p.Quote) {
      result += p.Quote;
      // The base QuoteLiteralValue returns the value unchanged; doubling the quotes inside it is
      // left to a provider's override.
      result += QuoteLiteralValue(p.Text, p.Quote);
      result += p.Quote;
    } else {
      result += p.Text;
    }
    done = p.Position + p.Length;
  }
  // Copies the tail after the last item, or the whole statement when there are no items.
  result.append(statement, done, String::npos);
  return result;
}

}  // namespace qx
