// Expression services of the generator: the three callbacks of the expression calculator
// (identifier values, function information, function values), the query() function, truth
// values, and the value strings of visualizers and colour changers.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "Expressions/fmxQXReportExprCalculator.h"
#include "Expressions/fmxQXReportExprFunctions.h"
#include "Expressions/fmxQXReportFunctions.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "Expressions/fmxQXReportTypes.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Only the answer of the lookup matters here; func and calc are required outputs that are thrown
// away. FunctionInfoForExpr and CalculateFunctionForExpr both ask through this test, so they agree
// on which names are aggregates.
bool IsAggregateName(const String& Name) {
  TQXReportFunction func = qxrfMin;
  TQXReportCustomAggregateFunctionCalculator* calc = nullptr;
  return GetAggregateFunction(Name, func, calc);
}

// The aggregate Name over the session's cross-tab values of field Arg. Found False: no such
// aggregate. Otherwise Error is 0 on success, else the failure's code.
bool CalculateAggregate(TQXReportGenerationSession* Session, const String& Name, const String& Arg, Variant& Res,
                        bool& Found, int& Error) {
  // An unknown name leaves Res clear and Error 0, the same Error as success has, so a caller must
  // look at Found or the result before it trusts Error.
  Res.Clear();
  Error = 0;
  TQXReportFunction func = qxrfMin;
  TQXReportCustomAggregateFunctionCalculator* calc = nullptr;
  Found = GetAggregateFunction(Name, func, calc);
  if (!Found) return false;
  std::shared_ptr<IQXReportValueMatrix> matrix;
  int index = -1;
  // A null session, a field the cross-tab has no values for and a null matrix all end as a bad
  // parameter. The test has to come before *matrix is read below.
  if (!Session || !Session->GetCrossTabValues(Arg, matrix, index) || !matrix) {
    Error = qxrgeFuncBadParam;
    return false;
  }
  // A custom calculator, when the lookup gave one, takes the place of the built-in routine, and
  // func is then not used.
  const bool ok = calc ? calc->CalculateFunction(Name, *matrix, index, Res)
                       : CalculateAggregateFunction(func, *matrix, index, Res);
  if (!ok) Error = qxrgeFuncCannotBeCalculated;
  return ok;
}

// The field name that "#" alone stands for, or Name trimmed.
String CrossTabName(TQXReportGenerationSession* Session, const String& Name) {
  // Session is used without a test and must have a cross-tab: both callers check CrossTab() first.
  // "#" followed only by spaces also gives the column level's field.
  String name = Trim(Name);
  if (name.empty()) name = QXReportGetCrossTabColumnLevelFieldName(Session->CrossTab());
  return name;
}

// The value of a value string: V (neither empty nor null) converted to the integer,
// float or Boolean that Rest's type word asks for (or to its own kind), through a field
// object when the type word names one.
bool ConvertValueStringValue(TCustomQXReportGenerator& G, const String& S, const String& Rest,
                             TQXReportGenerationSession* Session, Variant& V, bool& Ok) {
  // Ok is cleared here but never set in this function, so the caller must pass it in as True.
  auto fail = [&](TQXReportGeneratorError Code) {
    Ok = false;
    V = Variant::Null();
    return G.ShowError(Code, Session, S);
  };
  TQXReportFieldType source = TQXReportQueryProcessor::GetVariantType(V);
  String rest = Rest, typeWord, format;
  // Every report below leaves the value invalid, so a value that failed never reaches a
  // visualizer or colour changer; the report's answer is the result.
  if (!TCustomQXReportGenerator::DoExtractTypeAndFormat(rest, typeWord, format))
    return fail(qxrgeInvalidFormatString);
  // Without a type word this stays qxrftUnknown, and AdjustFieldTypes then replaces it with the
  // source kind: a plain integer stays an integer, while a plain text becomes a text request and
  // is refused below.
  TQXReportFieldType requested = qxrftUnknown;
  TQXReportCustomFieldObject* fieldObject = nullptr;
  if (!typeWord.empty() &&
      !GetFieldTypeByName(typeWord, G.GenerationTexts().GetText(qxrgtiQXF), requested, fieldObject))
    return fail(qxrgeFieldUnknownType);
  auto isValueKind = [](TQXReportFieldType T) {
    return T == qxrftInteger || T == qxrftFloat || T == qxrftBoolean;
  };
  if (fieldObject) {
    // A field object decides the kind itself, so AdjustFieldTypes is not asked. The final False is
    // what the insertion code passes when its target is a string.
    requested = fieldObject->GetFieldType(typeWord, source, false);
    if (!isValueKind(requested)) return fail(qxrgeInvalidTypeCast);
  } else if (!G.AdjustFieldTypes(source, requested) || !isValueKind(requested)) {
    // Both tests are needed: AdjustFieldTypes accepts text to date, or anything to text, but
    // neither result is a kind that the switch below can produce.
    return fail(qxrgeInvalidTypeCast);
  }
  if (fieldObject) {
    std::unique_ptr<TStream> stream;
    int styleNo = -1;
    void* customData = nullptr;
    const bool got = fieldObject->GetValue(typeWord, format, V, stream, styleNo, customData, false);
    // The custom data is released before the result is looked at, so a GetValue that fails after
    // making some does not leak it. The stream and style number are not used for a value string.
    if (customData) fieldObject->FreeCustomData(customData);
    if (!got) return fail(qxrgeCustomFieldTypeError);
  }
  bool converted = true;
  switch (requested) {
    case qxrftInteger:
      converted = VarToNumber(V, false);
      if (converted && V.IsDouble()) {
        // Rounds to the nearest integer; in the default rounding mode a tie goes to the even one,
        // so 2.5 gives 2 and 3.5 gives 4. The limit is 2^63 as a double: without it the cast would
        // be undefined for larger values, infinities and NaN.
        const double d = std::nearbyint(V.DoubleValue());
        converted = std::isfinite(d) && std::fabs(d) < 9.2233720368547758e18;
        if (converted) V = static_cast<std::int64_t>(d);
      } else if (converted) {
        V = V.OrdinalValue();
      }
      break;
    case qxrftFloat:
      converted = VarToNumber(V, false);
      // Integers beyond 2^53 may lose their last digits here, since a double cannot hold them all.
      if (converted && V.IsOrdinal()) V = static_cast<double>(V.OrdinalValue());
      break;
    default: {
      bool b = false;
      // The value is judged by its text, so numbers and texts follow the same rules as
      // EvaluateString, including the generator's own True and False words.
      converted = G.EvaluateString(VarToUStr(V), b);
      if (converted) V = b;
      break;
    }
  }
  if (!converted) return fail(qxrgeFieldInvalidValue);
  return true;
}

}  // namespace

// --- truth values ------------------------------------------------------------------------

bool TCustomQXReportGenerator::EvaluateVariant(const Variant& Val, bool& Res) {
  const TQXReportGeneratorTexts& texts = GenerationTexts();
  return QXReportEvaluateVariant(Val, Res, texts.GetText(qxrgtiTrue), texts.GetText(qxrgtiFalse));
}

// Like EvaluateVariant, this judges against the current GenerationTexts(), the same words
// InsertTextAsType uses, so a text means the same in a condition and in a Boolean field.
bool TCustomQXReportGenerator::EvaluateString(const String& S, bool& Res) {
  const TQXReportGeneratorTexts& texts = GenerationTexts();
  return QXReportEvaluateString(S, Res, texts.GetText(qxrgtiTrue), texts.GetText(qxrgtiFalse));
}

// --- the calculator's callbacks ----------------------------------------------------------

bool TCustomQXReportGenerator::GetIdentifierValue(const String& S, TObject* Session, Variant& V, int& Error) {
  V.Clear();
  auto* session = ObjectAs<TQXReportGenerationSession>(Session);
  // The calculator hands the session over as a plain TObject; one of another class comes out null
  // and is refused here. The empty test also protects S[0] below.
  if (S.empty() || !session) {
    Error = qxrgeInternalError;
    return false;
  }
  if (S[0] == u'%') {
    String value;
    TObject* obj = nullptr;
    // The variable comes back as text, even when it is empty or no number; CalculateValueString is
    // stricter. The object that may belong to it is not used in expressions.
    if (session->GetVariableValue(S.substr(1), value, obj)) {
      V = value;
      return true;
    }
    Error = qxrgeVariableUnknown;
    return false;
  }
  if (S[0] == u'#') {
    if (!session->CrossTab()) {
      Error = qxrgeCrossTabWrongContext;
      return false;
    }
    if (session->GetCrossTabField(CrossTabName(session, S.substr(1)), V)) return true;
    Error = qxrgeCrossTabUnknownField;
    return false;
  }
  TQXReportQueryProcessor* processor = nullptr;
  TQXReportFieldHandle field = nullptr;
  String queryName, fieldName;
  if (ParseFieldName(S, session, processor, field, queryName, fieldName, true)) {
    V = GetAsVariantFromQueryProcessor(processor, field, session, queryName, fieldName);
    return true;
  }
  // A query name without a processor means that the query was not found; otherwise the field is to
  // blame.
  Error = (!queryName.empty() && !processor) ? qxrgeFieldUnknownRule : qxrgeFieldUnknown;
  return false;
}

// Tells the calculator how many arguments a name takes, or False if it is unknown. The counts must
// match the argc tests in CalculateFunctionForExpr, or a call accepted here would fail there as a
// bad parameter.
bool TCustomQXReportGenerator::FunctionInfoForExpr(const String& Name, int& ArgCount) {
  const String name = AnsiLowerCase(Name);
  if (name == u"spellnumber" || name == u"query") {
    ArgCount = 3;
    return true;
  }
  if (name == u"spellcurrency") {
    ArgCount = 4;
    return true;
  }
  if (name == u"recno" || name == u"defined" || IsAggregateName(name)) {
    ArgCount = 1;
    return true;
  }
  // A negative count stands for "no such function". Plug-ins are asked with the name as written,
  // not lowered.
  ArgCount = QXReportPluginManager()->GetExpressionFunctionArgCount(Name);
  return ArgCount >= 0;
}

// Runs a function by its name without regard to case for the built-in ones. A failure normally
// only sets Error and returns False, leaving the report to the caller; query() may also report
// while it runs.
bool TCustomQXReportGenerator::CalculateFunctionForExpr(const String& FunName, const TQXFunctionArguments& Args,
                                                        Variant& Res, TObject* Session, int& Error) {
  Res.Clear();
  auto* session = ObjectAs<TQXReportGenerationSession>(Session);
  const std::size_t argc = Args.size();
  return QXWithLoweredName(FunName, [&](StringView name) {
    auto badParam = [&]() {
      Error = qxrgeFuncBadParam;
      return false;
    };

    if (name == u"defined") {
      if (argc != 1) return badParam();
      Res = !VarIsClearOrNull(Args[0]);
      return true;
    }
    if (name == u"recno") {
      if (argc != 1 || !session) return badParam();
      Variant level = Args[0];
      if (!VarToNumber(level, true)) return badParam();
      const std::int64_t depth = level.OrdinalValue();
      int recNo = 0;
      // The range is tested before the cast to int: a level of 4294967296 would otherwise
      // typically wrap to 0 and give the record number of the wrong level.
      if (depth < 0 || depth > std::numeric_limits<int>::max() || !session->GetRecNo(static_cast<int>(depth), recNo))
        return badParam();
      // The session counts records from 0, as CalcQuery does with RecNo, and the report shows them
      // from 1. Widening first keeps the addition from overflowing an int.
      Res = std::int64_t{recNo} + 1;
      return true;
    }
    if (name == u"spellnumber" || name == u"spellcurrency") {
      const bool currency = name == u"spellcurrency";
      if (argc != (currency ? 4u : 3u)) return badParam();
      Variant value = Args[0];
      String text;
      bool ok = VarToNumber(value, false);
      if (ok && !currency) {
        // Taken as a 64-bit integer: a fraction is dropped toward zero; beyond 64 bits fails.
        std::int64_t n = 0;
        if (value.IsDouble()) {
          const double d = value.DoubleValue();
          // Unlike the integer conversion of value strings, the cast below truncates: 2.7 gives 2
          // and -2.7 gives -2.
          ok = std::isfinite(d) && std::fabs(d) < 9.2233720368547758e18;
          if (ok) n = static_cast<std::int64_t>(d);
        } else {
          n = value.OrdinalValue();
        }
        ok = ok && QXReportSpellNumberText(n, VarToUStr(Args[1]), VarToUStr(Args[2]), text);
      } else if (ok) {
        // A currency amount stays a double, so its fraction reaches the spelling routine.
        const double d = value.IsDouble() ? value.DoubleValue() : static_cast<double>(value.OrdinalValue());
        ok = std::isfinite(d) &&
             QXReportSpellCurrencyText(d, VarToUStr(Args[1]), VarToUStr(Args[2]), VarToUStr(Args[3]), text);
      }
      if (!ok) {
        Res = String(u"?");
        return badParam();
      }
      Res = text;
      return true;
    }
    if (name == u"query") {
      if (argc != 3 || !session) return badParam();
      String text;
      TQXReportGeneratorError error = qxrgeFuncCannotBeCalculated;
      if (!CalcQuery(session, VarToUStr(Args[0]), VarToUStr(Args[1]), VarToUStr(Args[2]), text, error)) {
        Error = error;
        return false;
      }
      Res = text;
      return true;
    }
    // Plug-in functions come before aggregates, so a plug-in may take an aggregate's name.
    if (auto* calc = QXReportPluginManager()->GetExpressionFunctionCalculator(FunName)) {
      Res.Clear();
      // Set before the call, so a plug-in that fails without giving a code still leaves a valid
      // one. A code that is not one of the generator's is replaced afterwards.
      Error = qxrgeFuncCannotBeCalculated;
      if (calc->CalculateFunction(FunName, Args, Res, Session, Error)) return true;
      if (!IsValidGeneratorError(Error)) Error = qxrgeFuncCannotBeCalculated;
      return false;
    }
    if (IsAggregateName(FunName)) {
      if (argc != 1) return badParam();
      bool found = false;
      int error = 0;
      // found needs no test: IsAggregateName has just made the same lookup, so a failure here has
      // its code in error.
      if (CalculateAggregate(session, FunName, VarToUStr(Args[0]), Res, found, error)) return true;
      Error = error;
      return false;
    }
    Error = qxrgeFuncUnknown;
    return false;
  });
}

// --- query() -------------------------------------------------------------------------------

bool TCustomQXReportGenerator::CalcQuery(TQXReportGenerationSession* Session, const String& DataQuery,
                                         const String& Template, const String& Separator, String& Res,
                                         TQXReportGeneratorError& Error) {
  // Runs DataQuery on a session level of its own, expands Template once per record and joins the
  // results with Separator: records A, B and C with ", " give "A, B, C". Res is filled only at the
  // very end, so a failed or stopped run leaves it empty.
  Res.clear();
  if (DataQuery.empty()) return true;
  // Tested before the count goes up, so exactly QXReportMaxQueryNesting calls can be open at once
  // and the next is refused. The flag makes the outer calls give up too, even when the text
  // processing between them answers True.
  if (FQueryNesting >= QXReportMaxQueryNesting) {
    Error = qxrgeFuncCannotBeCalculated;
    FQueryNestingExceeded = true;
    // The failure also ends the expression, whose report then gives the answer.
    static_cast<void>(ShowError(qxrgeFuncCannotBeCalculated, Session,
              u"query() recursion: more than " + IntToStr(QXReportMaxQueryNesting) +
                  u" nested calls, at " + DataQuery));
    return false;
  }
  ++FQueryNesting;
  // Lowers the depth on every way out from here on. The exceeded flag lasts until the outermost
  // call leaves, so the next separate query() starts afresh.
  struct NestingGuard {
    int& Depth;
    bool& Exceeded;
    ~NestingGuard() {
      if (--Depth == 0) Exceeded = false;
    }
  } nesting{FQueryNesting, FQueryNestingExceeded};
  // A stop asked for while the query text is prepared was already reported; the
  // generation ends in any case, so the code only has to be one of ours.
  Error = qxrgeFuncCannotBeCalculated;
  // A copy, because ProcessDataQuery changes the text in place and collects the parameters that
  // CreateQueryProcessor needs. OnProcessRecord later gets this processed text, not DataQuery.
  String query = DataQuery;
  TQXReportQueryParameters params;
  if (!ProcessDataQuery(query, Session, &params) || FQueryNestingExceeded) return false;
  std::unique_ptr<TQXReportQueryProcessor> processor;
  if (!CreateQueryProcessor(query, Session, processor, &params)) return false;
  if (!processor) {
    Error = qxrgeNoQueryProcessor;
    return false;
  }
  if (!ShowDataQueryProgress(nullptr, nullptr, qxrpsExecutingQuery, Session->Count() + 1, 0)) {
    Error = qxrgeFuncCannotBeCalculated;
    return false;
  }
  // Execute returns False both for a stop and for a real failure; this flag tells them apart, so
  // that only the latter becomes qxrgeQueryExecution.
  bool stopped = false;
  processor->OnCountProgress = [&](std::int64_t) {
    stopped = !ShowDataQueryProgress(nullptr, nullptr, qxrpsExecutingQuery, Session->Count() + 1, 0);
    return !stopped;
  };
  const bool executed = processor->Execute();
  // The callback refers to local variables of this call, so it is detached before the processor
  // passes to the session.
  processor->OnCountProgress = nullptr;
  if (!executed) {
    Error = stopped ? qxrgeFuncCannotBeCalculated : qxrgeQueryExecution;
    return false;
  }
  Error = qxrgeFuncCannotBeCalculated;
  // Taken before the move below, which leaves the unique_ptr empty.
  TQXReportQueryProcessor* qp = processor.get();
  Session->Push(std::move(processor), nullptr, nullptr, String());
  TQXSessionLevel queryLevel(Session);
  TQXReportGenerationSessionItem* item = Session->GetItems(Session->Count() - 1);

  const std::int32_t count = qp->GetRecordCount();
  if (count == 0) return true;
  // With an unknown count the loop has no upper bound of its own and ends when MoveToNextRecord
  // fails.
  const bool known = count != QXReportUnknownRecordCount && count > 0;
  const int level = Session->ActiveCount();
  int lastPercent = 0, countdown = 0;
  if (known && !ShowDataQueryProgress(nullptr, nullptr, qxrpsApplying, level, 0)) return false;
  String result;
  for (std::int64_t r = 0; !known || r < count; ++r) {
    // The body runs before the first move, so the processor must stand on the first record after
    // Execute. RecNo is set before the template is expanded, because recno() reads the session's
    // record number.
    item->RecNo = static_cast<int>(r);
    // ProcessString replaces the fields in place, so each record needs a fresh copy of the
    // template.
    String text = Template;
    if (!ProcessString(text, Session) || FQueryNestingExceeded) return false;
    // Checked before anything is appended, so the result never grows past the limit. The separator
    // is counted even for the first record, which does not get one.
    if (static_cast<std::int64_t>(result.size() + Separator.size() + text.size()) > QXMaxTextLength) return false;
    if (r > 0) result += Separator;
    result += text;
    if (OnProcessRecord) OnProcessRecord(this, query, nullptr, nullptr, Session, static_cast<int>(r), qp);
    if (!StepIt(nullptr, nullptr, level, lastPercent, countdown, r, count, known)) return false;
    if (!qp->MoveToNextRecord()) break;
  }
  if (!ShowDataQueryProgress(nullptr, nullptr, qxrpsFinished, level, lastPercent)) return false;
  Res = std::move(result);
  return true;
}

// --- value strings -------------------------------------------------------------------------

bool TCustomQXReportGenerator::DoCalculateFunction(const String& S, TQXReportGenerationSession* Session, bool& Ok,
                                                   Variant& Res) {
  // Two answers are given: Ok says whether Res holds a value, and the result whether the
  // generation goes on.
  Ok = false;
  String rest = S, word;
  ExtractFirstWord(rest, word);
  const std::size_t open = word.find(u'(');
  if (word.empty() || word.back() != u')' || open == String::npos)
    return ShowError(qxrgeFuncParenthesisExpected, Session, S);
  // The text between the parentheses: for min("Amount"), 13 characters with open at 3, this takes
  // 8 characters from position 4, and the next line strips the quotes to leave Amount.
  String arg = word.substr(open + 1, word.size() - open - 2);
  if (arg.size() >= 2 && arg.front() == u'"' && arg.back() == u'"') arg = arg.substr(1, arg.size() - 2);
  const String name = word.substr(0, open);
  bool found = false;
  int error = 0;
  Ok = CalculateAggregate(Session, name, arg, Res, found, error);
  if (!found) return ShowError(qxrgeFuncUnknown, Session, S);
  // An aggregate that exists but cannot be calculated is not reported: Ok is False, the result is
  // True, and CalculateValueString turns the value into null.
  if (error == qxrgeFuncBadParam) return ShowError(qxrgeFuncBadParam, Session, S);
  return true;
}

// The first word of S says where the value comes from, and the rest holds its type and format. An
// empty string gives null with Ok still True, which means no value rather than a failure.
bool TCustomQXReportGenerator::CalculateValueString(const String& S, TQXReportGenerationSession* Session,
                                                    Variant& V, bool& Ok) {
  V = Variant::Null();
  Ok = true;
  if (S.empty()) return true;
  String rest = S, ref;
  ExtractFirstWord(rest, ref);
  if (Trim(ref).empty()) return true;
  // Every failure below clears Ok, so a value that failed never reaches a visualizer.
  auto fail = [&](TQXReportGeneratorError Code, TObject* Related, const String& Text) {
    Ok = false;
    V = Variant::Null();
    return ShowError(Code, Related, Text);
  };

  switch (ref[0]) {
    case u'#': {
      // Session must not be null for cross-tab fields and variables; it is not tested here.
      if (!Session->CrossTab()) return fail(qxrgeCrossTabWrongContext, Session, S);
      const String name = CrossTabName(Session, ref.substr(1));
      if (!Session->GetCrossTabField(name, V)) return fail(qxrgeCrossTabUnknownField, Session, name);
      break;
    }
    case u'%': {
      String value;
      TObject* obj = nullptr;
      // An empty variable is a failure here, and its text must read as a number: "12" passes and
      // "abc" is reported. Left as text, the value would be refused by the conversion at the end.
      Ok = Session->GetVariableValue(ref.substr(1), value, obj) && !value.empty();
      if (Ok) {
        V = value;
        Ok = VarToNumber(V, false);
      }
      if (!Ok) return fail(qxrgeVariableInvalidValue, Session, S);
      break;
    }
    case u'=': {
      const String expr = ref.substr(1);
      if (!FCalculator || !FCalculator->Execute(expr, V)) {
        // A parser error code means that the expression is badly written; otherwise it failed
        // while it was calculated. A generator without a calculator counts as the second case.
        const bool parser = FCalculator && FCalculator->ParserErrorCode() != qxpecOK;
        return fail(parser ? qxrExpressionParserError : qxrExpressionEvaluationError, FCalculator, expr);
      }
      if (!VarToNumber(V, false)) return fail(qxrgeInvalidTypeCast, Session, S);
      break;
    }
    default: {
      if (ref.back() == u')') {
        const bool proceed = DoCalculateFunction(ref, Session, Ok, V);
        // This does not go through fail, which would report a second time what DoCalculateFunction
        // has already reported.
        if (!proceed || !Ok) {
          Ok = false;
          V = Variant::Null();
          return proceed;
        }
        break;
      }
      TQXReportQueryProcessor* processor = nullptr;
      TQXReportFieldHandle field = nullptr;
      String queryName, fieldName;
      const bool proceed = ParseFieldName(ref, Session, processor, field, queryName, fieldName, false);
      // V is still null from the start, so clearing Ok is enough, and the answer of ParseFieldName
      // is passed on unchanged.
      if (!processor || !field) {
        Ok = false;
        return proceed;
      }
      V = processor->GetAsVariant(field, true);
      break;
    }
  }
  // An empty data field ends here as an invalid value. ConvertValueStringValue relies on this
  // test, since it expects a value that is neither clear nor null.
  if (VarIsClearOrNull(V)) return fail(qxrgeFieldInvalidValue, Session, S);
  return ConvertValueStringValue(*this, S, rest, Session, V, Ok);
}

}  // namespace qx
