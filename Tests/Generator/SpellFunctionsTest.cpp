// spellnumber() and spellcurrency() in generated reports.
#include <gtest/gtest.h>

#include "Generator/FieldsFixture.h"

using namespace qx;
using namespace qx::test;

namespace {

// One row is enough: Amount has a fraction for the currency parts, and Qty ends in 1, where
// Russian tells genders apart.
TTestTable Invoices() {
  return TTestTable({{u"Customer", qxrftText}, {u"Amount", qxrftFloat}, {u"Qty", qxrftInteger}},
                    {{u"Ann", 1234.5, 21}});
}

}  // namespace

TEST(SpellFunctions, AReportSpellsAnAmountAndANumberFromItsData) {
  FieldsRun run(Invoices());
  EXPECT_EQ(run.Fill(u"{Customer} pays {'=spellcurrency(Amount, \"en\", \"usd\", \"\")'}."),
            u"Ann pays one thousand two hundred thirty-four dollars and fifty cents.");
  // An empty currency with pt-BR gives reais, "#" leaves the 50 centavos as digits, and "f" turns
  // 21 into the feminine form.
  EXPECT_EQ(run.Fill(u"{'=spellcurrency(Amount, \"pt-BR\", \"\", \"#\")'} / {'=spellnumber(Qty, \"ru\", \"f\")'}"),
            u"mil duzentos e trinta e quatro reais e 50 centavos / двадцать одна");
  EXPECT_TRUE(run.reports.empty());
}

TEST(SpellFunctions, AValueThatIsNotANumberIsABadParameter) {
  FieldsRun run(Invoices());
  // The filled text is ignored; what counts is the single report.
  run.Fill(u"{'=spellnumber(Customer, \"en\", \"\")'}");
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].Code, qxrExpressionEvaluationError);
}
