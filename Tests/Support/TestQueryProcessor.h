// Scripted query processors for tests: a TTestTable holds field names with their kinds and
// rows of Variants (plus nested detail tables), a TTestQueryProcessor walks one table through
// the whole processor contract, and a TTestDataProvider answers query texts with the tables
// registered under them. Example:
//
//   TTestTable orders({{u"Id", qxrftInteger}, {u"Customer", qxrftText}, {u"Total", qxrftFloat}},
//                     {{1, u"Ann", 12.5}, {2, u"Bob", Variant::Null()}});
//   orders.SetDetail(u"Lines", 0, TTestTable({{u"Item", qxrftText}}, {{u"pen"}, {u"ink"}}));
//   TTestDataProvider provider;
//   provider.AddTable(u"orders", orders);           // CreateQueryProcessor(u"orders")
//   TTestQueryProcessor p(orders);                   // or walk a table directly
//
// Cells are read with the Variant conversions: GetAsString is VarToUStr of the cell,
// GetAsInteger/Float/DateTime/Boolean convert it (raising as the Variant does), and a cell
// that is empty or null is an empty field whose typed getters give 0, 0.0, False and the
// date 0, as dataset fields do. Binary kinds (qxrftBlob and up) are read through
// GetAsStream: the cell's text is taken as bytes when every code unit is below 256 (Bytes()
// builds such a cell) and as UTF-8 otherwise, except that qxrftUnicodeMemo gives UTF-16LE;
// an empty or null cell gives a null stream.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Rtl/Variant.h"

namespace qx::test {

struct TTestField {
  String Name;
  TQXReportFieldType Type = qxrftText;
};

using TTestRow = std::vector<Variant>;

/// Records of one scripted query. Every row has one cell per field (missing cells are
/// empty). Copyable; detail tables are shared between copies.
class TTestTable {
 public:
  TTestTable() = default;
  TTestTable(std::vector<TTestField> Fields, std::vector<TTestRow> Rows);

  const std::vector<TTestField>& Fields() const { return FFields; }
  const std::vector<TTestRow>& Rows() const { return FRows; }
  int FieldIndex(StringView Name) const;  // case-insensitive; -1 when unknown

  /// Nested detail records of field FieldName in row Row (GetAsQueryProcessor serves them).
  TTestTable& SetDetail(StringView FieldName, std::size_t Row, TTestTable Detail);
  /// The detail table of a field in a row, or null.
  const TTestTable* Detail(int Field, std::size_t Row) const;

  /// Makes GetRecordCount report QXReportUnknownRecordCount; when Forceable,
  /// ForceRecordCount then makes the count known, otherwise it returns False.
  TTestTable& UnknownRecordCount(bool Forceable = true);
  /// Makes Execute return False.
  TTestTable& FailExecute();

  bool CountUnknown() const { return FCountUnknown; }
  bool CountForceable() const { return FCountForceable; }
  bool ExecuteFails() const { return FExecuteFails; }

 private:
  std::vector<TTestField> FFields;
  std::vector<TTestRow> FRows;
  std::map<std::pair<int, std::size_t>, std::shared_ptr<const TTestTable>> FDetails;
  bool FCountUnknown = false;
  bool FCountForceable = true;
  bool FExecuteFails = false;
};

/// A cell of a binary kind holding these bytes.
Variant Bytes(std::string_view Data);

/// Walks a TTestTable. Field handles point into the processor and stay valid for its life.
/// Reading a field before Execute or past the last record raises EListError.
class TTestQueryProcessor : public TQXReportStandardQueryProcessor {
 public:
  explicit TTestQueryProcessor(TTestTable Table, const String& DataQuery = String());
  ~TTestQueryProcessor() override;

  bool Execute() override;
  std::int32_t GetRecordCount() override;
  bool ForceRecordCount() override;
  bool MoveToFirstRecord() override;
  bool MoveToNextRecord() override;
  bool MoveBy(std::uint32_t Distance) override;
  TQXReportFieldHandle GetField(const String& FieldName) override;
  TQXReportFieldHandle GetField(std::int32_t Index) override;
  TQXReportFieldType GetFieldType(TQXReportFieldHandle Field) override;
  String GetFieldName(TQXReportFieldHandle Field) override;
  String GetAsString(TQXReportFieldHandle Field) override;
  std::int64_t GetAsInteger(TQXReportFieldHandle Field) override;
  double GetAsFloat(TQXReportFieldHandle Field) override;
  TDateTime GetAsDateTime(TQXReportFieldHandle Field) override;
  std::unique_ptr<TStream> GetAsStream(TQXReportFieldHandle Field) override;
  bool GetAsBoolean(TQXReportFieldHandle Field) override;
  bool IsFieldEmpty(TQXReportFieldHandle Field) override;
  std::int32_t GetFieldCount() override;
  /// A processor over the field's detail table in the current record; an empty one when the
  /// record has none.
  std::unique_ptr<TQXReportQueryProcessor> GetAsQueryProcessor(TQXReportFieldHandle Field) override;
  bool IsValidQuery() override { return true; }

  /// The current record index (0-based; equals the row count past the end).
  std::size_t RecordIndex() const { return FRecord; }
  /// How often Execute and MoveToFirstRecord were called.
  int ExecuteCalls() const { return FExecuteCalls; }
  int RewindCalls() const { return FRewindCalls; }
  /// Called from the destructor (lets a test see who frees the processor and when).
  std::function<void()> OnDestroy;

 private:
  const Variant& Cell(TQXReportFieldHandle Field) const;
  std::size_t FieldOf(TQXReportFieldHandle Field) const;

  TTestTable FTable;
  std::vector<std::size_t> FHandles;  // one per field; handles point at these
  std::size_t FRecord = 0;
  bool FExecuted = false;
  bool FCountForced = false;
  int FExecuteCalls = 0;
  int FRewindCalls = 0;
};

/// Answers query texts (compared exactly) with new processors over registered tables; any
/// other text gives null. Every processor it makes is owned by the caller.
class TTestDataProvider : public TQXReportDataProvider {
 public:
  using TQXReportDataProvider::TQXReportDataProvider;

  TTestDataProvider& AddTable(const String& DataQuery, TTestTable Table);
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String& DataQuery) override;

  /// The query texts asked for, in order.
  const std::vector<String>& Requests() const { return FRequests; }

 private:
  std::map<String, TTestTable> FTables;
  std::vector<String> FRequests;
};

}  // namespace qx::test
