// Test entry point shared by every test executable.
#include <gtest/gtest.h>

// Fontconfig keeps its configuration for the life of the process (Pango loads it on the first
// text layout); LeakSanitizer would report it at exit in every test that formats text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
