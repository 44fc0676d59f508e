// Fixed-size objects from slabs of their own: a generated document holds a great many text
// items and table cells, and these take their bytes without malloc's header and without its
// general-purpose path. A class routes its operator new and delete of exactly its own size
// here (QXPoolSmallObjects False: to malloc, so that the address checker watches each object).
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace qx {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool QXPoolSmallObjects = false;  // the address checker watches every object on its own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool QXPoolSmallObjects = false;
#else
inline constexpr bool QXPoolSmallObjects = true;
#endif
#else
inline constexpr bool QXPoolSmallObjects = true;
#endif

// Objects of exactly Size bytes, from aligned slabs: a slot's slab is found from its address,
// each slab keeps its own free slots and count, and a slab whose last object goes is given
// back (one empty slab is kept, so that a document filled and
// cleared over and over does not map a slab each time). Slabs are mapped from the system,
// not taken from malloc: freeing a block that large (with its free neighbours) makes malloc
// sweep all its small free chunks, which at a document's end is a sweep per slab.
// Tag (the class that uses the pool) keeps each pool apart from others of the same size, so
// that each one's figures are its own.
template <std::size_t Size, std::size_t Align, class Tag>
class TQXSlabs {
 public:
  static constexpr std::size_t SlabSize = 256 * 1024;
  static constexpr std::size_t SlotSize = Size;

  // Constant-initialised and with nothing to destroy, so that objects may outlive static
  // destruction and every allocation reaches it without an initialisation guard.
  static TQXSlabs& Instance() noexcept { return FInstance; }

  // A class's operator new and delete: an object of exactly Size bytes takes a slot, any
  // other (a descendant with fields of its own) goes to the global operators.
  static void* New(std::size_t Bytes) {
    if (!QXPoolSmallObjects || Bytes != Size) return ::operator new(Bytes);
    return Instance().Allocate();
  }
  static void Delete(void* P, std::size_t Bytes) noexcept {
    if (!P) return;
    // The unsized form: not every compiler declares the sized one by default.
    if (!QXPoolSmallObjects || Bytes != Size) return ::operator delete(P);
    Instance().Release(P);
  }
  // What the slabs have mapped (0 when objects go to malloc).
  static std::size_t Mapped() noexcept { return QXPoolSmallObjects ? Instance().MappedBytes() : 0; }

  void* Allocate() {
    std::lock_guard G(FLock);
    TSlab* S = FPartial;
    if (!S) S = NewSlab();
    void* P;
    if (S->Free) {
      P = S->Free;
      S->Free = *static_cast<void**>(P);
    } else {
      P = reinterpret_cast<char*>(S) + FirstSlot + S->Bumped++ * SlotSize;
    }
    if (++S->Live == SlotsPerSlab) Unlink(S);  // full: no longer a place to allocate from
    return P;
  }

  std::size_t MappedBytes() noexcept {
    std::lock_guard G(FLock);
    return FMapped;
  }

  void Release(void* P) noexcept {
    TSlab* S = reinterpret_cast<TSlab*>(reinterpret_cast<std::uintptr_t>(P) & ~(SlabSize - 1));
    std::lock_guard G(FLock);
    *static_cast<void**>(P) = S->Free;
    S->Free = P;
    if (S->Live-- == SlotsPerSlab) Link(S);
    if (S->Live > 0) return;
    Unlink(S);
    if (FSpare) {
      munmap(S, SlabSize);
      FMapped -= SlabSize;
    } else {
      FSpare = S;
    }
  }

 private:
  struct TSlab {
    TSlab* Prev;
    TSlab* Next;
    void* Free;           // freed slots, linked through their first word
    std::uint32_t Live;   // slots in use
    std::uint32_t Bumped; // slots ever handed out from the slab's untouched end
  };
  static constexpr std::size_t FirstSlot = (sizeof(TSlab) + Align - 1) & ~(Align - 1);
  static constexpr std::uint32_t SlotsPerSlab = static_cast<std::uint32_t>((SlabSize - FirstSlot) / SlotSize);
  static_assert(SlotSize >= sizeof(void*) && SlotSize % Align == 0);

  TSlab* NewSlab() {
    TSlab* S = FSpare;
    FSpare = nullptr;
    if (!S) {
      S = MapSlab();
      FMapped += SlabSize;
    }
    *S = TSlab{nullptr, nullptr, nullptr, 0, 0};
    Link(S);
    return S;
  }
  // A slab at a multiple of its size: twice as much is mapped, and what lies outside it given
  // back.
  static TSlab* MapSlab() {
    void* M = mmap(nullptr, 2 * SlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (M == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t Base = reinterpret_cast<std::uintptr_t>(M);
    const std::uintptr_t At = (Base + SlabSize - 1) & ~(SlabSize - 1);
    if (At > Base) munmap(M, At - Base);
    if (const std::size_t Tail = Base + 2 * SlabSize - (At + SlabSize)) munmap(reinterpret_cast<void*>(At + SlabSize), Tail);
    return reinterpret_cast<TSlab*>(At);
  }
  // The partial list: slabs with a free slot, the newest first.
  void Link(TSlab* S) noexcept {
    S->Prev = nullptr;
    S->Next = FPartial;
    if (FPartial) FPartial->Prev = S;
    FPartial = S;
  }
  void Unlink(TSlab* S) noexcept {
    if (S->Prev) S->Prev->Next = S->Next;
    else if (FPartial == S) FPartial = S->Next;
    if (S->Next) S->Next->Prev = S->Prev;
    S->Prev = S->Next = nullptr;
  }

  // A few instructions to take when free, where a mutex costs as much as malloc's own path;
  // the sections are a handful of stores.
  class TSpinLock {
   public:
    void lock() noexcept {
      while (FTaken.exchange(true, std::memory_order_acquire))
        while (FTaken.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() noexcept { FTaken.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> FTaken{false};
  };

  TSpinLock FLock;
  std::size_t FMapped = 0;
  TSlab* FPartial = nullptr;
  TSlab* FSpare = nullptr;
  static TQXSlabs FInstance;
};

template <std::size_t Size, std::size_t Align, class Tag>
constinit TQXSlabs<Size, Align, Tag> TQXSlabs<Size, Align, Tag>::FInstance{};

}  // namespace qx
