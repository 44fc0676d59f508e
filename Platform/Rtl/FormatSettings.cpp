// The global format settings with their fixed English (US) defaults.
#include "Rtl/FormatSettings.h"

namespace qx {

TFormatSettings& FormatSettings() noexcept {
  static TFormatSettings settings;
  return settings;
}

TFormatSettings DefaultFormatSettings() { return TFormatSettings{}; }

}  // namespace qx
