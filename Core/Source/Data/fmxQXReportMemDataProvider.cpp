// The named-dataset provider: splitting a query text into the dataset name and its typed
// conditions, and handing both to a processor of the condition-processor class.
#include "Data/fmxQXReportMemDataProvider.h"

#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Splits a query text at its first comma into a dataset name and a list of typed field=value
// conditions, then builds a processor that holds both. A text without a comma goes straight to the
// base provider. Otherwise the dataset is created first, asked whether it supports conditions, and
// only then is the rest parsed by a character-driven state machine that types and appends a
// condition as its value ends. The dataset and the condition list stay owned locally until the
// processor takes them over.
bool IsIntegerText(const String& s) {
  if (s.empty()) return false;
  std::size_t i = (s[0] == u'+' || s[0] == u'-') ? 1 : 0;
  for (; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// Types the value text and appends a condition; False when an unquoted value is neither
// true, false, an integer nor a number.
bool AddCondition(TQXReportConditionList& List, const String& Name, const String& Text, bool Quoted) {
  Variant value;
  // Quoting decides the type before the content is looked at, so '12' and 'true' stay text.
  if (Quoted) {
    value = Text;
  } else if (AnsiSameText(Text, u"true")) {
    value = true;
  } else if (AnsiSameText(Text, u"false")) {
    value = false;
  } else if (IsIntegerText(Text)) {
    std::int32_t i = 0;
    // Text that looks like an integer is not retried as a float: 3000000000 exceeds 32 bits and
    // fails, whereas 3000000000.0 goes to the branch below and becomes a double.
    if (!TryStrToInt(Text, i)) return false;  // a lone sign, or too many digits
    value = i;
  } else {
    String t = Text;
    const Char sep = FormatSettings().DecimalSeparator;
    // Query texts write decimals with a point, but TryStrToFloat gets the global separator: where
    // that is a comma, 1.5 is handed over as "1,5".
    if (sep != u'.') {
      const std::size_t dot = t.find(u'.');
      if (dot != String::npos) t[dot] = sep;
    }
    double d = 0;
    if (!TryStrToFloat(t, d)) return false;
    value = d;
  }
  auto cond = std::make_unique<TQXReportCondition>();
  cond->FieldName = Name;
  cond->Value = std::move(value);
  List.Add(std::move(cond));
  return true;
}

}  // namespace

// A null list is replaced by an empty one, because GetConditions and Condition dereference
// FConditions without a check.
TQXReportDBQueryProcessorWithConditions::TQXReportDBQueryProcessorWithConditions(
    TDataSet* ADataSet, bool ADestroyAfterUse, TQXReportRecordCountMode AUseRecordCount,
    std::unique_ptr<TQXReportConditionList> AConditions)
    : TQXReportDBQueryProcessor(ADataSet, ADestroyAfterUse, AUseRecordCount),
      FConditions(AConditions ? std::move(AConditions) : std::make_unique<TQXReportConditionList>()) {}

TQXReportDBQueryProcessorWithConditions::~TQXReportDBQueryProcessorWithConditions() { FConditions.reset(); }

TQXReportCondDBQueryProcessorClass TQXReportDBMemDataProvider::GetCondQueryProcessorClass() {
  return TQXReportCondDBQueryProcessorClass::Of<TQXReportDBQueryProcessorWithConditions>();
}

// With this answer, a query text containing a comma yields null; a descendant must override it
// before conditions can reach a processor.
bool TQXReportDBMemDataProvider::DoesDataSetSupportConditions(TDataSet*) { return false; }

std::unique_ptr<TQXReportQueryProcessor> TQXReportDBMemDataProvider::CreateQueryProcessor(const String& DataQuery) {
  const std::size_t comma = DataQuery.find(u',');
  if (comma == String::npos) return TQXReportDBDataProvider::CreateQueryProcessor(DataQuery);
  bool destroyAfterUse = true;
  TQXReportRecordCountMode mode = FUseRecordCount;
  TDataSet* ds = CreateDataSet(DataQuery.substr(0, comma), destroyAfterUse, mode);
  if (!ds) return nullptr;
  // Holds null when the dataset is not ours, so the early returns below never delete a dataset
  // that belongs to someone else.
  std::unique_ptr<TDataSet> owned(destroyAfterUse ? ds : nullptr);  // freed on every failure path
  if (!DoesDataSetSupportConditions(ds)) return nullptr;
  auto conditions = std::make_unique<TQXReportConditionList>();
  if (!ParseConditions(DataQuery.substr(comma + 1), *conditions)) return nullptr;
  TQXReportCondDBQueryProcessorClass cls = GetCondQueryProcessorClass();
  // Tested before the release below, while owned can still free the dataset.
  if (!cls.Create) return nullptr;
  owned.release();  // the processor takes the dataset when it is ours
  auto proc = cls.Create(ds, destroyAfterUse, mode, std::move(conditions));
  proc->FSupportsRecordCountByDefault = SupportsRecordCountByDefault();
  return proc;
}

// Conditions are added when their end is seen. For "Country='USA', Paid=true" the comma adds the
// text USA, and the end of the input adds the Boolean true through the final switch.
bool TQXReportDBMemDataProvider::ParseConditions(const String& S, TQXReportConditionList& List) {
  if (Trim(S).empty()) return false;
  TParseState state = psBeforeField;
  String name, value;
  for (Char c : S) {
    switch (state) {
      case psBeforeField:
        if (c != u' ') {
          name = String(1, c);
          state = psField;
        }
        break;
      case psField:
        // A space ends the name, so field names cannot contain spaces; "Paid = true" is still
        // accepted, since spaces around the equals sign are skipped.
        if (c == u' ') state = psBeforeOperation;
        else if (c == u',') return false;
        else if (c == u'=') state = psBeforeValue;
        else name += c;
        break;
      case psBeforeOperation:
        if (c == u'=') state = psBeforeValue;
        else if (c != u' ') return false;
        break;
      case psOperation:  // no transition leads here
        return false;
      case psBeforeValue:
        if (c == u'\'') {
          value.clear();
          state = psString;
        } else if (c != u' ') {
          value = String(1, c);
          state = psValue;
        }
        break;
      case psString:
        // An apostrophe may close the string or be the first of a doubled pair; psQuote lets the
        // next character decide, so 'it''s' yields it's.
        if (c == u'\'') state = psQuote;
        else value += c;
        break;
      case psValue:
        // A comma always ends an unquoted value, so a decimal comma cannot be used: "Price=1,5"
        // adds the integer 1, then fails because "5" is read as a field name without a value.
        if (c == u' ' || c == u',') {
          if (!AddCondition(List, name, value, false)) return false;
          state = c == u' ' ? psBeforeDelim : psBeforeField;
        } else {
          value += c;
        }
        break;
      case psQuote:
        if (c == u' ' || c == u',') {
          if (!AddCondition(List, name, value, true)) return false;
          state = c == u' ' ? psBeforeDelim : psBeforeField;
        } else if (c == u'\'') {
          value += u'\'';
          state = psString;
        } else {
          return false;
        }
        break;
      case psBeforeDelim:
        // Once spaces follow a value, only a comma may introduce the next condition; "A=1 B=2" is
        // refused.
        if (c == u',') state = psBeforeField;
        else if (c != u' ') return false;
        break;
    }
  }
  // The end of the text closes a pending value. Trailing spaces are fine, but a trailing comma, a
  // name without a value or an unclosed string gives False.
  switch (state) {
    case psValue: return AddCondition(List, name, value, false);
    case psQuote: return AddCondition(List, name, value, true);
    case psBeforeDelim: return true;
    default: return false;
  }
}

}  // namespace qx
