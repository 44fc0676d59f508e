// Variant: conversions, comparison across kinds and checked arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Variant.h"

using namespace qx;

namespace {
const Variant kEmpty;
const Variant kNull = Variant::Null();
Variant Date(int y, int m, int d) { return Variant::FromDateTime(EncodeDate(y, m, d)); }
}  // namespace

TEST(VariantMaking, KindsOfCppValues) {
  EXPECT_EQ(Variant(short(5)).VarType(), varInteger);
  EXPECT_EQ(Variant(4000000000u).VarType(), varInt64);
  EXPECT_EQ(Variant(std::uint64_t(1) << 63).VarType(), varDouble);
  EXPECT_EQ(Variant(1.5f).VarType(), varDouble);
  EXPECT_EQ(Variant(u'x').VarType(), varUString);
}

TEST(VariantConversion, ToText) {
  EXPECT_EQ(kEmpty.ToString(), u"");
  EXPECT_EQ(kNull.ToString(), u"");
  EXPECT_EQ(Variant(true).ToString(), u"True");
  EXPECT_EQ(Variant(false).ToString(), u"False");
  EXPECT_EQ(Variant(std::int64_t(-9000000000)).ToString(), u"-9000000000");
  EXPECT_EQ(Variant(0.1 + 0.2).ToString(), u"0.3");
  EXPECT_EQ(Variant(1e15).ToString(), u"1E15");
  EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 3, 5) + 0.5).ToString(), u"3/5/2024 12:00:00 PM");
  EXPECT_EQ(Date(2024, 3, 5).ToString(), u"3/5/2024");
  EXPECT_EQ(VarToStr(Variant(u"text")), u"text");
}

TEST(VariantConversion, ToNumbersBooleansAndDates) {
  EXPECT_EQ(kEmpty.ToInt32(), 0);
  EXPECT_EQ(Variant(true).ToInt32(), 1);
  EXPECT_EQ(Variant(2.5).ToInt32(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).ToInt64(), 4);
  EXPECT_EQ(Variant(u" 42").ToInt32(), 42);
  EXPECT_EQ(Variant(u"1.5").ToInt32(), 2);
  EXPECT_EQ(Variant(u"9000000000").ToInt64(), 9000000000);
  EXPECT_DOUBLE_EQ(Variant(u"2.5e1").ToDouble(), 25);
  EXPECT_DOUBLE_EQ(Variant(std::int64_t(1) << 53).ToDouble(), 9007199254740992.0);
  EXPECT_TRUE(Variant(u"true").ToBoolean());
  EXPECT_FALSE(Variant(u"FALSE").ToBoolean());
  EXPECT_TRUE(Variant(u"-1").ToBoolean());
  EXPECT_FALSE(Variant(0.0).ToBoolean());
  EXPECT_FALSE(kEmpty.ToBoolean());
  EXPECT_EQ(Variant(u"3/5/2024").ToDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(Variant(45000).ToDateTime(), 45000);
}

TEST(VariantConversion, FailuresRaiseTheirErrors) {
  EXPECT_THROW(kNull.ToInt32(), EVariantTypeCastError);
  EXPECT_THROW(kNull.ToDouble(), EVariantTypeCastError);
  EXPECT_THROW(kNull.ToBoolean(), EVariantTypeCastError);
  EXPECT_THROW(kNull.ToDateTime(), EVariantTypeCastError);
  EXPECT_THROW(Variant(true).ToDateTime(), EVariantTypeCastError);
  EXPECT_THROW(Variant(u"abc").ToInt32(), EConvertError);
  EXPECT_THROW(Variant(u"abc").ToDouble(), EConvertError);
  EXPECT_THROW(Variant(u"maybe").ToBoolean(), EConvertError);
  EXPECT_THROW(Variant(u"someday").ToDateTime(), EConvertError);
  EXPECT_THROW(Variant(std::int64_t(1) << 31).ToInt32(), EVariantOverflowError);
  EXPECT_THROW(Variant(u"3000000000").ToInt32(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e19).ToInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(std::nan("")).ToInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(-2147483648.6).ToInt32(), EVariantOverflowError);
  try {
    kNull.ToInt32();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Null) into type (Integer)");
  }
}

TEST(VariantComparison, AcrossKinds) {
  struct Case { Variant a, b; TVariantRelationship r; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {kEmpty, kEmpty, vrEqual},
      {kNull, kNull, vrEqual},
      {kNull, kEmpty, vrNotEqual},
      {kEmpty, 0, vrNotEqual},
      {kNull, u"", vrNotEqual},
      {1, 2, vrLessThan},
      {std::int64_t(5), 5, vrEqual},
      {2, 1.5, vrGreaterThan},
      {std::int64_t(9007199254740993), 9007199254740992.0, vrGreaterThan},  // exact, no rounding
      {std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0, vrLessThan},
      {-1, -1.0, vrEqual},
      {1.0, nan, vrNotEqual},
      {u"10", 9, vrGreaterThan},  // text against a number compares as a number
      {9, u"10", vrLessThan},
      {u"2.5", 2.5, vrEqual},
      {u"10", u"9", vrLessThan},  // two texts compare as text
      {u"a", u"B", vrLessThan},
      {u"a", u"A", vrLessThan},
      {u"abc", u"abc", vrEqual},
      {true, false, vrGreaterThan},
      {true, 1, vrEqual},
      {false, 0.0, vrEqual},
      {u"True", true, vrEqual},
      {Date(2024, 3, 5), Date(2024, 3, 6), vrLessThan},
      {Date(2024, 3, 5), EncodeDate(2024, 3, 5), vrEqual},
      {u"3/5/2024", Date(2024, 3, 5), vrEqual},
      {Date(2024, 3, 5), u"3/4/2024", vrGreaterThan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.r) << StringToUtf8(c.a.ToString()) << " vs " << StringToUtf8(c.b.ToString());
    EXPECT_EQ(VarSameValue(c.a, c.b), c.r == vrEqual);
  }
}

TEST(VariantComparison, TextThatCannotConvertRaises) {
  EXPECT_THROW(VarCompareValue(u"abc", 1), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(2.5, u"x"), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(u"maybe", true), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(Date(2024, 1, 1), u"later"), EVariantTypeCastError);
  EXPECT_THROW(VarSameValue(u"", 0), EVariantTypeCastError);
}

TEST(VariantArithmetic, PromotionRules) {
  struct Case { Variant result; Variant expected; };
  const Case cases[] = {
      {Variant(2) + Variant(3), 5},
      {Variant(2147483647) + Variant(1), std::int64_t(2147483648)},  // widens, never wraps
      {Variant(std::int64_t(2)) + Variant(3), std::int64_t(5)},
      {Variant(2) * Variant(1.5), 3.0},
      {Variant(u"ab") + Variant(u"cd"), u"abcd"},
      {Variant(u"2") + Variant(3), 5},
      {Variant(u"2.5") * Variant(2), 5.0},
      {kEmpty + Variant(u"x"), u"x"},
      {kEmpty + Variant(4), 4},
      {Variant(true) + Variant(1), 2},
      {Variant(7) / Variant(2), 3.5},
      {VarIntDiv(7, 2), 3},
      {VarIntDiv(-7, 2), -3},
      {VarMod(-7, 2), -1},
      {VarMod(7.6, 3), 2},  // 7.6 rounds to 8
      {VarMod(std::numeric_limits<std::int64_t>::min(), -1), std::int64_t(0)},
      {VarIntDiv(-2147483647 - 1, -1), std::int64_t(2147483648)},
      {-Variant(-2147483647 - 1), std::int64_t(2147483648)},
      {-Variant(2.5), -2.5},
      {Date(2024, 3, 5) + Variant(1), Date(2024, 3, 6)},
      {Date(2024, 3, 5) - Variant(1), Date(2024, 3, 4)},
      {Date(2024, 3, 6) - Date(2024, 3, 5), 1.0},
      {VarNot(true), false},
      {VarNot(0), -1},
      {VarAnd(true, false), false},
      {VarOr(u"false", true), true},
      {VarXor(true, true), false},
      {VarAnd(12, 10), 8},
      {VarOr(std::int64_t(1) << 40, 1), (std::int64_t(1) << 40) + 1},
      {VarXor(true, 3), 2},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(c.result.Identical(c.expected))
        << StringToUtf8(c.result.ToString()) << " (kind " << c.result.VarType() << ") vs "
        << StringToUtf8(c.expected.ToString()) << " (kind " << c.expected.VarType() << ")";
}

TEST(VariantArithmetic, NullPropagates) {
  EXPECT_TRUE((kNull + Variant(1)).IsNull());
  EXPECT_TRUE((Variant(u"a") * kNull).IsNull());
  EXPECT_TRUE((kNull / Variant(0)).IsNull());
  EXPECT_TRUE(VarMod(kNull, 0).IsNull());
  EXPECT_TRUE((-kNull).IsNull());
  EXPECT_TRUE(VarNot(kNull).IsNull());
  EXPECT_TRUE(VarAnd(true, kNull).IsNull());
}

TEST(VariantArithmetic, OverflowDivisionByZeroAndBadOperandsRaise) {
  const Variant maxI64 = std::numeric_limits<std::int64_t>::max();
  const Variant minI64 = std::numeric_limits<std::int64_t>::min();
  EXPECT_THROW(maxI64 + Variant(1), EVariantOverflowError);
  EXPECT_THROW(minI64 - Variant(1), EVariantOverflowError);
  EXPECT_THROW(maxI64 * Variant(2), EVariantOverflowError);
  EXPECT_THROW(-minI64, EVariantOverflowError);
  EXPECT_THROW(VarIntDiv(minI64, -1), EVariantOverflowError);
  EXPECT_THROW(VarIntDiv(1e300, 1), EVariantOverflowError);
  EXPECT_THROW(VarIntDiv(1, 0), EDivByZero);
  EXPECT_THROW(VarMod(1, 0.4), EDivByZero);  // 0.4 rounds to 0
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  EXPECT_THROW(Variant(0.0) / Variant(0), EInvalidOp);
  EXPECT_THROW(Variant(1e308) * Variant(10), EOverflow);
  EXPECT_THROW(Variant(1e308) / Variant(1e-10), EOverflow);
  EXPECT_THROW(Variant(std::numeric_limits<double>::infinity()) - Variant(std::numeric_limits<double>::infinity()),
               EInvalidOp);
  EXPECT_THROW(Variant(u"abc") + Variant(1), EVariantTypeCastError);
  EXPECT_THROW(Variant(u"abc") - Variant(u"d"), EVariantTypeCastError);
  EXPECT_THROW(-Variant(u"x"), EVariantTypeCastError);
  EXPECT_THROW(VarAnd(u"x", 1), EVariantTypeCastError);
}
