// Document data: the ordered items of one document (the main document of an editor, a table
// cell, or a standalone document), with paragraph and line marks, list-marker recalculation,
// the walk over items and sub-documents (EnumItemsEx), text editing at item positions, and
// the links to the style, the root properties, the parent control and the undo list.
// Positions are an item index and a 1-based character offset: in a text item offset 1 lies
// before the first character and length + 1 after the last; for other items 0 is before the
// item and 1 after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Quillon/QXItems.h"
#include "Quillon/QXPageSettings.h"
#include "Quillon/QXStyle.h"
#include "Quillon/QXTypes.h"
#include "Quillon/QXUndo.h"

namespace qx {

class TCustomQuillon;
class TQXTableCellData;
class TQXTableItemInfo;

/// Settings of a reader of foreign formats that callers copy between editors.
struct TQXRTFReadProperties {
  int TextStyleMode = 0;
  int ParaStyleMode = 0;
  bool IgnorePictures = false;
};

/// Properties of a whole document, kept by its absolute root document data.
struct TQXRootProperties {
  TQXFOptions QXFOptions = qxfoDefault;
  bool UseStyleTemplates = false;
  std::uint32_t RTFOptions = 0;
  TQXRTFReadProperties RTFReadProperties;
  /// Paper, orientation and margins for page splitting and printing.
  TQXPageSettings PageSettings;
  /// The resolution the document is shown at; 0 means the style's (96 pixels per inch).
  int DocumentPixelsPerInch = 0;
  int GetRealDocumentPixelsPerInch() const { return DocumentPixelsPerInch > 0 ? DocumentPixelsPerInch : 96; }
  /// How the document's items paint themselves: a TQXColorMode (0 colour, 1 grey scale,
  /// 2 without backgrounds) and the dark-mode flag of the editor showing it.
  std::uint8_t ColorMode = 0;
  bool DarkMode = false;
};
using TQXDataRootProperties = TQXRootProperties;

class TCustomQXData;

/// Callback of EnumItemsEx, once per item: the document data that holds the item, its index
/// (the callback may move it, for example after inserting items), the user data, and three
/// flags: EnterSubDocs (preset to the walk's setting; clear it to skip the item's cells),
/// Continue (preset True; False ends the walk) and ItemRemoved (preset False; set it when the
/// item at ItemNo was deleted, so that the same index is visited again).
using TQXEnumItemsProc = std::function<void(TCustomQXData* Data, int& ItemNo, void*& UserData,
                                            bool& EnterSubDocs, bool& Continue, bool& ItemRemoved)>;

/// A borrowed reference to a callable of the TQXEnumItemsProc signature (a lambda, a
/// TQXEnumItemsProc): the walk calls it directly, without the type erasure of a std::function
/// per item. It must outlive the walk, which a callable written in the call does.
class TQXEnumItemsRef {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TQXEnumItemsRef>>>
  TQXEnumItemsRef(F&& Proc)  // NOLINT(google-explicit-constructor): stands in for the callable
      : FObj(const_cast<void*>(static_cast<const void*>(&Proc))),
        FCall([](void* Obj, TCustomQXData* Data, int& ItemNo, void*& UserData, bool& EnterSubDocs, bool& Continue,
                 bool& ItemRemoved) {
          (*static_cast<std::remove_reference_t<F>*>(Obj))(Data, ItemNo, UserData, EnterSubDocs, Continue,
                                                           ItemRemoved);
        }) {}
  void operator()(TCustomQXData* Data, int& ItemNo, void*& UserData, bool& EnterSubDocs, bool& Continue,
                  bool& ItemRemoved) const {
    FCall(FObj, Data, ItemNo, UserData, EnterSubDocs, Continue, ItemRemoved);
  }

 private:
  void* FObj;
  void (*FCall)(void*, TCustomQXData*, int&, void*&, bool&, bool&, bool&);
};

class TCustomQXData : public TPersistent {
 public:
  /// AStyle (not owned) may be null: the style is then taken from the parent document or the
  /// parent control.
  // Inline: a generated report makes its cells by the thousand.
  explicit TCustomQXData(TQXStyle* AStyle = nullptr) { SetStyle(AStyle); }
  ~TCustomQXData() override;
  TCustomQXData(const TCustomQXData&) = delete;
  TCustomQXData& operator=(const TCustomQXData&) = delete;

  // --- style and links -----------------------------------------------------------------
  /// The style of the document; raises EQuillonError when none is reachable.
  TQXStyle& GetStyle() const;
  bool HasStyle() const;
  void SetStyle(TQXStyle* AStyle) {
    if (FindRootPart() || AStyle) RootPart().Style = AStyle;
  }
  /// The document data that holds this one (the table's document for a cell); null for a root.
  virtual TCustomQXData* GetParentData() const { return nullptr; }
  /// The outermost document data (this one for a root).
  TCustomQXData* GetAbsoluteRootData() const;
  /// The object this document data belongs to: the cell for a cell's data, else this.
  virtual TObject* GetSourceData() { return this; }
  /// This document data as a table cell, or null: a cheap test for hot paths.
  virtual TQXTableCellData* AsCell() noexcept { return nullptr; }
  /// The editor that shows the document (through the root); may be null.
  TCustomQuillon* GetParentControl() const;
  void SetParentControl(TCustomQuillon* Editor);
  /// Flags of this document data (qxdfMainDocument for an editor's main document).
  TQXDataFlags GetFlags() const {
    const TRootPart* R = FindRootPart();
    return R ? R->Flags : 0;
  }
  void SetFlags(TQXDataFlags Flags) {
    if (FindRootPart() || Flags) RootPart().Flags = Flags;
  }
  /// Properties of the whole document (kept by the absolute root).
  TQXRootProperties& GetRootProperties() const;
  /// The colour mode (a TQXColorMode) and dark-mode flag that the document's items paint in
  /// (those of the root properties).
  int GetColorMode() const { return GetRootProperties().ColorMode; }
  bool GetDarkMode() const { return GetRootProperties().DarkMode; }
  /// Reader settings of the document (those of the root properties).
  TQXRTFReadProperties& GetRTFReadProperties() const { return GetRootProperties().RTFReadProperties; }

  // --- items -------------------------------------------------------------------------------
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  /// The item at Index; raises EListError out of range. The document keeps ownership.
  TCustomQXItemInfo* GetItem(int Index) const {
    if (Index < 0 || Index >= ItemCount()) ItemIndexError(Index);
    return FItems.at(static_cast<std::size_t>(Index));
  }
  int GetItemStyle(int Index) const { return GetItem(Index)->StyleNo; }
  int GetItemPara(int Index) const { return GetItem(Index)->ParaNo; }
  StringView GetItemText(int Index) const { return GetItem(Index)->GetText(); }
  /// Replaces the text of a text item; raises EQuillonError for other items.
  void SetItemText(int Index, String Text);
  bool IsParaStart(int Index) const { return GetItem(Index)->StartsParagraph(); }
  bool IsFromNewLine(int Index) const { return GetItem(Index)->StartsLine(); }
  /// Index of Item in this document, -1 when it is not here (linear search).
  int FindItem(const TCustomQXItemInfo* Item) const;

  /// Inserts Item before Index (0..ItemCount); returns it. An item at index 0 always starts a
  /// paragraph. Amortised O(1) for consecutive insertions at one place.
  TCustomQXItemInfo* InsertItem(int Index, std::unique_ptr<TCustomQXItemInfo> Item);
  TCustomQXItemInfo* AddItem(std::unique_ptr<TCustomQXItemInfo> Item) { return InsertItem(ItemCount(), std::move(Item)); }
  /// Appends a text item; Start says whether it starts a paragraph, a line or continues.
  TCustomQXItemInfo* AddText(String Text, int StyleNo = 0, int ParaNo = 0,
                             TQXItemStart Start = qxisParagraph);
  /// Appends Text in StyleNo as a new paragraph in ParaNo (-1: continuing the last paragraph);
  /// each line break inside Text (CR LF, CR or LF) starts a further paragraph in ParaNo.
  void AddNLW(const String& Text, int StyleNo, int ParaNo);
  /// Appends Text in StyleNo: its first line starts a paragraph in FirstParaNo, or continues the
  /// last paragraph when FirstParaNo is -1 (or the document is empty: then in OtherParaNo); every
  /// further line starts a paragraph in OtherParaNo. An empty Text adds nothing.
  void AddTextNLW(const String& Text, int StyleNo, int FirstParaNo, int OtherParaNo);
  /// Removes the item at Index without freeing it.
  std::unique_ptr<TCustomQXItemInfo> ExtractItem(int Index);
  /// Deletes Count items from First (clipped to the document). When the item after the range
  /// would lose a paragraph start it inherits the first deleted item's marks.
  void DeleteItems(int First, int Count);
  void Clear();

  // --- paragraphs and text -----------------------------------------------------------------
  /// First and last item index of the paragraph holding ItemNo.
  int GetParaStart(int ItemNo) const;
  int GetParaEnd(int ItemNo) const;
  /// The offset after the last character of an item (length + 1 for text, 1 otherwise; 2 for
  /// an empty text item whose style has a positive EmptyWidth).
  int GetOffsAfterItem(int ItemNo) const;
  /// Inserts Text into the text item at a 1-based Offset (clipped to the text).
  void InsertTextInItem(int ItemNo, int Offset, StringView Text);
  /// Splits the text item at Offset (2..length): the text from Offset moves into a new item
  /// of the same styles after it, continuing the line. Returns the new item's index, or -1
  /// when Offset is at an end of the text (nothing split).
  int SplitTextItem(int ItemNo, int Offset);
  /// Deletes Count characters from Offset in one text item. An item left empty is deleted
  /// when its paragraph has other items (it hands its marks to the next item).
  void DeleteText(int ItemNo, int Offset, int Count);
  /// Deletes the range from (FirstItem, FirstOffset) up to, not including, (LastItem,
  /// LastOffset); items fully inside are removed, the paragraphs at both ends are joined.
  /// A list marker whose paragraph is joined into the previous one is removed with it.
  void DeleteRange(int FirstItem, int FirstOffset, int LastItem, int LastOffset);
  /// All text: paragraphs separated by CR LF, line breaks by LF, tabs as TAB; tables give the
  /// text of their cells, each cell followed by TAB and each row by CR LF.
  String GetAllText() const;

  // --- native format ---------------------------------------------------------------------
  /// Saves the items First..Last (-1: to the end) with the document's style as a native-format
  /// stream (binary unless AsText). A cell's content is saved the same way.
  void SaveQXFToStream(TStream& Stream, bool AsText = false, int First = 0, int Last = -1) const;
  /// Inserts the items of a native-format stream before Index, merging its styles into the
  /// document's style (through the editor when there is one). Returns False for an empty
  /// stream; raises EQuillonError for a malformed one, leaving the document unchanged.
  bool InsertQXFFromStream(TStream& Stream, int Index);

  // --- walk ----------------------------------------------------------------------------------
  /// Calls Proc for every item from FirstItemNo on, descending into the sub-documents (table
  /// cells, row by row) of an item after its call when EnterSubDocs stays set. Returns False
  /// when a call cleared Continue (the walk ends there), True otherwise.
  bool EnumItemsEx(TQXEnumItemsRef Proc, int FirstItemNo, void* UserData, bool EnterSubDocs = true);

  // --- list markers --------------------------------------------------------------------------
  /// While locked (counted), edits do not recalculate list markers; the last unlock does.
  void LockRecalcMarkers() { ++FMarkerLock; }
  void UnlockRecalcMarkers();
  bool MarkersLocked() const { return FMarkerLock > 0; }
  /// Numbers every list marker of the document (counters run on over the whole document per
  /// list style and level; a marker with Reset restarts at StartFrom; a lower level resets the
  /// levels below it) and sets its MarkerText.
  void RecalcMarkers();

  // --- undo ------------------------------------------------------------------------------------
  /// The undo list that records changes now (the redo list during an undo), or null when the
  /// document has no editor or the editor keeps no undo.
  TQXUndoList* GetUndoList() const;
  /// Begins a new undo sequence of type UndoType in the undo list; False when there is none.
  bool BeginUndoSequence(TQXUndoType UndoType, bool AllowFinalize);

  /// Saves Graphic for an HTML page: with SaveAsFiles as the file PicturePrefix + number +
  /// extension in PageFolder (PictureCounter numbers it and is advanced; without Overwrite a
  /// name whose file exists is skipped), answering that name relative to the page; otherwise
  /// answering a data URI. Empty for an empty picture or a file that cannot be written.
  /// BackgroundColor is accepted for callers that pass it (pictures keep their bytes).
  String SavePicture(const TQXGraphicFM& Graphic, const String& PageFolder, const String& PicturePrefix,
                     int& PictureCounter, bool SaveAsFiles, bool Overwrite, TAlphaColor BackgroundColor) const;

  /// Checks the structural invariants (first item starts a paragraph, a list marker starts
  /// its paragraph and is followed by an item of the same paragraph, items belong to this
  /// document, style indexes are valid when a style is reachable, tables consistent); raises
  /// EQuillonError naming the first violation.
  void CheckInvariants() const;

  /// Marks changes for list-marker recalculation (the next unlock or RecalcMarkers applies).
  void MarkersChanged() { FMarkersDirty = true; }

 private:
  friend class TQXTableItemInfo;
  void Attach(TCustomQXItemInfo& Item) noexcept { Item.SetOwnerData(this); }
  [[noreturn]] void ItemIndexError(int Index) const;
  // What InsertItem raises, out of line: building the message would otherwise give every
  // insertion a large frame.
  [[noreturn]] void InsertionError(int Index, bool NoItem) const;
  // RecalcMarkers from the first marker, at First.
  void NumberMarkers(int First);
  /// The style of the document, or null when none is reachable: one walk up the parents.
  TQXStyle* FindStyle() const;

  // Items live in a gap buffer: consecutive insertions and deletions at one place are O(1).
  // A table has many cells, each one of these, and most hold a single item: the buffer is then
  // one word, the item itself (0: none). More items go into a heap block that holds its
  // bounds in front of its slots, marked by the word's low bit (items are aligned wider).
  // 32-bit bounds, as item indexes are ints. The buffer owns its items.
  class TItems {
   public:
    using TSlot = std::unique_ptr<TCustomQXItemInfo>;
    TItems() = default;
    TItems(const TItems&) = delete;
    TItems& operator=(const TItems&) = delete;
    ~TItems() {
      Clear();
      if (THeader* H = Heap()) FreeHeap(H);
    }
    std::size_t size() const {
      if (const THeader* H = Heap()) return H->Capacity - (H->GapEnd - H->GapStart);
      return FWord != nullptr;
    }
    // The item at i (< size()).
    TCustomQXItemInfo* at(std::size_t i) const {
      if (const THeader* H = Heap()) return Slots(H)[i < H->GapStart ? i : i + (H->GapEnd - H->GapStart)];
      return FWord;
    }
    // At the gap with room left (a run of insertions at one place, or a cell's first item)
    // the item goes straight in; gap slots are never read.
    void Insert(std::size_t Pos, TSlot&& Item) {
      if (!FWord) {
        FWord = Item.release();
      } else if (THeader* H = Heap(); H && Pos == H->GapStart && H->GapStart != H->GapEnd) {
        Slots(H)[H->GapStart++] = Item.release();
      } else {
        InsertMoving(Pos, std::move(Item));
      }
    }
    TSlot Extract(std::size_t Pos);
    void Erase(std::size_t First, std::size_t Count);
    // A heap block stays, all gap, so that content put in after clearing reuses it.
    void Clear() {
      if (THeader* H = Heap()) {
        TCustomQXItemInfo** S = Slots(H);
        for (std::uint32_t i = 0; i < H->GapStart; ++i) delete std::exchange(S[i], nullptr);
        for (std::uint32_t i = H->GapEnd; i < H->Capacity; ++i) delete std::exchange(S[i], nullptr);
        H->GapStart = 0;
        H->GapEnd = H->Capacity;
      } else if (FWord) {
        delete std::exchange(FWord, nullptr);
      }
    }

   private:
    struct THeader {
      std::uint32_t Capacity, GapStart, GapEnd;
    };
    static constexpr std::uintptr_t HeapBit = 1;
    static constexpr std::size_t SlotsOffset = sizeof(void*) * 2;  // the header, padded
    static_assert(sizeof(THeader) <= SlotsOffset);
    THeader* Heap() const {
      const auto Bits = reinterpret_cast<std::uintptr_t>(FWord);
      return Bits & HeapBit ? reinterpret_cast<THeader*>(Bits & ~HeapBit) : nullptr;
    }
    static TCustomQXItemInfo** Slots(const THeader* H) {
      return reinterpret_cast<TCustomQXItemInfo**>(reinterpret_cast<std::uintptr_t>(H) + SlotsOffset);
    }
    static void FreeHeap(THeader* H) noexcept;
    void MoveGap(THeader& H, std::size_t Pos);
    void InsertMoving(std::size_t Pos, TSlot&& Item);
    TCustomQXItemInfo* FWord = nullptr;  // the item, or the heap block with HeapBit set
  };
  // What only a root document data has: its style, editor, flags and the document's
  // properties; made on first use, so that the many cells (which take their style from the
  // document that holds them) do without.
  struct TRootPart {
    TQXStyle* Style = nullptr;                // non-owning
    TCustomQuillon* ParentControl = nullptr;  // non-owning
    TQXDataFlags Flags = 0;
    TQXRootProperties Properties;
  };
  TRootPart& RootPart() const;
  const TRootPart* FindRootPart() const noexcept {
    const TDataExtras* E = ExtrasBlock();
    return E ? E->Root.get() : nullptr;
  }

 protected:
  // What few document datas have, out of line and made on first use, so that one pointer
  // serves the root part and a descendant's rare attributes (cells keep theirs here). A
  // descendant's NewExtras makes its larger kind, so that the block always is one; the
  // constructor makes the base kind, and only when it is given a style.
  struct TDataExtras {
    virtual ~TDataExtras() = default;
    std::unique_ptr<TRootPart> Root;
    std::uintptr_t Kept = 0;  // the descendant's word (GetKeptWord) while the block exists
  };
  virtual std::unique_ptr<TDataExtras> NewExtras() const;
  TDataExtras& DataExtras() const;
  const TDataExtras* GetDataExtras() const noexcept { return ExtrasBlock(); }
  // A word of the descendant's own, with its low bit clear (an address), kept where the
  // block's pointer goes while there is no block, and in the block once there is one: a
  // cell keeps its table there, one word less in each of a report's many cells.
  std::uintptr_t GetKeptWord() const noexcept {
    if (const TDataExtras* E = ExtrasBlock()) return E->Kept;
    return FExtrasWord;
  }
  void SetKeptWord(std::uintptr_t Value) noexcept {
    if (TDataExtras* E = ExtrasBlock()) E->Kept = Value;
    else FExtrasWord = Value;
  }

 private:
  static constexpr std::uintptr_t ExtrasBit = 1;
  TDataExtras* ExtrasBlock() const noexcept {
    return FExtrasWord & ExtrasBit ? reinterpret_cast<TDataExtras*>(FExtrasWord & ~ExtrasBit) : nullptr;
  }
  TItems FItems;
  // The out-of-line block (owned) with ExtrasBit set, or else the descendant's kept word.
  mutable std::uintptr_t FExtrasWord = 0;
  // Last and narrow, so that a cell's small fields take the rest of the word.
  std::uint16_t FMarkerLock : 15 = 0;  // nesting depth of the locks
  std::uint16_t FMarkersDirty : 1 = 0;
};

/// The editable document data of an editor (its main document).
class TQXEditQXData : public TCustomQXData {
 public:
  explicit TQXEditQXData(TCustomQuillon* Editor);
};

// --- insertion into text items ----------------------------------------------------------------

/// State of one insertion at a position inside or beside a text item, filled by
/// QXBeforeInsertInTextItem and consumed by QXAfterInsertInTextItem.
struct TQXInsertState {
  /// Where new items go: ItemNo when the position is before the item, ItemNo + 1 otherwise.
  int InsertIndex = 0;
  /// Marks that the first inserted item takes (the item's own when inserting before it).
  TQXItemStart Start = qxisContinue;
  bool PageBreakBefore = false;
  /// Paragraph style and text style at the position.
  int ParaNo = 0;
  int StyleNo = 0;
  /// The item at the position was an empty text item: it should be deleted after insertion
  /// (it would otherwise stand alone inside the inserted content).
  bool DeleteEmptyItem = false;
  /// The first inserted item takes over the marks of the item at the position.
  bool TookMarks = false;
  /// Item count before the insertion (to find what was inserted).
  int CountBefore = 0;
  bool Active = false;
};

/// Prepares an insertion at (ItemNo, Offset): a text item is split at Offset when Offset lies
/// inside its text. ItemNo and Offset are not changed. With DeleteEmptyRest False an empty
/// text item at the position is kept.
void QXBeforeInsertInTextItem(TCustomQXData& Data, int ItemNo, int Offset, TQXInsertState& State,
                              bool DeleteEmptyRest = true);
/// Inserts a text item with Text in StyleNo (continuing the line) at Index; returns its index.
int QXInsertStringW(TCustomQXData& Data, int Index, String Text, int StyleNo, int ParaNo);
/// Inserts a picture item at Index with the given vertical alignment (continuing the line);
/// the item takes ownership of Graphic. Returns the item.
TQXGraphicItemInfo* QXInsertGraphic(TCustomQXData& Data, int Index, std::unique_ptr<TQXGraphicFM> Graphic,
                                    TQXVAlign VAlign);
/// Completes an insertion: the first inserted item takes State's marks (and the item before
/// which it was inserted then continues the line), an empty text item at the position is
/// deleted when State asks for it, and list markers are recalculated. ItemNo becomes the last
/// inserted item (unchanged when nothing was inserted).
void QXAfterInsertInTextItem(TCustomQXData& Data, TQXInsertState& State, int& ItemNo);

/// Inserts one line of text at (ItemNo, Offset) with a text colour and a background colour
/// (0 keeps the current one): text in the same colours joins the item; otherwise the item is
/// split and a text item in the style found or added by FindOrAddStyleWithColor is inserted.
/// ItemNo and Offset end after the inserted text. An empty text inserts nothing.
void QXInsertSingleLineText(TCustomQXData& Data, int& ItemNo, int& Offset, StringView Text,
                            TAlphaColor TextColor, TAlphaColor BackColor);
/// Inserts text whose lines (CR LF, LF or CR) become paragraphs and whose tabulators become
/// tab items (or spaces when the style's SpacesInTab is set), in the styles of the position.
/// ItemNo and Offset end between the inserted text and the old rest of the item.
void QXInsertMultilineText(TCustomQXData& Data, int& ItemNo, int& Offset, StringView Text);

}  // namespace qx
