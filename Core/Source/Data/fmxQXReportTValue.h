// fmxQXReportTValue: a query processor whose current record is a row of run-time typed
// values (TValue), one per field. Descendants supply the value of a field in the current
// record (GetTValue); every getter reads it anew and maps its run-time type to a field kind.
// Field handles are the field index plus one, so that the first field's handle is not null.
#pragma once

#include <memory>
#include <vector>

#include "Bindings/Value.h"
#include "Data/fmxQXReportDataProvider.h"
#include "Rtl/StringList.h"

namespace qx {

class TQXReportTValueQueryProcessor : public TQXReportQueryProcessor {
 public:
  TQXReportTValueQueryProcessor();
  ~TQXReportTValueQueryProcessor() override;

  TQXReportFieldHandle GetField(const String& FieldName) override;
  TQXReportFieldHandle GetField(std::int32_t Index) override;
  /// The kind of the field's current value; qxrftUnknown for a handle outside the fields.
  TQXReportFieldType GetFieldType(TQXReportFieldHandle Field) override;
  String GetFieldName(TQXReportFieldHandle Field) override;
  // The getters raise EQuillonError "Invalid field index: %d" for a handle outside the
  // fields and EInvalidCast for a value that does not convert.
  String GetAsString(TQXReportFieldHandle Field) override;
  std::int64_t GetAsInteger(TQXReportFieldHandle Field) override;
  double GetAsFloat(TQXReportFieldHandle Field) override;
  TDateTime GetAsDateTime(TQXReportFieldHandle Field) override;
  /// A string list as UTF-16 LE text, a bitmap as PNG; null for any other value.
  std::unique_ptr<TStream> GetAsStream(TQXReportFieldHandle Field) override;
  bool GetAsBoolean(TQXReportFieldHandle Field) override;
  bool IsFieldEmpty(TQXReportFieldHandle Field) override;

  static std::int32_t GetValueIndex(TQXReportFieldHandle Field) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Field) - 1);
  }

 protected:
  /// The value of field Index in the current record.
  virtual void GetTValue(std::int32_t Index, TValue& Value) = 0;
  /// Reads field Index into FValues; False when Index is outside the fields.
  bool UpdateValues(std::int32_t Index);
  [[noreturn]] void RaiseInvalidFieldIndex(std::int32_t Index) const;

  std::vector<TValue> FValues;
  std::unique_ptr<TStringList> FFieldNames;

 private:
  const TValue& ValueOf(TQXReportFieldHandle Field);
};

}  // namespace qx
