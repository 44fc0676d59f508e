// SQLite's memory: an optional allocator that an application installs before SQLite starts.
// SQLite allocates and frees a few dozen small blocks for every statement it runs (cursors,
// registers, sorter records) and frees them together when the statement ends; the system
// allocator's small-block caches overflow at each such burst and fall back to its slower
// paths. The allocator installed here keeps freed small blocks in per-thread lists by size
// and hands them out again; larger blocks (the page cache's) go to the system allocator.
#pragma once

namespace qx {

/// Makes SQLite allocate through per-thread lists of freed small blocks (up to 4 KiB, at
/// most 256 KiB kept per thread; the rest is given back to the system allocator, and a
/// thread's kept blocks when it ends). Process-wide, for every SQLite user of the process,
/// and cannot be undone. SQLite takes an allocator only before it starts: call this before
/// the first connection opens (and before sqlite3_initialize). Returns True when the
/// allocator is in use (also when this installed it before); False, changing nothing, when
/// SQLite has started already. It replaces an allocator the application set before.
bool SQLiteUseBlockCache();

}  // namespace qx
