// Shared by the RTF and DocX writers, not part of the package's interface: a stream that
// appends to a string (what item classes write into) and the column widths of a table.
#pragma once

#include <string>
#include <vector>

#include "Quillon/QXTable.h"
#include "Rtl/Streams.h"

namespace qx::qxwrite {

/// A write-only stream appending to Out; reading gives nothing, the position is the end.
class TStringSink : public TStream {
 public:
  explicit TStringSink(std::string& Out) : FOut(Out) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    if (Count > 0) FOut.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return Count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FOut.size()); }

 private:
  std::string& FOut;
};

/// Widths in twips of the columns of Table within Total twips: a column takes the largest
/// best width of its single-column cells, the others share what is left (at least 360 each).
std::vector<int> ColumnWidthsTwips(const TQXTableItemInfo& Table, const TQXStyle& Style, int Total);

}  // namespace qx::qxwrite
