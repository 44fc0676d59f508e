// Basic types of the document package: its exception class, colours and opacities, lengths in
// style units, the well-known item style numbers, the document data flags and native-format
// option bits, and the owning object list that other units build on. Everything in
// Platform/Quillon includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Colors.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Object.h"
#include "Rtl/Streams.h"

namespace qx {

/// The exception raised by the document package for misuse and malformed input (for example
/// a bad native-format stream, whose message names the line and what is wrong).
QX_DECLARE_EXCEPTION(EQuillonError, Exception);

/// Opacity, 0 (transparent) to 100000 (opaque).
using TQXOpacity = std::int32_t;
inline constexpr TQXOpacity QXOpaque = 100000;

/// A length in the units of a document style (pixels, twips or EMU).
using TQXStyleLength = std::int32_t;

/// Style numbers of items. Text items use 0 or more (an index into the text styles); the
/// negative numbers name the other kinds. Registered custom item classes use their own
/// negative numbers (the report table -61, the shape item -211).
enum TQXItemStyleNo : int {
  qxsBreak = -1,        // horizontal line
  qxsPicture = -3,      // picture item holding a graphic
  qxsListMarker = -11,  // list marker, always the first item of its paragraph
  qxsTab = -12,         // tabulator
  qxsTable = -60,       // table with cells
};

/// Flags of a document data (GetFlags).
using TQXDataFlags = std::uint32_t;
inline constexpr TQXDataFlags qxdfMainDocument = 0x400;  // the main document of an editor

/// Native-format option bits of the root properties (QXFOptions). The document package itself
/// reads only qxfoSaveDocObjects and qxfoSaveStyles; the other bits are kept for callers.
using TQXFOptions = std::uint32_t;
inline constexpr TQXFOptions qxfoSaveStyles = 0x0001;
inline constexpr TQXFOptions qxfoSaveDocObjects = 0x0002;
inline constexpr TQXFOptions qxfoSavePictures = 0x0004;
inline constexpr TQXFOptions qxfoDefault = qxfoSaveStyles | qxfoSaveDocObjects | qxfoSavePictures;

/// Memory stream class of the package (in-memory native-format copies).
using TQXMemoryStream = TMemoryStream;

/// An owning list of objects: deleting an item frees it. Indexes are 0-based; out-of-range
/// access raises EListError.
class TQXList : public TObject {
 public:
  TQXList() = default;
  TQXList(const TQXList&) = delete;
  TQXList& operator=(const TQXList&) = delete;
  ~TQXList() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  /// The object at Index (not released).
  TObject* Get(int Index) const;
  /// Appends Obj (taking ownership); returns its index.
  int Add(std::unique_ptr<TObject> Obj);
  void Insert(int Index, std::unique_ptr<TObject> Obj);
  /// Frees the object at Index and removes it.
  void Delete(int Index);
  /// Removes the object at Index without freeing it; the caller owns the result.
  std::unique_ptr<TObject> Extract(int Index);
  /// Frees all objects, last first.
  void Clear();

 private:
  void CheckIndex(int Index) const;
  std::vector<std::unique_ptr<TObject>> FItems;
};

}  // namespace qx
