// Fuzz target: bytes are read as Docx into an editor; a document that loads keeps the package's
// invariants, and what the DocX writer makes of it reads back.
#include "Quillon/QXDocxReader.h"
#include "Quillon/QXDocxWriter.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  return FuzzReader(
      Data, Size, [](qx::TCustomQuillon& E, qx::TStream& S) { qx::QXLoadDocX(E, S); },
      [](const qx::TCustomQXData& D, qx::TStream& S) { qx::QXSaveDocX(D, S); },
      [](qx::TCustomQuillon& E, qx::TStream& S) { qx::QXLoadDocX(E, S); });
}
