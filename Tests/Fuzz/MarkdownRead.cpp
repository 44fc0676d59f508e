// Fuzz target: bytes are read as Markdown into an editor; a document that loads keeps the package's
// invariants, and what the RTF writer makes of it reads back.
#include "Quillon/QXMarkdownImport.h"
#include "Quillon/QXRtfReader.h"
#include "Quillon/QXRtfWriter.h"
#include "ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  return FuzzReader(
      Data, Size, [](qx::TCustomQuillon& E, qx::TStream& S) { qx::QXLoadMarkdown(E, S); },
      [](const qx::TCustomQXData& D, qx::TStream& S) { qx::QXSaveRTF(D, S); },
      [](qx::TCustomQuillon& E, qx::TStream& S) { qx::QXLoadRTF(E, S); });
}
