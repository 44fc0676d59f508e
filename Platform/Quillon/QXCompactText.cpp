// Blocks of compact texts: most texts of a generated document are a few dozen units long, so
// their blocks come from slabs by 8-byte size class, without malloc's header and its path. A
// block is a 4-byte count and 2-byte units: coarser classes would leave most blocks 8 bytes
// of slack that few texts grow into.
#include "Quillon/QXCompactText.h"

#include <array>
#include <utility>

#include "Quillon/QXSlabs.h"

namespace qx {

namespace {

constexpr std::size_t BlockStep = 8;
constexpr std::size_t SlabClasses = TQXCompactText::SlabBlockBytes / BlockStep;

template <std::size_t Class>
using TBlockSlabs = TQXSlabs<(Class + 1) * BlockStep, 8, TQXCompactText>;

struct TSlabClass {
  void* (*New)(std::size_t);
  void (*Delete)(void*, std::size_t) noexcept;
  std::size_t (*Mapped)() noexcept;
};

template <std::size_t... Class>
constexpr std::array<TSlabClass, sizeof...(Class)> MakeClasses(std::index_sequence<Class...>) {
  return {TSlabClass{&TBlockSlabs<Class>::New, &TBlockSlabs<Class>::Delete, &TBlockSlabs<Class>::Mapped}...};
}
constexpr auto Classes = MakeClasses(std::make_index_sequence<SlabClasses>());

}  // namespace

// Above the slabs' sizes, the request is rounded up to malloc's own steps (16 bytes with an
// 8-byte header).
void* TQXCompactText::AllocateBlock(std::size_t& Bytes) {
  if (Bytes <= SlabBlockBytes) {
    const std::size_t Class = (Bytes - 1) / BlockStep;
    Bytes = (Class + 1) * BlockStep;
    return Classes[Class].New(Bytes);
  }
  Bytes = ((Bytes + 8 + 15) & ~std::size_t(15)) - 8;
  return ::operator new(Bytes);
}

void TQXCompactText::FreeBlock(void* P, std::size_t Bytes) noexcept {
  if (Bytes <= SlabBlockBytes) return Classes[(Bytes - 1) / BlockStep].Delete(P, Bytes);
  ::operator delete(P);
}

std::size_t QXTextBlockSlabBytes() {
  std::size_t Bytes = 0;
  for (const TSlabClass& C : Classes) Bytes += C.Mapped();
  return Bytes;
}

}  // namespace qx
