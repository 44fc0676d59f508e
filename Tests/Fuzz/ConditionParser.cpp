// Fuzzes the condition texts of the memory dataset provider: any bytes, read as UTF-8,
// go through the whole query route (dataset name, comma, conditions).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Data/fmxQXReportMemDataProvider.h"
#include "Db/MemDataSet.h"

namespace {

class Provider : public qx::TQXReportDBMemDataProvider {
 protected:
  bool DoesDataSetSupportConditions(qx::TDataSet*) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qx::TMemDataSet* dataset = [] {
    auto* ds = new qx::TMemDataSet();
    ds->FieldDefs().Add(u"N", qx::ftInteger);
    ds->CreateDataSet();
    return ds;
  }();
  Provider provider;
  qx::TQXDataSetItem* item = provider.DataSets().Add();
  item->SetName(u"D");
  item->SetDataSet(dataset);
  const qx::String text = qx::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  auto processor = provider.CreateQueryProcessor(u"D," + text);
  if (processor) processor->Execute();
  return 0;
}
