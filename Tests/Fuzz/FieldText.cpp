// Fuzz target for field texts in templates: the input (UTF-8) becomes the text of a paragraph
// and the string attribute of its item, and a generation fills both. Variables and
// expressions reach every value conversion and format language; data fields, with no query
// open, reach the error paths. Nothing may escape the generation, and the document must stay
// well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/StringList.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TCustomQuillon editor;
  editor.GetData().AddText(text);
  editor.GetData().GetItem(0)->SetHint(text);
  editor.GetStyle().SpacesInTab = size % 2 ? 4 : 0;
  TQXReportGenerator generator;
  generator.GetVariables()->Add(u"V=12345");
  generator.GetVariables()->Add(u"Text=a{b}c");
  generator.Execute(&editor, false);
  editor.GetData().CheckInvariants();
  return 0;
}
