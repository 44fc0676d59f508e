// The shared value routines: absent values, text and number conversion, array deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/FormatSettings.h"
#include "Rtl/SysUtils.h"

namespace qx {
namespace {

TFormatSettings SettingsWithDecimal(Char Separator) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = Separator;
  settings.ThousandSeparator = Separator == u',' ? u'.' : u',';
  return settings;
}

String Describe(const Variant& V) {
  return u"kind " + IntToStr(static_cast<std::int32_t>(V.VarType())) + u" " + VarToUStr(V);
}

TEST(VarIsClearOrNull, OnlyEmptyAndNullAreAbsent) {
  EXPECT_TRUE(VarIsClearOrNull(Variant()));
  EXPECT_TRUE(VarIsClearOrNull(Variant::Null()));
  for (const Variant& present : {Variant(u""), Variant(0), Variant(false), Variant(0.0), Variant::FromDateTime(0)})
    EXPECT_FALSE(VarIsClearOrNull(present));
}

TEST(VarToUStr, AbsentValuesGiveEmptyText) {
  EXPECT_EQ(VarToUStr(Variant::Null()), u"");
  EXPECT_EQ(VarToUStr(Variant()), u"");
  EXPECT_EQ(VarToUStr(Variant(u"abc")), u"abc");
  EXPECT_EQ(VarToUStr(Variant(-12)), u"-12");
  EXPECT_EQ(VarToUStr(Variant(1.5)), u"1.5");
}

struct TNumberCase {
  Variant Input;
  bool IntOnly;
  bool Result;
  Variant Expected;  // the value afterwards (the input itself when the result is False)
};

// Cases whose outcome does not depend on the decimal separator.
const TNumberCase NumberCases[] = {
    // absent values and Booleans
    {Variant(), false, true, Variant(0)},
    {Variant(), true, true, Variant(0)},
    {Variant::Null(), false, true, Variant(0)},
    {Variant::Null(), true, true, Variant(0)},
    {Variant(false), false, true, Variant(0)},
    {Variant(true), true, true, Variant(1)},
    // numbers: kept as they are, or made whole with IntOnly
    {Variant(7), false, true, Variant(7)},
    {Variant(7), true, true, Variant(std::int64_t{7})},
    {Variant(2.5), false, true, Variant(2.5)},
    {Variant(4.0), true, true, Variant(std::int64_t{4})},
    {Variant(4.000000005), true, true, Variant(std::int64_t{4})},
    {Variant(-4.000000005), true, true, Variant(std::int64_t{-4})},
    {Variant(3.000000001), true, true, Variant(std::int64_t{3})},
    {Variant(4.5), true, false, Variant(4.5)},
    {Variant(-4.5), true, false, Variant(-4.5)},
    {Variant(3.99999999), true, false, Variant(3.99999999)},
    {Variant(2.9999999999), true, false, Variant(2.9999999999)},
    {Variant(-2.9999999999), true, false, Variant(-2.9999999999)},
    // no 64-bit integer holds these
    {Variant(9223372036854775808.0), true, false, Variant(9223372036854775808.0)},
    {Variant(-9223372036854775808.0), true, false, Variant(-9223372036854775808.0)},
    {Variant(1e300), true, false, Variant(1e300)},
    {Variant(std::numeric_limits<double>::infinity()), true, false,
     Variant(std::numeric_limits<double>::infinity())},
    {Variant(9.2e18), true, true, Variant(std::int64_t{9200000000000000000})},
    // digit texts
    {Variant(u"-12"), false, true, Variant(-12)},
    {Variant(u"-12"), true, true, Variant(-12)},
    {Variant(u"007"), true, true, Variant(7)},
    {Variant(u"-0"), false, true, Variant(0)},
    {Variant(u"2147483647"), false, true, Variant(2147483647)},
    {Variant(u"-2147483648"), false, true, Variant(std::int32_t{-2147483647 - 1})},
    {Variant(u"2147483648"), true, true, Variant(std::int64_t{2147483648})},
    {Variant(u"-2147483649"), false, true, Variant(std::int64_t{-2147483649})},
    {Variant(u"9223372036854775807"), true, true, Variant(std::numeric_limits<std::int64_t>::max())},
    {Variant(u"-9223372036854775808"), true, true, Variant(std::numeric_limits<std::int64_t>::min())},
    {Variant(u"9223372036854775808"), false, true, Variant(9223372036854775808.0)},
    {Variant(u"9223372036854775808"), true, false, Variant(u"9223372036854775808")},
    {Variant(u"000000000000000000000000000042"), true, true, Variant(42)},
    // other texts
    {Variant(u""), false, false, Variant(u"")},
    {Variant(u"-"), false, false, Variant(u"-")},
    {Variant(u"-"), true, false, Variant(u"-")},
    {Variant(u"+12"), false, true, Variant(12.0)},
    {Variant(u"+12"), true, false, Variant(u"+12")},
    {Variant(u"4.0"), true, false, Variant(u"4.0")},
    {Variant(u"2.5"), false, true, Variant(2.5)},
    {Variant(u"abc"), false, false, Variant(u"abc")},
    {Variant(u"12abc"), false, false, Variant(u"12abc")},
    {Variant(u"--5"), false, false, Variant(u"--5")},
    {Variant(u"1e400"), false, false, Variant(u"1e400")},
    // dates are no numbers here
    {Variant::FromDateTime(45000.5), false, false, Variant::FromDateTime(45000.5)},
    {Variant::FromDateTime(45000.0), true, false, Variant::FromDateTime(45000.0)},
};

TEST(VarToNumber, FollowsItsRulesInEveryLocale) {
  for (const Char separator : {u'.', u','}) {
    const TFormatSettings settings = SettingsWithDecimal(separator);
    for (const TNumberCase& c : NumberCases) {
      Variant v = c.Input;
      SCOPED_TRACE(StringToUtf8(Describe(c.Input)) + (c.IntOnly ? " IntOnly" : "") + " separator " +
                   static_cast<char>(separator));
      EXPECT_EQ(VarToNumber(v, c.IntOnly, settings), c.Result);
      EXPECT_TRUE(v.Identical(c.Expected)) << StringToUtf8(Describe(v));
    }
  }
}

TEST(VarToNumber, ReadsTheLocaleSeparatorAndTheFirstPoint) {
  const TFormatSettings comma = SettingsWithDecimal(u',');
  const TFormatSettings point = SettingsWithDecimal(u'.');
  Variant v = u"1,5";
  EXPECT_TRUE(VarToNumber(v, false, comma));
  EXPECT_TRUE(v.Identical(Variant(1.5)));
  v = u"1,5";
  EXPECT_FALSE(VarToNumber(v, false, point));
  EXPECT_TRUE(v.Identical(Variant(u"1,5")));
  // Only the first '.' stands for the separator.
  v = u"1.5.3";
  EXPECT_FALSE(VarToNumber(v, false, comma));
  EXPECT_TRUE(v.Identical(Variant(u"1.5.3")));
}

TEST(VarToNumber, UsesTheGlobalSettingsByDefault) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = u',';
  Variant v = u"0,25";
  const bool converted = VarToNumber(v, false);
  FormatSettings() = saved;
  EXPECT_TRUE(converted);
  EXPECT_TRUE(v.Identical(Variant(0.25)));
}

TEST(DeleteItemFromArray, RemovesOneElementOrNothing) {
  TQXReportIntegerArray ints{1, 2, 3};
  DeleteItemFromArray(ints, 1);
  EXPECT_EQ(ints, (TQXReportIntegerArray{1, 3}));
  DeleteItemFromArray(ints, 2);  // at the length
  DeleteItemFromArray(ints, 0xFFFFFFFFu);
  EXPECT_EQ(ints, (TQXReportIntegerArray{1, 3}));

  TQXReportStringArray strings{u"only"};
  DeleteItemFromArray(strings, 0);
  EXPECT_TRUE(strings.empty());
  DeleteItemFromArray(strings, 0);
  EXPECT_TRUE(strings.empty());

  TQXReportVariantArray values{Variant(1), Variant(u"b"), Variant::Null()};
  DeleteItemFromArray(values, 0);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[0].Identical(Variant(u"b")));
  EXPECT_TRUE(values[1].IsNull());
}

}  // namespace
}  // namespace qx
