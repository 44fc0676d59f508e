// Fuzz target: bytes are read as Rtf into an editor; a document that loads keeps the package's
// invariants and goes through the RTF and DocX writers and back through their readers.
#include <cstddef>
#include <cstdint>

#include "Quillon/QXRtfReader.h"
#include "Quillon/QXDocxReader.h"
#include "Quillon/QXDocxWriter.h"
#include "Quillon/QXRtfReader.h"
#include "Quillon/QXRtfWriter.h"
#include "Rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qx::TMemoryStream M;
  if (Size) M.WriteBuffer(Data, static_cast<std::int64_t>(Size));
  M.SetPosition(0);
  qx::TCustomQuillon E;
  try {
    qx::QXLoadRTF(E, M);
  } catch (const qx::EQuillonError&) {
    return 0;
  }
  E.GetData().CheckInvariants();
  qx::TMemoryStream Rtf, Docx;
  qx::QXSaveRTF(E.GetData(), Rtf);
  qx::QXSaveDocX(E.GetData(), Docx);
  Rtf.SetPosition(0);
  Docx.SetPosition(0);
  qx::TCustomQuillon B;
  qx::QXLoadRTF(B, Rtf);
  B.GetData().CheckInvariants();
  qx::QXLoadDocX(B, Docx);
  B.GetData().CheckInvariants();
  return 0;
}
