// Fuzz target: bytes are read as Rtf into an editor; a document that loads keeps the package's
// invariants, and what the RTF writer makes of it reads back.
#include <cstddef>
#include <cstdint>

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
  qx::TMemoryStream Out;
  qx::QXSaveRTF(E.GetData(), Out);
  Out.SetPosition(0);
  qx::TCustomQuillon B;
  qx::QXLoadRTF(B, Out);
  B.GetData().CheckInvariants();
  return 0;
}
