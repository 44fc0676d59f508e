// Shared machinery of the importers (RTF, DocX, HTML, Markdown), not part of the package's
// interface: a style cache that maps formatting onto equal styles of the target (adding new
// ones), a document builder that appends paragraphs, runs, tabs, line breaks, pictures, list
// markers and tables to a document data, a table builder that turns rows of cells with spans
// and merge marks into a table item, and the commit of a finished import into an editor. An
// importer builds into a scratch document and style, so a failure leaves the editor as it was.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"

namespace qx::qximport {

/// Bounds every importer keeps: nested tables, nested elements or groups, table size.
inline constexpr int MaxTableNesting = 32;
inline constexpr int MaxElementNesting = 512;
inline constexpr int MaxTableColumns = 1000;
inline constexpr std::int64_t MaxTablePositions = 4'000'000;
inline constexpr std::size_t MaxPictureBytes = 64u << 20;

/// Maps formatting onto the styles of a target TQXStyle: an equal style is reused, a new one
/// is added. Lookups are hashed, so importing costs O(1) per run.
class TStyleCache {
 public:
  explicit TStyleCache(TQXStyle& Style) : FStyle(Style) { Reindex(); }
  /// Indexes the styles the target holds now (after they were replaced).
  void Reindex();
  TQXStyle& GetStyle() const { return FStyle; }
  int TextStyle(const TQXTextStyle& S);
  int ParaStyle(const TQXParaStyle& S);
  int ListStyle(const TQXListStyle& S);
  /// A text style with the target's style 0 as its base (the formatting an import starts from).
  TQXTextStyle BaseText() const;
  /// A length in twips (or points, pixels) in the target's units.
  TQXStyleLength FromTwips(double Twips) const;
  TQXStyleLength FromPixels(double Pixels) const { return FromTwips(Pixels * 15.0); }
  TQXStyleLength FromEMU(double Emu) const { return FromTwips(Emu / 635.0); }

 private:
  TQXStyle& FStyle;
  std::unordered_map<std::string, int> FText, FPara, FList;
};

/// Appends content to a document data, paragraph by paragraph. Runs of one text style in one
/// line are joined into one text item. A paragraph's style and list marker are given when it
/// ends (RTF states them anywhere inside the paragraph).
class TDocBuilder {
 public:
  TDocBuilder(TCustomQXData& Data, TStyleCache& Styles) : FData(Data), FStyles(Styles) {}
  TStyleCache& Styles() const { return FStyles; }
  TCustomQXData& Data() const { return FData; }

  void AddText(StringView Text, int StyleNo);
  void AddTab(int StyleNo);
  /// A line break inside the paragraph.
  void AddLineBreak(int StyleNo);
  /// A picture of Width x Height in the target's units (0: its own size).
  void AddPicture(std::unique_ptr<TQXGraphicFM> Graphic, TQXStyleLength Width, TQXStyleLength Height,
                  String Alt = {});
  /// A horizontal line as a paragraph of its own.
  void AddHorizontalLine();
  /// The next paragraph (or table) starts on a new page.
  void AddPageBreak() { FPageBreak = true; }
  /// Ends the paragraph: it takes ParaNo, and a list marker of ListNo at Level when ListNo is
  /// not negative (with Reset, its counter restarts at StartFrom). An empty paragraph gets an
  /// empty text item of EmptyStyleNo.
  void EndParagraph(int ParaNo, int ListNo = -1, int Level = 0, int EmptyStyleNo = 0, int StartFrom = 1,
                    bool Reset = false);
  /// True when the open paragraph has no items yet.
  bool ParagraphEmpty() const { return FParaStart < 0; }
  /// Appends a table as a block; an open paragraph is ended first (in ParaNo).
  void AddTable(std::unique_ptr<TQXTableItemInfo> Table, int ParaNo = 0);
  /// Ends an open paragraph and gives an empty document one empty paragraph.
  void Finish(int ParaNo = 0);

 private:
  void Put(std::unique_ptr<TCustomQXItemInfo> Item);
  TCustomQXData& FData;
  TStyleCache& FStyles;
  int FParaStart = -1;  // index of the open paragraph's first item, -1 when none
  bool FLineBreak = false;
  bool FPageBreak = false;
  TCustomQXItemInfo* FLast = nullptr;  // last item of the open paragraph (for joining runs)
};

/// One cell of an imported table row.
struct TImportCell {
  int ColSpan = 1, RowSpan = 1;
  /// Continues the vertical merge of the cell above (its content is dropped).
  bool MergedUp = false;
  TAlphaColor Color = 0;
  TQXVAlign VAlign = qxvaAbsTop;
  /// The sides with a border (QXCellBorder* bits).
  std::uint8_t Borders = QXCellBordersAll;
  TQXStyleLength Width = 0;
  /// The cell's items, built in the target's style; null for an empty cell.
  std::unique_ptr<TCustomQXData> Content;
};
using TImportRow = std::vector<TImportCell>;

/// Moves all items of From to the end of To, keeping their marks.
void MoveItems(TCustomQXData& From, TCustomQXData& To);

/// A new scratch document for a cell's content.
std::unique_ptr<TCustomQXData> NewCellContent(TStyleCache& Styles);

/// Makes a table from rows of cells: cells take the next free positions of their row, spans
/// cover positions, merge marks extend the area above. Rows may differ in length (short ones
/// are padded). Null when there are no cells. Raises EQuillonError for a table beyond the bounds.
std::unique_ptr<TQXTableItemInfo> BuildTable(std::vector<TImportRow>& Rows);

/// Gives an importer a scratch document and a copy of the editor's styles, and puts the result
/// into the editor when the import succeeded.
class TImportTarget {
 public:
  explicit TImportTarget(TCustomQuillon& Editor);
  ~TImportTarget();
  TDocBuilder& Builder() { return FBuilder; }
  TStyleCache& Styles() { return FCache; }
  /// Replaces the editor's document and styles by the import.
  void Commit();

 private:
  TCustomQuillon& FEditor;
  TQXStyle FStyle;
  TCustomQXData FData;
  TStyleCache FCache;
  TDocBuilder FBuilder;
};

/// Bytes of a stream from its position to its end.
std::vector<std::uint8_t> ReadAll(TStream& Stream);

/// A colour from "#rgb", "#rrggbb", "rgb(r,g,b)" or a CSS colour name (the basic sixteen and a
/// few more); False for anything else.
bool ParseCssColor(std::string_view Text, TAlphaColor& Color);

}  // namespace qx::qximport
