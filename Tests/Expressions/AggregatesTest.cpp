// The nine built-in aggregates and "median" over a small value matrix, name resolution
// with plug-ins first, and the result kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "ExpressionHarness.h"
#include "Expressions/fmxQXReportFunctions.h"
#include "Expressions/fmxQXReportMedianCalculator.h"
#include "Expressions/fmxQXReportPlugins.h"
#include "fmxQXReportPackage.h"

namespace qx {
namespace {

// A matrix of Rows x Cols cells; Cells holds the value index of each cell (-1 empty), row
// by row. One value field of kind Type; the range covers everything unless narrowed.
class TTestMatrix : public IQXReportValueMatrix {
 public:
  TTestMatrix(TQXReportFieldType T, TQXReportVariantArray V, int Rows, int Cols, TQXReportIntegerArray C)
      : Type(T), Values(std::move(V)), Cells(std::move(C)), R2(Rows - 1), C2(Cols - 1), FCols(Cols) {}
  /// One row holding the given values.
  static TTestMatrix Row(TQXReportFieldType T, TQXReportVariantArray V) {
    TQXReportIntegerArray C;
    for (int I = 0; I < static_cast<int>(V.size()); ++I) C.push_back(I);
    const int N = static_cast<int>(V.size());
    return TTestMatrix(T, std::move(V), 1, N, std::move(C));
  }

  void GetRange(int& AR1, int& AR2, int& AC1, int& AC2) override { AR1 = R1; AR2 = R2; AC1 = C1; AC2 = C2; }
  const TQXReportIntegerArray& GetIndexes(int R) override {
    RowCells.assign(Cells.begin() + R * FCols, Cells.begin() + (R + 1) * FCols);
    return RowCells;
  }
  const TQXReportVariantArray& GetValues(int) override { return Values; }
  TQXReportFieldType GetFieldType(int) override { return Type; }
  bool IsReady() override { return true; }
  int GetValueID(const String& Name) override { return Name == u"v" ? 0 : -1; }

  TQXReportFieldType Type;
  TQXReportVariantArray Values;
  TQXReportIntegerArray RowCells;
  TQXReportIntegerArray Cells;
  int R1 = 0, R2, C1 = 0, C2;

 private:
  int FCols;
};

Variant Aggregate(const char16_t* Name, IQXReportValueMatrix& M) {
  TQXReportFunction F;
  TQXReportCustomAggregateFunctionCalculator* Calc = nullptr;
  EXPECT_TRUE(GetAggregateFunction(Name, F, Calc)) << StringToUtf8(Name);
  Variant Res;
  const bool Ok = Calc ? Calc->CalculateFunction(Name, M, 0, Res) : CalculateAggregateFunction(F, M, 0, Res);
  if (!Ok) {
    if (!Calc) {
      EXPECT_TRUE(Res.IsNull()) << StringToUtf8(Name);
    }
    return Variant(u"<false>");
  }
  return Res;
}

// "median" is registered when the library starts.
class Aggregates : public ::testing::Test {
 protected:
  void SetUp() override { QXReportInitialize(); }
};

const Variant False(u"<false>");

TEST_F(Aggregates, OverIntegerValues) {
  // 2 x 3 cells with two empty ones and a null value, spread over the rows.
  TTestMatrix M(qxrftInteger, {Variant(3), Variant(std::int64_t{1}), Variant(4), Variant(2), Variant::Null()}, 2, 3,
                {0, -1, 1, 2, 4, 3});
  const struct {
    const char16_t* Name;
    Variant Expected;
  } Cases[] = {
      {u"min", Variant(std::int64_t{1})},   {u"max", Variant(std::int64_t{4})},
      {u"sum", Variant(std::int64_t{10})},  {u"average", Variant(2.5)},
      {u"var.p", Variant(1.25)},            {u"var.s", Variant(1.6666666666666667)},
      {u"stdev.p", Variant(std::sqrt(1.25))}, {u"stdev.s", Variant(std::sqrt(1.6666666666666667))},
      {u"count", Variant(std::int64_t{4})},  {u"median", Variant(2.5)},
  };
  for (const auto& C : Cases) EXPECT_TRUE(SameValue(C.Expected, Aggregate(C.Name, M))) << StringToUtf8(C.Name);
}

TEST_F(Aggregates, OverASingleValue) {
  TTestMatrix M = TTestMatrix::Row(qxrftFloat, {Variant(5.0)});
  EXPECT_TRUE(SameValue(False, Aggregate(u"var.s", M)));
  EXPECT_TRUE(SameValue(False, Aggregate(u"stdev.s", M)));
  EXPECT_TRUE(SameValue(Variant(0.0), Aggregate(u"var.p", M)));
  EXPECT_TRUE(SameValue(Variant(5.0), Aggregate(u"median", M)));
  EXPECT_TRUE(SameValue(Variant(5.0), Aggregate(u"min", M)));
  EXPECT_TRUE(SameValue(Variant(5.0), Aggregate(u"sum", M)));
}

TEST_F(Aggregates, OverNoPresentCell) {
  TTestMatrix M(qxrftInteger, {Variant::Null()}, 2, 2, {-1, 0, -1, -1});
  EXPECT_TRUE(SameValue(Variant(std::int64_t{0}), Aggregate(u"sum", M)));
  EXPECT_TRUE(SameValue(Variant(std::int64_t{0}), Aggregate(u"count", M)));
  for (const char16_t* Name : {u"min", u"max", u"average", u"var.p", u"var.s", u"stdev.p", u"stdev.s", u"median"})
    EXPECT_TRUE(SameValue(False, Aggregate(Name, M))) << StringToUtf8(Name);
  // An empty range behaves the same.
  TTestMatrix E = TTestMatrix::Row(qxrftInteger, {Variant(1)});
  E.C2 = -1;
  EXPECT_TRUE(SameValue(Variant(std::int64_t{0}), Aggregate(u"count", E)));
}

TEST_F(Aggregates, RangeLimitsTheCells) {
  TTestMatrix M(qxrftInteger, {Variant(1), Variant(2), Variant(3), Variant(4)}, 2, 2, {0, 1, 2, 3});
  M.R1 = M.R2 = 1;  // second row only
  EXPECT_TRUE(SameValue(Variant(std::int64_t{7}), Aggregate(u"sum", M)));
  M.R1 = 0;
  M.C1 = M.C2 = 0;  // first column only
  EXPECT_TRUE(SameValue(Variant(std::int64_t{4}), Aggregate(u"sum", M)));
}

TEST_F(Aggregates, FloatValuesGiveDoubles) {
  TTestMatrix M = TTestMatrix::Row(qxrftFloat, {Variant(1.5), Variant(-2), Variant(0.25)});
  EXPECT_TRUE(SameValue(Variant(-2.0), Aggregate(u"min", M)));
  EXPECT_TRUE(SameValue(Variant(1.5), Aggregate(u"max", M)));
  EXPECT_TRUE(SameValue(Variant(-0.25), Aggregate(u"sum", M)));
  EXPECT_TRUE(SameValue(Variant(0.25), Aggregate(u"median", M)));
}

TEST_F(Aggregates, RefuseWhatCannotBeComputed) {
  TTestMatrix Text = TTestMatrix::Row(qxrftText, {Variant(u"a"), Variant(u"b")});
  for (const char16_t* Name : {u"min", u"max", u"sum"}) EXPECT_TRUE(SameValue(False, Aggregate(Name, Text)));
  // A 64-bit sum that would overflow is refused rather than wrapped.
  TTestMatrix Big = TTestMatrix::Row(qxrftInteger, {Variant(std::int64_t{9223372036854775807}), Variant(1)});
  EXPECT_TRUE(SameValue(False, Aggregate(u"sum", Big)));
  EXPECT_TRUE(SameValue(Variant(std::int64_t{9223372036854775807}), Aggregate(u"max", Big)));
  // An index outside the values is a broken matrix, not a crash.
  TTestMatrix Broken(qxrftInteger, {Variant(1)}, 1, 2, {0, 5});
  EXPECT_TRUE(SameValue(False, Aggregate(u"sum", Broken)));
  EXPECT_TRUE(SameValue(False, Aggregate(u"count", Broken)));
  // Text that is no number in a numeric field.
  TTestMatrix Junk = TTestMatrix::Row(qxrftFloat, {Variant(1.0), Variant(u"x")});
  EXPECT_TRUE(SameValue(False, Aggregate(u"average", Junk)));
  EXPECT_TRUE(SameValue(False, Aggregate(u"median", Junk)));
}

TEST_F(Aggregates, ResultKinds) {
  const TQXReportFunction All[] = {qxrfMin, qxrfMax, qxrfSum, qxrfAverage, qxrfVarS,
                                   qxrfVarP, qxrfStDevS, qxrfStDevP, qxrfCount};
  const TQXReportFieldType ForInteger[] = {qxrftInteger, qxrftInteger, qxrftInteger, qxrftFloat, qxrftFloat,
                                           qxrftFloat,   qxrftFloat,   qxrftFloat,   qxrftInteger};
  for (int I = 0; I < 9; ++I) {
    EXPECT_EQ(GetFunctionFieldType(All[I], qxrftInteger), ForInteger[I]) << I;
    EXPECT_EQ(GetFunctionFieldType(All[I], qxrftFloat), I < 3 ? qxrftFloat : ForInteger[I]) << I;
    EXPECT_EQ(GetFunctionFieldType(All[I], qxrftText), qxrftUnknown) << I;
    EXPECT_EQ(GetFunctionFieldType(All[I], qxrftDate), qxrftUnknown) << I;
  }
  EXPECT_EQ(GetFunctionFieldType(qxrfCustomCalculator, qxrftInteger), qxrftUnknown);
  TQXReportMedianCalculator Median;
  EXPECT_EQ(Median.GetFunctionFieldType(u"median", qxrftText), qxrftFloat);
}

TEST_F(Aggregates, NamesResolveWithPluginsFirst) {
  TQXReportFunction F;
  TQXReportCustomAggregateFunctionCalculator* Calc = nullptr;
  ASSERT_TRUE(GetAggregateFunction(u"SUM", F, Calc));
  EXPECT_EQ(F, qxrfSum);
  EXPECT_EQ(Calc, nullptr);
  ASSERT_TRUE(GetAggregateFunction(u"StDev.S", F, Calc));
  EXPECT_EQ(F, qxrfStDevS);
  EXPECT_FALSE(GetAggregateFunction(u"total", F, Calc));
  ASSERT_TRUE(GetAggregateFunction(u"Median", F, Calc));
  EXPECT_EQ(F, qxrfCustomCalculator);
  EXPECT_NE(Calc, nullptr);

  TQXReportMedianCalculator Other;
  ASSERT_TRUE(QXReportPluginManager()->RegisterAggregateFunctionCalculator(u"sum", &Other));
  EXPECT_TRUE(GetAggregateFunction(u"Sum", F, Calc));
  EXPECT_EQ(F, qxrfCustomCalculator);
  EXPECT_EQ(Calc, &Other);
  QXReportPluginManager()->UnRegisterAggregateFunctionCalculator(u"sum", &Other);
  // The built-in routine does not compute plug-in aggregates.
  TTestMatrix M = TTestMatrix::Row(qxrftInteger, {Variant(1)});
  Variant R;
  EXPECT_FALSE(CalculateAggregateFunction(qxrfCustomCalculator, M, 0, R));
}

TEST_F(Aggregates, MedianSortsAnyOrder) {
  TTestMatrix M = TTestMatrix::Row(qxrftInteger, {Variant(9), Variant(-1), Variant(5), Variant(3), Variant(7)});
  EXPECT_TRUE(SameValue(Variant(5), Aggregate(u"median", M)));
  TQXReportMedianCalculator Median;
  TQXReportVariantArray A{Variant(3), Variant(1.5), Variant(std::int64_t{-2}), Variant(2)};
  Median.Sort(A, 1, 3);  // only the tail
  EXPECT_TRUE(SameValue(Variant(3), A[0]));
  EXPECT_TRUE(SameValue(Variant(std::int64_t{-2}), A[1]));
  EXPECT_TRUE(SameValue(Variant(1.5), A[2]));
  EXPECT_TRUE(SameValue(Variant(2), A[3]));
}

}  // namespace
}  // namespace qx
