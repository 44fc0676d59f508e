// Fuzz target for the binary encoding of the native format. A text stream ("qxf 1 ...") is
// read, written in the binary encoding and read again, so the text seeds and dictionary
// reach the binary reader with well-formed structure; a stream with the binary signature is
// read as it is; any other input gets the signature and version 1 put in front, so that
// the reader sees the bytes as records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

namespace {

bool Load(qx::TCustomQuillon& E, const std::uint8_t* Data, std::size_t Size) {
  qx::TMemoryStream M;
  if (Size) M.WriteBuffer(Data, static_cast<std::int64_t>(Size));
  M.SetPosition(0);
  try {
    E.LoadQXFFromStream(M);
    return true;
  } catch (const qx::EQuillonError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qx::TCustomQuillon E;
  if (Size >= 4 && std::memcmp(Data, "qxf ", 4) == 0) {
    if (!Load(E, Data, Size)) return 0;
    qx::TMemoryStream Binary;
    E.SaveQXFToStream(Binary, false);
    qx::TCustomQuillon B;
    Binary.SetPosition(0);
    B.LoadQXFFromStream(Binary);  // what we wrote must read back
    B.GetData().CheckInvariants();
    return 0;
  }
  std::vector<std::uint8_t> Bytes;
  if (Size < 4 || std::memcmp(Data, "QXFB", 4) != 0) Bytes = {'Q', 'X', 'F', 'B', 1};
  Bytes.insert(Bytes.end(), Data, Data + Size);
  if (!Load(E, Bytes.data(), Bytes.size())) return 0;
  E.GetData().CheckInvariants();
  qx::TMemoryStream Out;
  E.SaveQXFToStream(Out, false);
  Out.SetPosition(0);
  qx::TCustomQuillon B;
  B.LoadQXFFromStream(Out);
  return 0;
}
