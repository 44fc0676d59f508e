// The native format (QXF), low-level entry points. One document model, two encodings read by
// the same routine and told apart by their first bytes: a line-oriented UTF-8 text that starts
// with "qxf <version>" (for files and hand-written templates) and a compact binary encoding
// that starts with the bytes "QXFB" (for copies in memory). The format is described in
// docs/qxf-format.md. Editors and tables call these; applications use the editor's methods.
#pragma once

#include <memory>
#include <vector>

#include "Quillon/QXPageSettings.h"
#include "Quillon/QXItems.h"
#include "Quillon/QXStyle.h"
#include "Quillon/QXTypes.h"

namespace qx {

class TCustomQXData;
class TQXDocObject;
class TQXDocObjects;
class TQXTableItemInfo;
class TQXTableCellData;
class TStream;

/// Version written in both encodings; readers accept 1 to this. Version 2 added shared blocks
/// ("@N"), which the text form writes for repeated property lists and published blocks.
inline constexpr int QXFVersion = 2;

/// What to write. Exactly one of the item range (Data) and the cell block (Table) is used;
/// Style and DocObjects are optional.
struct TQXFWriteSource {
  const TQXStyle* Style = nullptr;
  const TCustomQXData* Data = nullptr;
  int First = 0, Last = -1;  // item range of Data, inclusive; Last -1: to the end
  const TQXDocObjects* DocObjects = nullptr;
  const TQXTableItemInfo* Table = nullptr;
  int TopRow = 0, LeftCol = 0, BottomRow = -1, RightCol = -1;
  bool WithSpans = true;
  /// The document's page settings (written when they differ from the defaults); optional.
  const TQXPageSettings* PageSettings = nullptr;
};

/// What a stream held.
struct TQXFContent {
  /// The stream's styles (null when it held none: its style numbers refer to the target's).
  std::unique_ptr<TQXStyle> Style;
  std::vector<std::unique_ptr<TCustomQXItemInfo>> Items;
  std::vector<std::unique_ptr<TQXDocObject>> DocObjects;
  /// The page settings of a "page" record (the defaults when HasPageSettings is False).
  bool HasPageSettings = false;
  TQXPageSettings PageSettings;
  /// A cell block: BlockRows x BlockCols positions, row by row; null where covered.
  bool IsCellBlock = false;
  int BlockRows = 0, BlockCols = 0;
  std::vector<std::unique_ptr<TQXTableCellData>> Cells;
  TQXFContent();
  ~TQXFContent();
  TQXFContent(TQXFContent&&) noexcept;
  TQXFContent& operator=(TQXFContent&&) noexcept;
};

/// Writes Source at the stream's position in the text form (AsText) or the binary encoding.
void SaveQXF(TStream& Stream, const TQXFWriteSource& Source, bool AsText);

/// Reads a stream from its position into Content. CellOwner (may be null) is the table whose
/// cell class makes the cells of a cell block (and of tables without a registered class).
/// Raises EQuillonError for a malformed, truncated or unknown stream; the message names the
/// line (text) or the record (binary) and what is wrong.
void LoadQXF(TStream& Stream, TQXFContent& Content, TQXTableItemInfo* CellOwner = nullptr);

/// True when the bytes start like a native-format stream of either encoding.
bool QXFHasSignature(const std::uint8_t* Data, std::size_t Size);

/// Text form of a whole document data (with its style) as UTF-8, for tests and debugging.
std::string QXFToText(const TCustomQXData& Data);

}  // namespace qx
