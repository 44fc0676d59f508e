// Plain lists of the run-time layer: pointer and object lists.
#include "Rtl/Lists.h"

#include <string>

namespace qx {

void ListIndexError(std::ptrdiff_t Index) {
  throw EListError(u"List index out of bounds (" + AsciiToString(std::to_string(Index)) + u")");
}

}  // namespace qx
