// Fuzz target: native-format streams of either encoding are read into an editor and, when
// they load, written and read again.
#include <cstddef>
#include <cstdint>

#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qx::TMemoryStream M;
  if (Size) M.WriteBuffer(Data, static_cast<std::int64_t>(Size));
  M.SetPosition(0);
  qx::TCustomQuillon E;
  try {
    E.LoadQXFFromStream(M);
  } catch (const qx::EQuillonError&) {
    return 0;
  }
  E.GetData().CheckInvariants();
  for (bool AsText : {false, true}) {
    qx::TMemoryStream Out;
    E.SaveQXFToStream(Out, AsText);
    Out.SetPosition(0);
    qx::TCustomQuillon B;
    B.LoadQXFFromStream(Out);
  }
  return 0;
}
