// Fuzzes the format-string parsers, colour texts and the text-to-number conversion with
// arbitrary UTF-8 input: they must return a result, never crash, hang or allocate wildly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Expressions/fmxQXReportTypes.h"
#include "Expressions/fmxQXReportValueFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace qx;
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(Data), Size));

  TAlphaColor positive = 0, negative = 0, zero = 0;
  Char thousand = u',', decimal = u'.';
  String mask = text;
  ProcessFloatFormatString(mask, positive, negative, zero, thousand, decimal);

  TQXReportIntValueFormat style = qxrivfDecimal;
  std::int32_t digits = 1;
  if (ProcessIntFormatString(text, positive, negative, zero, style, digits))
    GetIntString(style, digits, static_cast<std::int64_t>(Size) * -7919);

  String trueText, falseText;
  ProcessBooleanFormatString(text, u"yes", u"no", positive, negative, trueText, falseText);

  TQXReportFontProperties fonts;
  ProcessDocFormatString(text, fonts);
  TQXReportRectItemProperties rect;
  ProcessRectItemString(text, rect);
  StringToColor(text, positive);

  String rest = text, item;
  while (!rest.empty()) ExtractNextItem(rest, item);

  Variant v(text);
  VarToNumber(v, false);
  Variant w(text);
  VarToNumber(w, true);
  return 0;
}
