// Fuzz target for scripts and template commands: the input's lines become an OnStart script
// and, after a line "--", paragraphs of a template filled over a two-record root query.
// A generation catches everything, so the target checks for crashes, hangs and leaks.
#include <cstddef>
#include <cstdint>

#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/SysUtils.h"

using namespace qx;

namespace {

class TTwoRecords : public TQXReportQueryProcessor {
 public:
  bool Execute() override { return true; }
  std::int32_t GetRecordCount() override { return 2; }
  bool MoveToFirstRecord() override { return (FRec = 0), true; }
  bool MoveToNextRecord() override { return ++FRec < 2; }
  bool MoveBy(std::uint32_t D) override { return (FRec += static_cast<int>(D)) < 2; }
  TQXReportFieldHandle GetField(const String& Name) override { return Name == u"Id" ? this : nullptr; }
  TQXReportFieldHandle GetField(std::int32_t Index) override { return Index == 0 ? this : nullptr; }
  TQXReportFieldType GetFieldType(TQXReportFieldHandle) override { return qxrftInteger; }
  String GetFieldName(TQXReportFieldHandle) override { return u"Id"; }
  String GetAsString(TQXReportFieldHandle) override { return IntToStr(FRec); }
  std::int64_t GetAsInteger(TQXReportFieldHandle) override { return FRec; }
  bool IsFieldEmpty(TQXReportFieldHandle) override { return false; }
  std::int32_t GetFieldCount() override { return 1; }

 private:
  int FRec = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::size_t split = text.find(u"\n--\n");
  TCustomQuillon editor;
  QXReportSetScriptAsString(&editor, qxrsOnStart, text.substr(0, split), false);
  if (split != String::npos) {
    String body = text.substr(split + 4);
    std::size_t start = 0;
    while (start <= body.size()) {
      const std::size_t end = std::min(body.find(u'\n', start), body.size());
      editor.GetData().AddText(body.substr(start, end - start));
      start = end + 1;
    }
    QXReportSetRootDataQuery(&editor, u"two", false);
  }
  TQXReportGenerator generator;
  generator.GetVariables()->Add(u"a=1");
  generator.OnCreateQueryProcessor = [](TCustomQXReportGenerator*, const String&,
                                        std::unique_ptr<TQXReportQueryProcessor>& Processor) {
    Processor = std::make_unique<TTwoRecords>();
  };
  generator.Execute(&editor, false);
  return 0;
}
