// SQLite's memory: small blocks kept in per-thread lists by size class (see the header).
// Each block carries its size and class in an 8-byte header before the part SQLite sees, as
// SQLite's own system-allocator wrapper keeps the size there; SQLite needs 8-byte alignment.
#include "Db/SQLiteMemory.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qx {

namespace {

constexpr std::size_t kHeader = 8;
// Classes of 16 bytes up to 1 KiB, then of 256 bytes up to 4 KiB (a sorter's list buffer is
// one page); the page cache's pages are larger and go to the system.
constexpr std::size_t kSmall = 1024;
constexpr std::size_t kLargestKept = 4096;
constexpr std::uint32_t kClasses = kSmall / 16 + (kLargestKept - kSmall) / 256;
constexpr std::uint32_t kNoClass = kClasses;  // a block of the system's only
constexpr std::size_t kKeptBytes = std::size_t(256) << 10;

struct THeader {
  std::uint32_t Size;  // what SQLite may use
  std::uint32_t Class;
};
static_assert(sizeof(THeader) == kHeader);

struct TFreeBlock {
  TFreeBlock* Next;
};

enum : std::uint8_t { kFresh, kArmed, kEnded };

// Trivially destructible, so it stays usable while other thread-local objects of the thread
// are destroyed (and SQLite frees what they held).
struct TThreadBlocks {
  TFreeBlock* Heads[kClasses];
  std::size_t Bytes;   // kept in the lists
  std::uint8_t State;  // kArmed: the flusher below is registered; kEnded: it ran, blocks go back at once
};
thread_local TThreadBlocks tBlocks;

struct TThreadFlusher {
  bool Used = false;
  ~TThreadFlusher() {
    tBlocks.State = kEnded;
    for (TFreeBlock*& head : tBlocks.Heads) {
      for (TFreeBlock* b = head; b;) {
        TFreeBlock* next = b->Next;
        std::free(reinterpret_cast<char*>(b) - kHeader);
        b = next;
      }
      head = nullptr;
    }
    tBlocks.Bytes = 0;
  }
};
thread_local TThreadFlusher tFlusher;

THeader& HeaderOf(void* p) { return *reinterpret_cast<THeader*>(static_cast<char*>(p) - kHeader); }

// The class and usable size for a request of n bytes (n > 0).
THeader Fit(std::size_t n) {
  if (n <= kSmall) {
    const auto c = static_cast<std::uint32_t>((n + 15) / 16 - 1);
    return {(c + 1) * 16, c};
  }
  if (n <= kLargestKept) {
    const auto steps = static_cast<std::uint32_t>((n - kSmall + 255) / 256);
    return {static_cast<std::uint32_t>(kSmall) + steps * 256, static_cast<std::uint32_t>(kSmall / 16) + steps - 1};
  }
  return {static_cast<std::uint32_t>((n + 7) & ~std::size_t(7)), kNoClass};
}

[[gnu::noinline]] void* FromSystem(THeader h) {
  auto* raw = static_cast<char*>(std::malloc(h.Size + kHeader));
  if (!raw) return nullptr;
  *reinterpret_cast<THeader*>(raw) = h;
  return raw + kHeader;
}

void* BlockMalloc(int n) {
  const THeader h = Fit(n > 0 ? static_cast<std::size_t>(n) : 1);
  if (h.Class != kNoClass) {
    if (TFreeBlock* b = tBlocks.Heads[h.Class]) {
      tBlocks.Heads[h.Class] = b->Next;
      tBlocks.Bytes -= h.Size;
      return b;
    }
  }
  return FromSystem(h);
}

void BlockFree(void* p);

// The first block a thread keeps registers its flusher; after the flusher ran, and for large
// blocks or full lists, blocks go back to the system.
[[gnu::noinline]] void FreeSlowly(void* p, THeader h) {
  if (h.Class != kNoClass && tBlocks.State == kFresh) {
    tBlocks.State = kArmed;
    tFlusher.Used = true;
    BlockFree(p);
    return;
  }
  std::free(static_cast<char*>(p) - kHeader);
}

void BlockFree(void* p) {
  if (!p) return;
  const THeader h = HeaderOf(p);
  if (h.Class == kNoClass || tBlocks.State != kArmed || tBlocks.Bytes + h.Size > kKeptBytes) return FreeSlowly(p, h);
  auto* b = static_cast<TFreeBlock*>(p);
  b->Next = tBlocks.Heads[h.Class];
  tBlocks.Heads[h.Class] = b;
  tBlocks.Bytes += h.Size;
}

int BlockSize(void* p) { return p ? static_cast<int>(HeaderOf(p).Size) : 0; }

int BlockRoundup(int n) { return static_cast<int>(Fit(n > 0 ? static_cast<std::size_t>(n) : 1).Size); }

void* BlockRealloc(void* p, int n) {
  const THeader h = Fit(n > 0 ? static_cast<std::size_t>(n) : 1);
  const THeader old = HeaderOf(p);
  if (h.Size == old.Size) return p;
  if (h.Class == kNoClass && old.Class == kNoClass) {
    auto* raw = static_cast<char*>(std::realloc(static_cast<char*>(p) - kHeader, h.Size + kHeader));
    if (!raw) return nullptr;
    *reinterpret_cast<THeader*>(raw) = h;
    return raw + kHeader;
  }
  void* q = BlockMalloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, old.Size < h.Size ? old.Size : h.Size);
  BlockFree(p);
  return q;
}

int BlockInit(void*) { return SQLITE_OK; }
void BlockShutdown(void*) {}

}  // namespace

bool SQLiteUseBlockCache() {
  static std::mutex lock;
  static bool installed = false;
  std::lock_guard<std::mutex> guard(lock);
  if (installed) return true;
  static const sqlite3_mem_methods methods{BlockMalloc, BlockFree,  BlockRealloc, BlockSize,
                                           BlockRoundup, BlockInit, BlockShutdown, nullptr};
  installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
  return installed;
}

}  // namespace qx
