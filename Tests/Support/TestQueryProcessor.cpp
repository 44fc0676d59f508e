// Scripted query processors for tests (see the header).
#include "Support/TestQueryProcessor.h"

#include <algorithm>

#include "Expressions/fmxQXReportTypes.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Streams.h"
#include "Rtl/SysUtils.h"

namespace qx::test {

TTestTable::TTestTable(std::vector<TTestField> Fields, std::vector<TTestRow> Rows)
    : FFields(std::move(Fields)), FRows(std::move(Rows)) {
  for (TTestRow& row : FRows) row.resize(FFields.size());
}

int TTestTable::FieldIndex(StringView Name) const {
  for (std::size_t i = 0; i < FFields.size(); ++i)
    if (SameText(FFields[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

TTestTable& TTestTable::SetDetail(StringView FieldName, std::size_t Row, TTestTable Detail) {
  const int field = FieldIndex(FieldName);
  if (field < 0 || Row >= FRows.size()) throw EListError(u"No such detail cell: " + String(FieldName));
  FDetails[{field, Row}] = std::make_shared<const TTestTable>(std::move(Detail));
  return *this;
}

const TTestTable* TTestTable::Detail(int Field, std::size_t Row) const {
  const auto it = FDetails.find({Field, Row});
  return it == FDetails.end() ? nullptr : it->second.get();
}

TTestTable& TTestTable::UnknownRecordCount(bool Forceable) {
  FCountUnknown = true;
  FCountForceable = Forceable;
  return *this;
}

TTestTable& TTestTable::FailExecute() {
  FExecuteFails = true;
  return *this;
}

Variant Bytes(std::string_view Data) {
  String text;
  text.reserve(Data.size());
  for (const char c : Data) text.push_back(static_cast<Char>(static_cast<unsigned char>(c)));
  return Variant(std::move(text));
}

TTestQueryProcessor::TTestQueryProcessor(TTestTable Table, const String& DataQuery)
    : TQXReportStandardQueryProcessor(DataQuery), FTable(std::move(Table)) {
  FHandles.resize(FTable.Fields().size());
  for (std::size_t i = 0; i < FHandles.size(); ++i) FHandles[i] = i;
}

TTestQueryProcessor::~TTestQueryProcessor() {
  if (OnDestroy) OnDestroy();
}

bool TTestQueryProcessor::Execute() {
  ++FExecuteCalls;
  if (FTable.ExecuteFails()) return false;
  FExecuted = true;
  FRecord = 0;
  return true;
}

std::int32_t TTestQueryProcessor::GetRecordCount() {
  if (FTable.CountUnknown() && !FCountForced) return QXReportUnknownRecordCount;
  return static_cast<std::int32_t>(FTable.Rows().size());
}

bool TTestQueryProcessor::ForceRecordCount() {
  if (!FTable.CountUnknown()) return true;
  if (!FTable.CountForceable()) return false;
  FCountForced = true;
  return true;
}

bool TTestQueryProcessor::MoveToFirstRecord() {
  ++FRewindCalls;
  FRecord = 0;
  return !FTable.Rows().empty();
}

bool TTestQueryProcessor::MoveToNextRecord() {
  if (FRecord < FTable.Rows().size()) ++FRecord;
  return FRecord < FTable.Rows().size();
}

bool TTestQueryProcessor::MoveBy(std::uint32_t Distance) {
  FRecord = std::min<std::size_t>(FRecord + Distance, FTable.Rows().size());
  return FRecord < FTable.Rows().size();
}

TQXReportFieldHandle TTestQueryProcessor::GetField(const String& FieldName) {
  const int index = FTable.FieldIndex(FieldName);
  return index < 0 ? nullptr : &FHandles[static_cast<std::size_t>(index)];
}

TQXReportFieldHandle TTestQueryProcessor::GetField(std::int32_t Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FHandles.size())
    throw EListError(u"Field index out of bounds (" + IntToStr(Index) + u")");
  return &FHandles[static_cast<std::size_t>(Index)];
}

std::size_t TTestQueryProcessor::FieldOf(TQXReportFieldHandle Field) const {
  const auto* handle = static_cast<const std::size_t*>(Field);
  if (handle == nullptr || handle < FHandles.data() || handle >= FHandles.data() + FHandles.size())
    throw EListError(u"Not a field of this processor");
  return *handle;
}

const Variant& TTestQueryProcessor::Cell(TQXReportFieldHandle Field) const {
  const std::size_t field = FieldOf(Field);
  if (!FExecuted || FRecord >= FTable.Rows().size())
    throw EListError(u"No current record (" + IntToStr(static_cast<std::int64_t>(FRecord)) + u")");
  return FTable.Rows()[FRecord][field];
}

TQXReportFieldType TTestQueryProcessor::GetFieldType(TQXReportFieldHandle Field) {
  return FTable.Fields()[FieldOf(Field)].Type;
}

String TTestQueryProcessor::GetFieldName(TQXReportFieldHandle Field) { return FTable.Fields()[FieldOf(Field)].Name; }
String TTestQueryProcessor::GetAsString(TQXReportFieldHandle Field) { return VarToUStr(Cell(Field)); }
// Empty cells read as zero values, as dataset fields do.
std::int64_t TTestQueryProcessor::GetAsInteger(TQXReportFieldHandle Field) {
  const Variant& cell = Cell(Field);
  return VarIsClearOrNull(cell) ? 0 : cell.ToInt64();
}
double TTestQueryProcessor::GetAsFloat(TQXReportFieldHandle Field) {
  const Variant& cell = Cell(Field);
  return VarIsClearOrNull(cell) ? 0.0 : cell.ToDouble();
}
TDateTime TTestQueryProcessor::GetAsDateTime(TQXReportFieldHandle Field) {
  const Variant& cell = Cell(Field);
  return VarIsClearOrNull(cell) ? 0.0 : cell.ToDateTime();
}
bool TTestQueryProcessor::GetAsBoolean(TQXReportFieldHandle Field) {
  const Variant& cell = Cell(Field);
  return VarIsClearOrNull(cell) ? false : cell.ToBoolean();
}
bool TTestQueryProcessor::IsFieldEmpty(TQXReportFieldHandle Field) { return VarIsClearOrNull(Cell(Field)); }
std::int32_t TTestQueryProcessor::GetFieldCount() { return static_cast<std::int32_t>(FHandles.size()); }

std::unique_ptr<TStream> TTestQueryProcessor::GetAsStream(TQXReportFieldHandle Field) {
  const Variant& cell = Cell(Field);
  if (VarIsClearOrNull(cell)) return nullptr;
  const String text = VarToUStr(cell);
  auto stream = std::make_unique<TMemoryStream>();
  if (GetFieldType(Field) == qxrftUnicodeMemo) {
    for (const Char c : text) {
      const std::uint8_t pair[2] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)};
      stream->WriteBuffer(pair, 2);
    }
  } else if (std::all_of(text.begin(), text.end(), [](Char c) { return c <= 0xFF; })) {
    for (const Char c : text) {
      const std::uint8_t byte = static_cast<std::uint8_t>(c);
      stream->WriteBuffer(&byte, 1);
    }
  } else {
    const std::string utf8 = StringToUtf8(text);
    stream->WriteBuffer(utf8.data(), static_cast<std::int64_t>(utf8.size()));
  }
  stream->SetPosition(0);
  return stream;
}

std::unique_ptr<TQXReportQueryProcessor> TTestQueryProcessor::GetAsQueryProcessor(TQXReportFieldHandle Field) {
  const std::size_t field = FieldOf(Field);
  Cell(Field);  // checks that there is a current record
  const TTestTable* detail = FTable.Detail(static_cast<int>(field), FRecord);
  return std::make_unique<TTestQueryProcessor>(detail ? *detail : TTestTable());
}

TTestDataProvider& TTestDataProvider::AddTable(const String& DataQuery, TTestTable Table) {
  FTables[DataQuery] = std::move(Table);
  return *this;
}

std::unique_ptr<TQXReportQueryProcessor> TTestDataProvider::CreateQueryProcessor(const String& DataQuery) {
  FRequests.push_back(DataQuery);
  const auto it = FTables.find(DataQuery);
  if (it == FTables.end()) return nullptr;
  return std::make_unique<TTestQueryProcessor>(it->second, DataQuery);
}

}  // namespace qx::test
