// The TValue query processor: field kinds by the run-time type of each value, and the getters.
#include "Data/fmxQXReportTValue.h"

#include "Graphics/Bitmap.h"
#include "Quillon/QXTypes.h"
#include "Rtl/Streams.h"
#include "Rtl/SysUtils.h"

namespace qx {

TQXReportTValueQueryProcessor::TQXReportTValueQueryProcessor() : FFieldNames(std::make_unique<TStringList>()) {}

TQXReportTValueQueryProcessor::~TQXReportTValueQueryProcessor() = default;

bool TQXReportTValueQueryProcessor::UpdateValues(std::int32_t Index) {
  const std::int32_t count = GetFieldCount();
  if (Index < 0 || Index >= count) return false;
  if (FValues.size() < static_cast<std::size_t>(Index) + 1) FValues.resize(count);
  GetTValue(Index, FValues[Index]);
  return true;
}

void TQXReportTValueQueryProcessor::RaiseInvalidFieldIndex(std::int32_t Index) const {
  throw EQuillonError(u"Invalid field index: " + IntToStr(Index));
}

const TValue& TQXReportTValueQueryProcessor::ValueOf(TQXReportFieldHandle Field) {
  const std::int32_t index = GetValueIndex(Field);
  if (!UpdateValues(index)) RaiseInvalidFieldIndex(index);
  return FValues[index];
}

TQXReportFieldHandle TQXReportTValueQueryProcessor::GetField(const String& FieldName) {
  return GetField(static_cast<std::int32_t>(FFieldNames->IndexOf(FieldName)));
}

TQXReportFieldHandle TQXReportTValueQueryProcessor::GetField(std::int32_t Index) {
  return reinterpret_cast<TQXReportFieldHandle>(static_cast<std::intptr_t>(Index) + 1);
}

String TQXReportTValueQueryProcessor::GetFieldName(TQXReportFieldHandle Field) {
  return FFieldNames->Strings(GetValueIndex(Field));
}

TQXReportFieldType TQXReportTValueQueryProcessor::GetFieldType(TQXReportFieldHandle Field) {
  const std::int32_t index = GetValueIndex(Field);
  if (!UpdateValues(index)) return qxrftUnknown;
  const TValue& v = FValues[index];
  switch (v.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: return qxrftInteger;
    case TTypeKind::tkEnumeration: return IsBooleanType(v.TypeInfo()) ? qxrftBoolean : qxrftInteger;
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: return qxrftText;
    case TTypeKind::tkFloat:
      if (v.TypeInfo() == &TypeInfos::DateTime) return qxrftDateTime;
      if (v.TypeInfo() == &TypeInfos::Date) return qxrftDate;
      if (v.TypeInfo() == &TypeInfos::Time) return qxrftTime;
      return qxrftFloat;
    case TTypeKind::tkClass: {
      TObject* o = v.AsObject();
      if (!o) return qxrftBlob;
      if (o->InheritsFrom<TStrings>()) return qxrftUnicodeMemo;
      if (o->InheritsFrom<TBitmap>()) return qxrftGraphic;
      return qxrftUnknown;
    }
    default: return qxrftUnknown;
  }
}

String TQXReportTValueQueryProcessor::GetAsString(TQXReportFieldHandle Field) { return ValueOf(Field).ToString(); }

std::int64_t TQXReportTValueQueryProcessor::GetAsInteger(TQXReportFieldHandle Field) {
  const TValue& v = ValueOf(Field);
  return v.Kind() == TTypeKind::tkEnumeration ? v.AsOrdinal() : v.AsInt64();
}

double TQXReportTValueQueryProcessor::GetAsFloat(TQXReportFieldHandle Field) {
  return static_cast<double>(ValueOf(Field).AsExtended());
}

TDateTime TQXReportTValueQueryProcessor::GetAsDateTime(TQXReportFieldHandle Field) {
  return static_cast<TDateTime>(ValueOf(Field).AsExtended());
}

bool TQXReportTValueQueryProcessor::GetAsBoolean(TQXReportFieldHandle Field) { return ValueOf(Field).AsBoolean(); }

bool TQXReportTValueQueryProcessor::IsFieldEmpty(TQXReportFieldHandle Field) { return ValueOf(Field).IsEmpty(); }

std::unique_ptr<TStream> TQXReportTValueQueryProcessor::GetAsStream(TQXReportFieldHandle Field) {
  const TValue& v = ValueOf(Field);
  if (v.Kind() != TTypeKind::tkClass || !v.AsObject()) return nullptr;
  TObject* o = v.AsObject();
  auto stream = std::make_unique<TMemoryStream>();
  if (auto* list = dynamic_cast<TStrings*>(o)) list->SaveToStream(*stream, TTextEncoding::UTF16LE);
  else if (auto* bitmap = dynamic_cast<TBitmap*>(o)) bitmap->SaveToPNGStream(*stream);
  else return nullptr;
  stream->SetPosition(0);
  return stream;
}

}  // namespace qx
