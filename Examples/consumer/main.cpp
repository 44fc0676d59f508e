// Smallest use of an installed qxreport: builds a value and prints its text.
#include <iostream>

#include "Rtl/Strings.h"

int main() {
  const qx::String text = qx::AnsiUpperCase(u"qxreport is installed");
  std::cout << qx::StringToUtf8(text) << '\n';
  return 0;
}
