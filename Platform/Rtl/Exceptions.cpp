// The exception classes of the run-time layer.
#include "Rtl/Exceptions.h"

namespace qx {

const char* Exception::what() const noexcept {
  try {
    if (FWhat.empty() && !FMessage.empty()) FWhat = StringToUtf8(FMessage);
    return FWhat.c_str();
  } catch (...) {
    return "qx::Exception";
  }
}

}  // namespace qx
