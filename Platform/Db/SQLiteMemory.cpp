// SQLite's memory: small blocks kept in per-thread lists by size class (see the header).
// Each block carries its size in an 8-byte header before the part SQLite sees, as SQLite's
// own system-allocator wrapper does; SQLite needs 8-byte alignment only.
#include "Db/SQLiteMemory.h"

#include <sqlite3.h>

#include <atomic>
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
constexpr std::size_t kClasses = kSmall / 16 + (kLargestKept - kSmall) / 256;
constexpr unsigned kKeptPerClass = 64;
constexpr std::size_t kKeptBytes = std::size_t(256) << 10;

struct TFreeBlock {
  TFreeBlock* Next;
};

// Trivially destructible, so it stays usable while other thread-local objects of the thread
// are destroyed (and SQLite frees what they held).
struct TThreadBlocks {
  TFreeBlock* Heads[kClasses];
  unsigned Counts[kClasses];
  std::size_t Bytes;
  bool Armed;  // the flusher below is registered
  bool Ended;  // the flusher ran: blocks go straight back to the system
};
thread_local TThreadBlocks tBlocks;

struct TThreadFlusher {
  bool Used = false;
  ~TThreadFlusher() {
    tBlocks.Ended = true;
    for (std::size_t c = 0; c < kClasses; ++c) {
      for (TFreeBlock* b = tBlocks.Heads[c]; b;) {
        TFreeBlock* next = b->Next;
        std::free(reinterpret_cast<char*>(b) - kHeader);
        b = next;
      }
      tBlocks.Heads[c] = nullptr;
      tBlocks.Counts[c] = 0;
    }
    tBlocks.Bytes = 0;
  }
};
thread_local TThreadFlusher tFlusher;

std::size_t RoundSize(std::size_t n) {
  if (n <= kSmall) return (n + 15) & ~std::size_t(15);
  if (n <= kLargestKept) return (n + 255) & ~std::size_t(255);
  return (n + 7) & ~std::size_t(7);
}

// The class of a rounded size of at most kLargestKept.
std::size_t ClassOf(std::size_t size) { return size <= kSmall ? size / 16 - 1 : kSmall / 16 + (size - kSmall) / 256 - 1; }

std::uint64_t& SizeOf(void* p) { return *reinterpret_cast<std::uint64_t*>(static_cast<char*>(p) - kHeader); }

void* FromSystem(std::size_t size) {
  auto* raw = static_cast<char*>(std::malloc(size + kHeader));
  if (!raw) return nullptr;
  *reinterpret_cast<std::uint64_t*>(raw) = size;
  return raw + kHeader;
}

void* BlockMalloc(int n) {
  const std::size_t size = RoundSize(n > 0 ? static_cast<std::size_t>(n) : 1);
  if (size <= kLargestKept) {
    const std::size_t c = ClassOf(size);
    if (TFreeBlock* b = tBlocks.Heads[c]) {
      tBlocks.Heads[c] = b->Next;
      --tBlocks.Counts[c];
      tBlocks.Bytes -= size;
      return b;
    }
  }
  return FromSystem(size);
}

void BlockFree(void* p) {
  if (!p) return;
  const std::size_t size = SizeOf(p);
  if (size <= kLargestKept && !tBlocks.Ended) {
    const std::size_t c = ClassOf(size);
    if (tBlocks.Counts[c] < kKeptPerClass && tBlocks.Bytes + size <= kKeptBytes) {
      if (!tBlocks.Armed) {
        tBlocks.Armed = true;
        tFlusher.Used = true;  // registers the thread's flusher
      }
      auto* b = static_cast<TFreeBlock*>(p);
      b->Next = tBlocks.Heads[c];
      tBlocks.Heads[c] = b;
      ++tBlocks.Counts[c];
      tBlocks.Bytes += size;
      return;
    }
  }
  std::free(static_cast<char*>(p) - kHeader);
}

int BlockSize(void* p) { return p ? static_cast<int>(SizeOf(p)) : 0; }

int BlockRoundup(int n) { return static_cast<int>(RoundSize(n > 0 ? static_cast<std::size_t>(n) : 1)); }

void* BlockRealloc(void* p, int n) {
  const std::size_t size = RoundSize(n > 0 ? static_cast<std::size_t>(n) : 1);
  const std::size_t old = SizeOf(p);
  if (size == old) return p;
  if (size > kLargestKept && old > kLargestKept) {
    auto* raw = static_cast<char*>(std::realloc(static_cast<char*>(p) - kHeader, size + kHeader));
    if (!raw) return nullptr;
    *reinterpret_cast<std::uint64_t*>(raw) = size;
    return raw + kHeader;
  }
  void* q = BlockMalloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, old < size ? old : size);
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
