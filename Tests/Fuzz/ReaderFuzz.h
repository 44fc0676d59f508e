// The one body of the document-reader fuzz targets: bytes are read by one reader into an
// editor; a document that loads keeps the package's invariants, and what a writer makes of it
// reads back through its own reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Quillon/Quillon.h"
#include "Rtl/Streams.h"

template <typename TLoad, typename TSave, typename TLoadBack>
int FuzzReader(const std::uint8_t* Data, std::size_t Size, TLoad Load, TSave Save, TLoadBack LoadBack) {
  qx::TMemoryStream M;
  if (Size) M.WriteBuffer(Data, static_cast<std::int64_t>(Size));
  M.SetPosition(0);
  qx::TCustomQuillon E;
  try {
    Load(E, M);
  } catch (const qx::EQuillonError&) {
    return 0;
  }
  E.GetData().CheckInvariants();
  qx::TMemoryStream Out;
  Save(E.GetData(), Out);
  Out.SetPosition(0);
  qx::TCustomQuillon B;
  LoadBack(B, Out);
  B.GetData().CheckInvariants();
  return 0;
}
