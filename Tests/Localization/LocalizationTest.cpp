/*
 * Checks the language registry, the message tables behind it, and how their texts reach generators
 * and the error tables. A language is an index into the registration order; a generator carries
 * its own index, and a null component stands for the process-wide default. Localising copies texts
 * out of the tables, so later language switches do not alter what was already copied. The default
 * index and the global error tables are shared by all tests here, so a test that changes them has
 * to put them back before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Generator/fmxQXReportErrors.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Localization/fmxQXReportLocalize.h"
#include "Generator/FieldsFixture.h"
#include "Rtl/Exceptions.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/Threads.h"

using namespace qx;

namespace {

// Collects the names in the order the enumeration reports them, so a name's position in the result
// is its language index.
std::vector<String> RegisteredNames() {
  std::vector<String> names;
  QXA_EnumLanguages([&](const String& name) { names.push_back(name); });
  return names;
}

// The %s / %d sequence of a text ("%%" is a literal percent sign).
String Placeholders(const char16_t* text) {
  // Gathers the letter after each percent sign: "%s in \"%s\" at position %d" gives "ssd". Just
  // one character is taken, so a width or precision would be recorded in place of the type.
  String out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p != u'%') continue;
    if (p[1] == u'%') {
      // Steps onto the second percent sign so that the loop does not take it for the start of a
      // placeholder.
      ++p;
      continue;
    }
    // For a lone "%" at the end this appends the terminating zero, so such a text still differs
    // from one without it. The check below then keeps p from stepping past the terminator.
    out += p[1];
    if (p[1]) ++p;
  }
  return out;
}

}  // namespace

TEST(LanguageRegistry, HoldsTheLanguagesInRegistrationOrder) {
  // The order is part of the contract: other tests use the positions as numbers, such as 26 for
  // Portuguese (Brazilian), 29 for German, 32 for Russian and 33 for English (US). Inserting a
  // name in the middle shifts all that follow.
  const std::vector<String> expected = {
      u"Japanese", u"Korean", u"Danish", u"Malay", u"Catalan", u"Thai", u"Armenian", u"Hindi",
      u"Bulgarian", u"Finnish", u"Romanian", u"Chinese (Big5)", u"Polish", u"Hungarian",
      u"Chinese (Simplified)", u"Byelorussian", u"Turkish", u"Ukrainian", u"Spanish", u"Lithuanian",
      u"Farsi", u"Slovenian", u"Slovak", u"Dutch (NL)", u"Czech", u"Portuguese (Portuguese)",
      u"Portuguese (Brazilian)", u"French", u"Italian", u"German", u"Norwegian", u"Swedish",
      u"Russian", u"English (US)"};
  EXPECT_EQ(RegisteredNames(), expected);
  // Holds as long as no earlier test has left the default language switched.
  EXPECT_EQ(QXADefaultLanguageIndex.load(), 33);
  EXPECT_EQ(QXA_GetLanguageName(nullptr), u"English (US)");
}

// Every table: no text for zkm_Empty, a text for every other id, and the same %s / %d
// placeholders in the same order as the English table, so formatting never goes wrong.
TEST(MessageTables, EveryTableIsCompleteAndFormatsLikeEnglish) {
  const std::vector<String> names = RegisteredNames();
  // Fatal, since the fixed index 33 below means English just when there are 34 languages in the
  // expected order.
  ASSERT_EQ(names.size(), 34u);
  PZKAMessages english = GetLanguageMessages(33);
  ASSERT_NE(english, nullptr);
  for (std::size_t lang = 0; lang < names.size(); ++lang) {
    // Copies char by char into a narrow string, which works because the registered names are plain
    // ASCII.
    SCOPED_TRACE(std::string(names[lang].begin(), names[lang].end()));
    PZKAMessages table = GetLanguageMessages(static_cast<int>(lang));
    ASSERT_NE(table, nullptr);
    // The entry has to point to an empty text rather than be null, as a String is built from it.
    EXPECT_EQ(String((*table)[zkm_Empty]), u"");
    // Starts at 1 because the empty entry was checked above.
    for (int id = 1; id < ZKMessageCount; ++id) {
      const char16_t* text = (*table)[static_cast<std::size_t>(id)];
      ASSERT_NE(text, nullptr) << "id " << id;
      EXPECT_NE(text[0], u'\0') << "id " << id;
      // Arguments are passed in the English order. A translation that moved %d in front of a %s
      // would give "sds" instead of "ssd" and pair a number with a text placeholder.
      EXPECT_EQ(Placeholders(text), Placeholders((*english)[static_cast<std::size_t>(id)])) << "id " << id;
    }
  }
}

TEST(MessageTables, EnglishTextsOfTheGroupsTheLibraryUses) {
  // Pairs an id with its exact English text. Wording, quote characters and outer blanks all count,
  // as in u" from ", which is joined to other pieces.
  struct Case {
    TZKMessageID Id;
    const char16_t* Text;
  };
  const Case cases[] = {
    {zkm_gen_UnknownVariable, u"Unknown variable “%s”"},
    {zkm_gen_InvalidVariableValue, u"Invalid value in variable “%s”"},
    {zkm_gen_UnknownTableGenerationRule, u"Unknown rule “%s”"},
    {zkm_gen_UnknownField, u"Unknown field “%s”"},
    {zkm_gen_InvalidFieldValue, u"Invalid or unsupported value in field “%s”"},
    {zkm_gen_UnsupportedFieldType, u"Type of field “%s” is not supported"},
    {zkm_gen_TypeOrFormatError, u"Wrong type or format in %s"},
    {zkm_gen_ErrorInExpression, u"Error in expression"},
    {zkm_gen_True, u"true"},
    {zkm_gen_False, u"false"},
    {zkm_et_RuleError, u"Row generation rule error"},
    {zkm_et_QueryError, u"Query execution error"},
    {zkm_et_DataFieldError, u"Data field error"},
    {zkm_et_FieldError, u"Field error"},
    {zkm_et_VariableError, u"Variable error"},
    {zkm_et_CommandError, u"Command error"},
    {zkm_et_CrossTabError, u"Cross tabulation error"},
    {zkm_et_FunctionError, u"Function error"},
    {zkm_et_ExpressionError, u"Expression error"},
    {zkm_err_RuleInvalidRange, u"invalid row or column range"},
    {zkm_err_RuleOverlaps, u"overlapping rows"},
    {zkm_err_NoQueryProcessor, u"can't create query processor for %s"},
    {zkm_err_QueryExecution, u"execution error for %s"},
    {zkm_err_RecordCountIsRequired, u"this type of report requires a known record count before retrieving records"},
    {zkm_err_VariableUnknown, u"unknown variable %s"},
    {zkm_err_VariableInvalidValue, u"invalid value for %s"},
    {zkm_err_VariableInvalidName, u"invalid name %s"},
    {zkm_err_VariableUnsupportedObject, u"unsupported object in %s"},
    {zkm_err_FieldUnknown, u"unknown field %s"},
    {zkm_err_FieldInvalidValue, u"invalid value in %s"},
    {zkm_err_FieldUnsupportedType, u"unsupported field type for %s"},
    {zkm_err_FieldUnknownType, u"invalid type in %s"},
    {zkm_err_FieldUnknownRule, u"unknown row generation rule in the field %s"},
    {zkm_err_InvalidTypeCast, u"invalid type casting in %s"},
    {zkm_err_InvalidFormatString, u"invalid format string %s"},
    {zkm_err_CustomFieldTypeError, u"invalid data or format string for a custom field type"},
    {zkm_err_CommandUnknown, u"unknown command %s"},
    {zkm_err_CommandNeedsParam, u"parameters are required in %s"},
    {zkm_err_CommandDoesNotNeedParam, u"this command must not have parameters: %s"},
    {zkm_err_CommandWrongParamValue, u"wrong parameter value: %s"},
    {zkm_err_CommandSyntaxError, u"syntax error %s"},
    {zkm_err_CommandUnmatched, u"unmatched command %s"},
    {zkm_err_CommandMustBeInQuery, u"a command must be in content affected by a query: %s"},
    {zkm_err_CommandWrongContext, u"the command is not valid in its context: %s"},
    {zkm_err_CrossTabInvalid, u"invalid cross-tab definition"},
    {zkm_err_CrossTabInvalidPosition, u"invalid cross-tab header location"},
    {zkm_err_CrossTabNoRules, u"at least one row generation rule is required"},
    {zkm_err_CrossTabUnknownField, u"unknown field %s"},
    {zkm_err_CrossTabWrongContext, u"cross-tab field must be in a cross-tab header"},
    {zkm_err_CrossTabRecordDoesNotMatch, u"a record does not match the cross-tab columns (will be skipped)"},
    {zkm_err_CrossTabDuplicateRecords, u"two or more records match the same cross-tab cell (all but the first one will be skipped)"},
    {zkm_err_CrossTabKeyFieldInCrossTabColumn, u"the same field is used both as a key field as a cross-tab header field: %s"},
    {zkm_err_CrossTabNoCrossTabColumns, u"no columns"},
    {zkm_err_CrossTabTooManyColumns, u"too many columns in a group"},
    {zkm_err_CrossTabTooManyTotalColumns, u"too many total columns"},
    {zkm_err_FuncParenthesisExpected, u"parenthesis is expected in %s"},
    {zkm_err_FuncUnknown, u"unknown function %s"},
    {zkm_err_FuncBadParam, u"bad parameters in %s"},
    {zkm_err_FuncMustBeInCrossTabSummary, u"function must be in a cross-tab summary rows or columns"},
    {zkm_err_FunCannotBeCalculated, u"function %s cannot be calculated"},
    {zkm_err_ExprParser, u"%s in \"%s\" at position %d"},
    {zkm_err_ExprEvaluator, u"%s in \"%s\" at position %d"},
    {zkm_err_InternalError, u"internal error"},
    {zkm_perr_NoExponent, u"Expected exponent"},
    {zkm_perr_UnterminatedString, u"Unterminated string"},
    {zkm_perr_UnterminatedIdentifier, u"Unterminated identifier"},
    {zkm_perr_BinaryOperationExpected, u"Expected binary operation"},
    {zkm_perr_OperandExpected, u"Expected operand"},
    {zkm_perr_FunRequiresBracket, u"Function call requires \"(\""},
    {zkm_perr_UnexpectedArgDelimiter, u"Unexpected \",\""},
    {zkm_perr_UnmatchedCloseBracket, u"Unmatched \")\""},
    {zkm_perr_UnmatchedOpenBracket, u"Unmatched \"(\""},
    {zkm_perr_ArgumentExpected, u"Expected function argument"},
    {zkm_perr_WrongArgumentCount, u"Wrong argument count"},
    {zkm_perr_TooManyNestedFunctionCalls, u"Too many nested function calls"},
    {zkm_perr_EmptyExpression, u"Expected expression"},
    {zkm_eerr_WrongOperandType, u"Wrong operand type"},
    {zkm_eerr_WrongArgumentType, u"Wrong argument type"},
    {zkm_eerr_DivisionByZero, u"Division by zero"},
    {zkm_eerr_CompareMismatchedOperands, u"Incomparable operands"},
    {zkm_eerr_NumOverflow, u"Overflow error"},
    {zkm_eerr_ArgumentOutOfRange, u"Function argument is out of range"},
    {zkm_ri_ReportQueries, u"Report Queries"},
    {zkm_ri_Valid, u"Valid"},
    {zkm_ri_Yes, u"yes"},
    {zkm_ri_No, u"no"},
    {zkm_ri_RowGenerationRule, u"Table row generation rule"},
    {zkm_ri_LevelN, u"(level %s)"},
    {zkm_ri_KeyFieldsForCrossTab, u"Key fields for rows of the cross tabulation"},
    {zkm_ri_WholeDocument, u"Whole document"},
    {zkm_ri_CrossTabHeaderAndColumns, u"Cross tabulation header and columns"},
    {zkm_ri_ColsFromSourceData, u"Columns are generated from the same data as rows"},
    {zkm_ri_ColsFromSourceDataIndep, u"Columns are generated from the same data as rows; levels are independent from each other"},
    {zkm_ri_ColsFromSourceDataGroup, u"Columns are generated from the same data as rows; only in existing combinations"},
    {zkm_ri_ColsDataQueryIndep, u"Columns are generated using data queries, independently from each other"},
    {zkm_ri_ColsDataQuery, u"Columns are generated using a data query"},
    {zkm_ri_ColsDataQueryCascade, u"Columns are generated using data queries; lower levels depend on upper levels"},
    {zkm_ri_ColsRange, u"Columns are generated from the range of values"},
    {zkm_ri_CrossTabLevelN, u"Level %s"},
    {zkm_ri_UndefinedField, u"(undefined field)"},
    {zkm_ri_Field_, u"Field “%s”"},
    {zkm_ri_AndCaptionField_, u" and caption field “%s”"},
    {zkm_ri_From1stRGR, u" from the first row generation rule"},
    {zkm_ri_From, u" from "},
    {zkm_ri_OQ, u"“"},
    {zkm_ri_CQ, u"”"},
    {zkm_ri_FieldMatch, u"The field above is matched with the field “%s” from row generation rules"},
    {zkm_ri_ValuesFromRange, u"Values from %s to %s with the step %s are matched with the field “%s” from row generation rules"},
    {zkm_ri_Cell, u"Table cell"},
    {zkm_ri_NoDataQueryCheck, u"Note: In the table above, validity of data queries is not checked."},
    {zkm_ri_EmptyReport, u"The template does not have data queries yet."},
    {zkm_ri_EmptyResults, u"This editor is used to display a resulting report. Its content is filled automatically, when you click “Make Report”. You can make some changes in a generated report before saving or exporting."},
  };
  // No component is given, so the texts come from the default language, which must be English at
  // this point. A mismatch does not stop the loop, so one run lists all the differing ids.
  for (const Case& c : cases) EXPECT_EQ(ZKA_GetS(c.Id), c.Text) << "id " << int(c.Id);
}

// The getters differ in result type and in the added blanks, not in wording. Ids outside the
// table, at either end, give an empty text instead of reading beyond it.
TEST(MessageAccess, GettersShareOneTextAndBlankedFormsAddOneBlankEachSide) {
  EXPECT_EQ(ZKA_GetS(zkm_gen_True), u"true");
  EXPECT_EQ(ZKA_GetUS(zkm_gen_True), u"true");
  EXPECT_EQ(ZKA_GetSAsIs(zkm_gen_True), u"true");
  EXPECT_EQ(ZKA_GetSHAsIs(zkm_ri_Valid), u" Valid ");
  EXPECT_EQ(ZKA_GetUSH(zkm_ri_Valid), u" Valid ");
  // Wrapped in String so that the characters are compared, not two pointers.
  EXPECT_EQ(String(ZKA_GetPC(zkm_ri_Yes)), u"yes");
  EXPECT_EQ(ZKA_GetS(zkm_Empty), u"");
  // ZKMessageCount is one past the last valid id.
  EXPECT_EQ(ZKA_GetS(static_cast<TZKMessageID>(ZKMessageCount)), u"");
  EXPECT_EQ(ZKA_GetS(static_cast<TZKMessageID>(-1)), u"");
}

// LanguageIndex is a plain field that accepts any number, so the check has to happen on reading.
// Valid values are 0 to 33, which makes -1 and 34 the nearest misses on each side.
TEST(MessageAccess, AnIndexThatNamesNoLanguageGivesEmptyTexts) {
  TQXReportGenerator gen;
  for (int index : {-1, 34, 1000}) {
    gen.LanguageIndex = index;
    EXPECT_EQ(QXA_GetLanguageName(&gen), u"");
    EXPECT_EQ(ZKA_GetS(zkm_gen_True, &gen), u"");
    EXPECT_EQ(String(ZKA_GetPC(zkm_gen_True, &gen)), u"");
    // Two blanks: the blanked form adds one on each side even when the text between them is empty.
    EXPECT_EQ(ZKA_GetSHAsIs(zkm_gen_True, &gen), u"  ");
  }
}

// Null means the default language, but a component of another class is an error and does not fall
// back to it. "German" is a valid name, so the last exception comes from the component and not
// from the name.
TEST(MessageAccess, AComponentThatIsNoGeneratorIsAnInvalidCast) {
  TComponent other;
  EXPECT_THROW(ZKA_GetS(zkm_gen_True, &other), EInvalidCast);
  EXPECT_THROW(QXA_GetLanguageName(&other), EInvalidCast);
  EXPECT_THROW(QXA_SwitchLanguage(u"German", &other), EInvalidCast);
}

TEST(LanguageSwitch, MatchesTheExactNameOnly) {
  TQXReportGenerator gen;
  EXPECT_EQ(gen.LanguageIndex, 33);
  QXA_SwitchLanguage(u"German", &gen);
  EXPECT_EQ(gen.LanguageIndex, 29);
  EXPECT_EQ(QXA_GetLanguageName(&gen), u"German");
  // Caught by hand to compare the message, which repeats the name exactly as it was passed.
  try {
    QXA_SwitchLanguage(u"german", &gen);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid language: german");
  }
  EXPECT_EQ(gen.LanguageIndex, 29);  // unchanged
  // Switching one generator leaves the process-wide default alone.
  EXPECT_EQ(QXADefaultLanguageIndex.load(), 33);
}

// With a null component the switch changes shared state: generators created afterwards copy the
// new default when they are constructed.
TEST(LanguageSwitch, NullComponentSwitchesTheDefaultLanguage) {
  QXA_SwitchLanguage(u"Russian", nullptr);
  EXPECT_EQ(QXADefaultLanguageIndex.load(), 32);
  EXPECT_EQ(TQXReportGenerator().LanguageIndex, 32);  // new generators start there
  // Puts the default back; tests that expect English texts from new generators or null components
  // depend on it.
  QXA_SwitchLanguage(u"English (US)", nullptr);
  EXPECT_EQ(QXADefaultLanguageIndex.load(), 33);
}

// The list separator follows the generator's language: a full-width comma for both Chinese
// entries, separate characters for Farsi and Armenian, an ASCII comma for the other two. Both
// getters have to agree.
TEST(LanguageComma, DependsOnTheLanguage) {
  TQXReportGenerator gen;
  const struct {
    const char16_t* Language;
    const char16_t* Comma;
  } cases[] = {{u"Chinese (Simplified)", u"\uFF0C"}, {u"Chinese (Big5)", u"\uFF0C"}, {u"Farsi", u"\u060C"},
               {u"Armenian", u"\u055D"},             {u"German", u","},            {u"English (US)", u","}};
  for (const auto& c : cases) {
    QXA_SwitchLanguage(c.Language, &gen);
    EXPECT_EQ(GetLanguageComma(&gen), c.Comma);
    EXPECT_EQ(GetLanguageCommaUS(&gen), c.Comma);
  }
}

TEST(LocalizeGenerator, CopiesTheGeneratorGroupButNotTheFormatWordOrTheNoValueText) {
  TQXReportGenerator gen, source;
  // A marker text, so that an overwrite by the localising call would be noticed.
  gen.GetTexts()->SetText(qxrgtiQXF, u"native");
  ZKA_LocalizeReportGenerator(&gen, &source);
  const TQXReportGeneratorTexts& t = *gen.GetTexts();
  // The curly quotes show that the text came from the message table; the generator's initial text
  // has straight ones.
  EXPECT_EQ(t.GetText(qxrgtiUnknownVariable), u"Unknown variable \u201C%s\u201D");
  EXPECT_EQ(t.GetText(qxrgtiErrorInExpression), u"Error in expression");
  EXPECT_EQ(t.GetText(qxrgtiTrue), u"true");
  EXPECT_EQ(t.GetText(qxrgtiQXF), u"native");
  // This entry is not filled from the tables and still holds the en dash.
  EXPECT_EQ(t.GetText(qxrgtiInvalidFunctionResult), u"\u2013");
}

// A source with index -1 has to be skipped as a whole. Copying from it would blank the texts,
// because the getters return empty strings for such an index.
TEST(LocalizeGenerator, ASourceWithoutLanguageLeavesTheTextsAlone) {
  TQXReportGenerator gen, source;
  gen.GetTexts()->SetText(qxrgtiTrue, u"ja");
  source.LanguageIndex = -1;
  ZKA_LocalizeReportGenerator(&gen, &source);
  EXPECT_EQ(gen.GetTexts()->GetText(qxrgtiTrue), u"ja");
  // An entry the test never touched must still have its initial text, so no part of the group was
  // copied.
  EXPECT_EQ(gen.GetTexts()->GetText(qxrgtiUnknownVariable), TQXReportGeneratorTexts::GetInitialText(qxrgtiUnknownVariable));
  ZKA_LocalizeReportGenerator(nullptr, &source);  // nothing to do
}

TEST(LocalizeErrorMessages, FillsTheGivenTablesAndLeavesTheUnlistedEntries) {
  TQXReportGeneratorErrorTypeStr types;
  TQXReportGeneratorErrorStr errs;
  TQXReportParserErrorStr parser;
  TQXReportExprEvalErrorStr eval;
  // This entry and parser[0] have no message of their own, so the seeded words must survive.
  types[qxretOtherError] = u"kept";
  parser[0] = u"kept";
  // The null source selects the default language, and the four pointers direct the output to these
  // local tables instead of the global ones.
  ZKA_LocalizeErrorMessages(nullptr, &types, &errs, &parser, &eval);
  EXPECT_EQ(types[qxretRuleError], u"Row generation rule error");
  EXPECT_EQ(types[qxretExpressionError], u"Expression error");
  EXPECT_EQ(types[qxretOtherError], u"kept");
  EXPECT_EQ(errs[qxrgeRuleInvalidRange], u"invalid row or column range");
  EXPECT_EQ(errs[qxrgeFieldInvalidValue], u"invalid value in %s");
  EXPECT_EQ(errs[qxrgeInternalError], u"internal error");
  EXPECT_EQ(parser[0], u"kept");
  // The 13 parser messages go to entries 1 to 13 and the 6 evaluation messages to 0 to 5. Checking
  // both ends of each range reveals a shift by one.
  EXPECT_EQ(parser[1], u"Expected exponent");
  EXPECT_EQ(parser[13], u"Expected expression");
  EXPECT_EQ(eval[0], u"Wrong operand type");
  EXPECT_EQ(eval[5], u"Function argument is out of range");
}

TEST(LocalizeErrorMessages, WritesTheGlobalTablesAndASourceWithoutLanguageChangesNothing) {
  TQXReportGenerator none;
  none.LanguageIndex = -1;
  ZKA_LocalizeErrorMessages(&none);
  // The capital letter tells the built-in text "Internal error" from the localised "internal
  // error".
  EXPECT_EQ(QXReportGeneratorErrorStr()[qxrgeInternalError], u"Internal error");
  ZKA_LocalizeErrorMessages(nullptr);
  EXPECT_EQ(QXReportGeneratorErrorStr()[qxrgeInternalError], u"internal error");
  String type, text;
  // Reads the global tables just localised. The result is still a pattern, with %s left for the
  // caller to fill in.
  QXReportGetErrorString(qxrgeFuncCannotBeCalculated, type, text, nullptr);
  EXPECT_EQ(text, u"function %s cannot be calculated");
  // Restores the built-in texts in the shared tables for the tests that follow.
  QXReportResetErrorStrings();
  EXPECT_EQ(QXReportGeneratorErrorStr()[qxrgeInternalError], u"Internal error");
}

TEST(LocalizeGenerator, GermanGeneratorWritesGermanBooleanWordsAndInlineErrors) {
  // One record with Qty = 3, so Qty > 2 is true and Qty > 5 is false. The unknown variable puts an
  // error text inside the braces.
  qx::test::FieldsRun run(qx::test::TTestTable({{u"Qty", qxrftInteger}}, {{3}}));
  run.gen.SetLanguage(u"German");
  // The generator serves as its own source: setting the language changes the index, and this call
  // then copies the texts.
  ZKA_LocalizeReportGenerator(&run.gen, &run.gen);
  EXPECT_EQ(run.gen.GetTexts()->GetText(qxrgtiTrue), u"wahr");
  EXPECT_EQ(run.gen.GetTexts()->GetText(qxrgtiFalse), u"falsch");
  EXPECT_EQ(run.Fill(u"{'=Qty > 2'}/{'=Qty > 5'} {%Nope}"), u"wahr/falsch {Unbekannte Variable \u201E" u"Nope\u201C}");
}

TEST(LocalizeGenerator, ARunningGenerationKeepsTheTextsItStartedWith) {
  qx::test::FieldsRun run(qx::test::TTestTable({{u"Qty", qxrftInteger}}, {{3}}));
  // The handler fires at {Qty}, before the expression and the unknown variable are reached, so a
  // run that read the live texts would already print "JA".
  run.gen.OnGetField = [](TCustomQXReportGenerator* Sender, const String&, const String&, TQXReportGenerationSession*) {
    ZKA_LocalizeReportGenerator(Sender, nullptr);  // English (US) from now on...
    Sender->GetTexts()->SetText(qxrgtiTrue, u"JA");
  };
  // The first run prints the initial texts with straight quotes. The second starts after the
  // change and so shows "JA" and the curly quotes.
  EXPECT_EQ(run.Fill(u"{Qty} {'=Qty > 2'} {%Nope}"), u"3 true {Unknown variable \"Nope\"}");  // ...not in this run
  EXPECT_EQ(run.Fill(u"{Qty} {'=Qty > 2'} {%Nope}"), u"3 JA {Unknown variable \u201CNope\u201D}");
}

// The property is the name, while the index is what the generator keeps. An unknown name throws
// and leaves the index as it was.
TEST(GeneratorLanguage, IsThePublishedEnglishNameOfTheLanguageIndex) {
  TQXReportGenerator gen;
  EXPECT_EQ(gen.GetLanguage(), u"English (US)");
  gen.SetLanguage(u"Portuguese (Brazilian)");
  EXPECT_EQ(gen.LanguageIndex, 26);
  EXPECT_THROW(gen.SetLanguage(u"Klingon"), Exception);
  EXPECT_EQ(gen.LanguageIndex, 26);

  // The language is saved by name, and loading the text into a fresh generator has to turn it back
  // into index 26.
  const String text = PropertiesToText(gen);
  EXPECT_NE(text.find(u"Language = 'Portuguese (Brazilian)'"), String::npos) << StringToUtf8(text);
  TQXReportGenerator copy;
  TextToProperties(text, copy);
  EXPECT_EQ(copy.LanguageIndex, 26);

  gen.LanguageIndex = -1;  // no language: nothing is written
  EXPECT_EQ(gen.GetLanguage(), u"");
  EXPECT_EQ(PropertiesToText(gen).find(u"Language"), String::npos);
}

// A worker fills a long document while the main thread keeps switching the generator's texts
// and the global error tables between two languages: the worker's texts stay those of its
// start, and every error text it composes is whole (ThreadSanitizer checks the rest).
TEST(LocalizeThread, LocalisingWhileAWorkerGeneratesIsSafe) {
  qx::test::FieldsRun run(qx::test::TTestTable({{u"Qty", qxrftInteger}}, {{3}}));
  // With no event marked as synchronized, OnError runs on the worker thread. It therefore appends
  // to composed without a lock, and the main thread must not read that vector before Wait returns.
  run.gen.SetSynchronizedEvents({});
  std::vector<String> composed;
  run.gen.OnError = [&](TCustomQXReportGenerator*, TQXReportGeneratorError Code, const String&, TObject*, bool&) {
    String type, text;
    // Type and text come from a single call, so both must belong to the same language even while
    // the tables are being rewritten.
    QXReportGetErrorString(Code, type, text, nullptr);
    composed.push_back(type + u": " + text);
  };
  String tpl;
  // 2000 repeats keep the worker busy while the texts change, and each adds one unknown variable,
  // hence one error.
  for (int i = 0; i < 2000; ++i) tpl += u"{'=Qty > 2'} {%Nope} ";
  run.LoadParagraph(tpl);

  // english is never switched; it gets its language from the default, which has to be English (US)
  // here.
  TQXReportGenerator german, english;
  german.SetLanguage(u"German");
  ASSERT_TRUE(run.gen.Execute(&run.editor, true));
  for (int round = 0; run.gen.Generating(); ++round) {
    // Even rounds apply German, odd rounds English.
    const TQXReportGenerator& source = round % 2 ? english : german;
    ZKA_LocalizeReportGenerator(&run.gen, &source);
    ZKA_LocalizeErrorMessages(&source);
    // Runs calls queued for the main thread, without waiting for new ones, so that a worker
    // waiting on such a call can go on.
    CheckSynchronize(0);
  }
  // The worker has to be finished before its document and the collected errors are read.
  run.gen.Wait();
  ZKA_LocalizeErrorMessages(nullptr);  // leave English for the other tests
  QXReportResetErrorStrings();

  const String text = run.Text();
  // The run began before the first German round, so no German word may appear in its output.
  EXPECT_EQ(text.find(u"wahr"), String::npos);
  EXPECT_EQ(text.find(u"Unbekannte"), String::npos);
  ASSERT_EQ(composed.size(), 2000u);
  // The global tables do change during the run, so either language is fine, but a German type
  // joined to an English text, or a half-written string, is not.
  for (const String& s : composed)
    EXPECT_TRUE(s == u"Variable error: unknown variable %s" || s == u"Variablenfehler: unbekannte Variable %s")
        << StringToUtf8(s);
}
