// Fuzz target for the format and parse languages of the run-time layer: Format templates,
// FormatFloat masks, FormatDateTime patterns, edit masks and the number and date readers.
// The first byte picks the routine; the rest is UTF-8 text. Only qx::Exception may escape.
#include <cstddef>
#include <cstdint>

#include "Rtl/DateUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/MaskUtils.h"
#include "Rtl/SysUtils.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  static const double kValues[] = {0, -0.0, 1234.5678, -0.005, 1e300, -1e-300, 2.5, 1e19};
  try {
    switch (data[0] % 6) {
      case 0: {
        const Variant args[] = {42, -7, 3.25, u"text", std::int64_t(-1), Variant(), true, 1e300};
        (void)Format(text, std::span<const Variant>(args));
        break;
      }
      case 1:
        for (double v : kValues) (void)FormatFloat(text, v);
        break;
      case 2:
        for (double v : {0.0, -1.25, 45000.999999, 2958465.5, -693593.0}) (void)FormatDateTime(text, v);
        break;
      case 3:
        (void)FormatMaskText(text, u"5551234567");
        (void)FormatMaskText(u"!(999) 000-0000;1;_", text);
        break;
      case 4: {
        double d;
        std::int64_t i;
        (void)TryStrToFloat(text, d);
        (void)TryStrToInt64(text, i);
        break;
      }
      default: {
        TDateTime t;
        (void)TryStrToDateTime(text, t);
        (void)TryStrToDate(text, t);
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
