// The report table: TQXReportTableItemInfo, a document table (style number -61) whose rows
// the generator repeats per record, with its report cells (TQXReportTableCellData: own data
// query, name, values and visualizer and colour-changer Ids), its row-generation rules
// (TQXRowGenerationRule with nested TQXRowGenerationNestedRule, any depth), its variables and
// its cross-tab definition (TQXCrossTab with TQXCrossTabLevel). Everything here is stored in
// the native format with the table and changes through undoable setters (undo type 26).
// The generator's processing of a table is in fmxQXReportGenerator.Tables.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Colors.h"
#include "Quillon/QXDrawItems.h"
#include "Quillon/QXTable.h"
#include "Quillon/QXUndo.h"
#include "Rtl/Collections.h"
#include "Rtl/StringList.h"
#include "Rtl/Variant.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"

namespace qx {

class TQXReportTableItemInfo;
class TQXReportTableRuleSpares;
class TQXRowGenerationCustomRule;
class TQXRowGenerationNestedRules;
class TQXCrossTab;

inline constexpr TAlphaColor QXReportCellDefaultHighlight = 0xFF89C541;
inline constexpr TAlphaColor QXRuleDefaultHighlight = 0xFF1984B1;
inline constexpr TAlphaColor QXCrossTabDefaultHighlight = 0xFF9900FF;

// --- cells ------------------------------------------------------------------------------------

class TQXReportTableCellData : public TQXTableCellData {
 public:
  explicit TQXReportTableCellData(TQXTableItemInfo* ATable) : TQXTableCellData(ATable) {}

  const String& GetDataQuery() const;
  void SetDataQuery(const String& Value);
  const String& GetName() const;
  void SetName(const String& Value);
  const Variant& GetValue() const;
  void SetValue(const Variant& Value);
  const Variant& GetColorValue() const;
  void SetColorValue(const Variant& Value);
  /// -1: none.
  TQXValueVisualizerId GetVisualizerId() const {
    const TReportExtras* E = GetReportExtras();
    return E ? E->VisualizerId : -1;
  }
  void SetVisualizerId(TQXValueVisualizerId Value) {
    if (GetExtras() || Value != -1) ReportExtras().VisualizerId = Value;
  }
  TQXValueVisualizerId GetColorChangerId() const {
    const TReportExtras* E = GetReportExtras();
    return E ? E->ColorChangerId : -1;
  }
  void SetColorChangerId(TQXValueVisualizerId Value) {
    if (GetExtras() || Value != -1) ReportExtras().ColorChangerId = Value;
  }
  TAlphaColor GetHighlightColor() const {
    const TReportExtras* E = GetReportExtras();
    return E ? E->HighlightColor : QXReportCellDefaultHighlight;
  }
  void SetHighlightColor(TAlphaColor Value) {
    if (GetExtras() || Value != QXReportCellDefaultHighlight) ReportExtras().HighlightColor = Value;
  }
  /// The same colour under its published name (never stored itself).
  TAlphaColor GetHighlightAlphaColor() const { return GetHighlightColor(); }
  void SetHighlightAlphaColor(TAlphaColor Value) { SetHighlightColor(Value); }

  /// True when the table has a visualizer with the cell's VisualizerId.
  bool HasExtraBackground() const override;
  /// The cell's visualizer on a printed page: drawn only on the cell's first page part
  /// (LocalPageNo <= 1), at the table's common size for it, in the cell document's style at
  /// the document's resolution.
  void DrawExtraBackground(TQXFMXCanvas* Canvas, const TRectF& R, bool Printing, bool Preview,
                           const TQXScreenAndDevice* PSaD, float PixelsPerInch, TQXTableItemFormattingInfo& Fmt,
                           bool ConvertSizeToScreen, int LocalPageNo) override;

  /// The report table of the cell, or null.
  TQXReportTableItemInfo* GetReportTable() const;
  /// Index of the table's background visualizer with VisualizerId; -1 when none.
  int GetVisualizerIndex() const;
  /// The visualizer at Index (negative: at GetVisualizerIndex); null when there is none or
  /// Index is past the end.
  TQXReportCustomValueVisualizer* GetVisualizer(int Index = -1) const;
  /// Index of the table's colour changer with ColorChangerId; -1 when none.
  int GetColorChangerIndex() const;
  TQXReportColorChangerItem* GetColorChanger() const;

  /// "DataQuery", "Name" (strings) and "HighlightColor", "VisualizerId", "ColorChangerId"
  /// (integers) besides the editor's names.
  bool SetStrProperty(const String& Name, const String& Value) override;
  bool GetStrProperty(const String& Name, String& Value) const override;
  bool SetIntProperty(const String& Name, std::int64_t Value) override;
  bool GetIntProperty(const String& Name, std::int64_t& Value) const override;
  /// The editor's copy, then from a report cell DataQuery, Name, the two Ids and
  /// HighlightColor (never Value or ColorValue).
  void AssignAttributesFrom(const TQXTableCellData& Source, bool IncludeSize, int DivColSpan,
                            int DivRowSpan) override;
  /// Ids to -1 and HighlightColor to its default, then the editor's reset.
  void ResetProperties() override;

  /// Stored: DataQuery and Name when not empty, Value when not empty (as property text, so
  /// its kind is kept), the Ids when not -1, "HighlightColor" when not the default and
  /// "HighlightColorOpacity" when the colour is not 0 and not opaque.
  void WriteQXFProperties(TQXFProperties& Props) const override;
  bool ReadQXFProperty(const String& Name, const TQXFValue& Value) override;
  /// Between two plain report cells, the stored properties add only the value to what
  /// AssignAttributesFrom copied (a highlight colour without opacity reads back as it was):
  /// without a value there is nothing left to do.
  void CopyQXFPropertiesFrom(const TQXTableCellData& Source) override;
  bool MayPublishProperties() const override;

 protected:
  std::unique_ptr<TDataExtras> NewExtras() const override;

 private:
  // The values only visualizer and colour-changer cells get: rarer still than the block.
  struct TReportValues {
    Variant Value;
    Variant ColorValue;
  };
  // Most cells of a report have none of these, and a report has many cells: they join the
  // cell's out-of-line block, made when one of them (or the hint) is first set.
  struct TReportExtras : TExtras {
    TQXValueVisualizerId VisualizerId = -1;  // first: it takes the base's tail padding
    TQXSharedText DataQuery;
    TQXSharedText Name;
    std::unique_ptr<TReportValues> Values;
    TQXValueVisualizerId ColorChangerId = -1;
    TAlphaColor HighlightColor = QXReportCellDefaultHighlight;
  };
  TReportExtras& ReportExtras() { return static_cast<TReportExtras&>(Extras()); }
  TReportValues& ReportValues() {
    TReportExtras& E = ReportExtras();
    if (!E.Values) E.Values = std::make_unique<TReportValues>();
    return *E.Values;
  }
  const TReportExtras* GetReportExtras() const noexcept { return static_cast<const TReportExtras*>(GetExtras()); }
};

// --- row-generation rules -------------------------------------------------------------------

/// Base of the rules: data query, name, template rows and nested rules (owned).
class TQXRowGenerationCustomRule : public TCollectionItem {
 public:
  explicit TQXRowGenerationCustomRule(TCollection* ACollection);
  /// Clears the table's SelectedRule when it is this rule; frees the nested rules.
  ~TQXRowGenerationCustomRule() override;

  const String& GetDataQuery() const { return FDataQuery.Get(); }
  void SetDataQuery(const String& Value) { FDataQuery.Set(Value); }
  const String& GetName() const { return FName.Get(); }
  void SetName(const String& Value) { FName.Set(Value); }
  int GetRowCount() const { return FRowCount; }
  void SetRowCount(int Value) { FRowCount = Value; }
  int GetFirstRow() const { return FFirstRow; }
  void SetFirstRow(int Value) { FFirstRow = Value; }
  TAlphaColor GetHighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(TAlphaColor Value) { FHighlightColor = Value; }
  /// The nested rules, made on first request.
  TQXRowGenerationNestedRules* GetSubRules() const;
  /// The nested rules if already made (null: none, as an empty collection).
  TQXRowGenerationNestedRules* SubRulesNoCreate() const noexcept { return FSubRules.get(); }
  bool HasSubRules() const noexcept;
  /// The nested rules take an assignment of Value.
  void SetSubRules(const TQXRowGenerationNestedRules* Value);

  /// The report table (null for rules kept outside a table, as in undo records).
  virtual TQXReportTableItemInfo* GetTable() const = 0;
  virtual bool IsValid() = 0;
  virtual bool IsValidPosition() = 0;
  /// The rule that holds this one; null for a top-level rule.
  virtual TQXRowGenerationCustomRule* GetParentRule() const = 0;
  /// The table row of the rule's first template row and the columns skipped at both sides,
  /// summed over the chain of parents.
  virtual void GetPositionInTable(int& FirstRow, int& SkipLeft, int& SkipRight) const = 0;

  /// The half-open row ranges [FirstRow, FirstRow + RowCount) of the two rules intersect.
  bool Overlaps(const TQXRowGenerationCustomRule& Other) const;
  /// The rule overlaps another item of its own collection.
  bool OverlapSiblings() const;
  /// Every nested rule is valid and none overlaps a sibling that comes before it.
  bool AreSubRulesValid();
  /// Of the same class, with the same properties, nested rules included (a missing
  /// collection of nested rules is the same as an empty one; IDs are not compared). Every
  /// field a rule adds must be compared here too: a table gives up its own rules for shared
  /// ones that are the same.
  virtual bool SameAs(const TQXRowGenerationCustomRule& Other) const;

  /// From any custom rule: query, name, rows, colour and nested rules.
  void Assign(const TPersistent* Source) override;
  /// "HighlightColor" and "HighlightColorOpacity" pseudo-properties.
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  TQXSharedText FDataQuery;
  TQXSharedText FName;
  int FRowCount = 1;
  int FFirstRow = 0;
  TAlphaColor FHighlightColor = QXRuleDefaultHighlight;
  // Most rules have no nested rules: the collection is made when first asked for.
  mutable std::unique_ptr<TQXRowGenerationNestedRules> FSubRules;
};

/// The scripts of a rule, by index (the order of the document scripts).
inline constexpr int QXRuleScriptOnStart = 0, QXRuleScriptBeforeRecord = 1, QXRuleScriptAfterRecord = 2,
                     QXRuleScriptOnEnd = 3;
/// Number of scripts of a rule.
inline constexpr int QXRuleScriptCount = 4;

/// A top-level rule of a report table.
class TQXRowGenerationRule : public TQXRowGenerationCustomRule {
 public:
  explicit TQXRowGenerationRule(TCollection* ACollection);
  ~TQXRowGenerationRule() override;

  const String& GetKeyFieldNames() const { return FKeyFieldNames.Get(); }
  void SetKeyFieldNames(const String& Value) { FKeyFieldNames.Set(Value); }
  bool GetAllowSummaryRows() const { return FAllowSummaryRows; }
  void SetAllowSummaryRows(bool Value) { FAllowSummaryRows = Value; }
  bool GetAllowSummaryCols() const { return FAllowSummaryCols; }
  void SetAllowSummaryCols(bool Value) { FAllowSummaryCols = Value; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
  int GetCopyFirstCol() const { return FCopyFirstCol; }
  void SetCopyFirstCol(int Value) { FCopyFirstCol = Value; }
  int GetCopySpacingColCount() const { return FCopySpacingColCount; }
  void SetCopySpacingColCount(int Value) { FCopySpacingColCount = Value; }
  int GetCopyColCount() const { return FCopyColCount; }
  void SetCopyColCount(int Value) { FCopyColCount = Value; }
  int GetCopyMaxCount() const { return FCopyMaxCount; }
  void SetCopyMaxCount(int Value) { FCopyMaxCount = Value; }
  bool GetEssential() const { return FEssential; }
  void SetEssential(bool Value) { FEssential = Value; }

  /// The script Index (0..3), created empty when absent. Raises EListError out of range.
  TStringList* GetScript(int Index);
  /// The script or null; null also out of range.
  TStringList* GetScriptNoCreate(int Index) const;
  /// Null removes the script; otherwise it becomes a copy of Lines.
  void SetScript(int Index, const TStrings* Lines);

  TQXReportTableItemInfo* GetTable() const override;
  /// Query not empty, valid position and, without cross-tab levels, valid column copies.
  bool IsValid() override;
  bool IsValidPosition() override;
  /// The column block repeats cleanly GetCopyCount (>= 2) times; True without copies.
  bool IsValidColCopy();
  /// Copies of the column block that fit side by side; 0 for no copying (never 1).
  int GetCopyCount() const;
  TQXRowGenerationCustomRule* GetParentRule() const override { return nullptr; }
  void GetPositionInTable(int& FirstRow, int& SkipLeft, int& SkipRight) const override;
  /// Scripts compare by their lines; a missing script differs from an empty one.
  bool SameAs(const TQXRowGenerationCustomRule& Other) const override;

  void Assign(const TPersistent* Source) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  TQXSharedText FKeyFieldNames;
  bool FAllowSummaryRows = true;
  bool FAllowSummaryCols = true;
  bool FCaseSensitive = false;
  int FCopyFirstCol = 0;
  int FCopySpacingColCount = 0;
  int FCopyColCount = 0;
  int FCopyMaxCount = 0;
  std::array<std::unique_ptr<TStringList>, QXRuleScriptCount> FScripts;
  bool FEssential = false;
};

/// A rule nested in another: rows counted from the parent's first row, columns skipped at
/// both sides of the parent's range.
class TQXRowGenerationNestedRule : public TQXRowGenerationCustomRule {
 public:
  explicit TQXRowGenerationNestedRule(TCollection* ACollection);
  ~TQXRowGenerationNestedRule() override;

  int GetSkipLeftColCount() const { return FSkipLeftColCount; }
  void SetSkipLeftColCount(int Value) { FSkipLeftColCount = Value; }
  int GetSkipRightColCount() const { return FSkipRightColCount; }
  void SetSkipRightColCount(int Value) { FSkipRightColCount = Value; }
  bool GetMergeWithPrevious() const { return FMergeWithPrevious; }
  void SetMergeWithPrevious(bool Value) { FMergeWithPrevious = Value; }

  TQXReportTableItemInfo* GetTable() const override;
  bool IsValid() override;
  bool IsValidPosition() override;
  TQXRowGenerationCustomRule* GetParentRule() const override;
  void GetPositionInTable(int& FirstRow, int& SkipLeft, int& SkipRight) const override;
  bool SameAs(const TQXRowGenerationCustomRule& Other) const override;

  void Assign(const TPersistent* Source) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  int FSkipLeftColCount = 0;
  int FSkipRightColCount = 0;
  bool FMergeWithPrevious = false;
};

/// The top-level rules of a table (owner and table: ATable, may be null).
class TQXRowGenerationRules : public TOwnedCollection {
 public:
  explicit TQXRowGenerationRules(TQXReportTableItemInfo* ATable);
  TQXRowGenerationRule* Add() { return static_cast<TQXRowGenerationRule*>(TCollection::Add()); }
  /// Raises EListError out of range.
  TQXRowGenerationRule* GetItem(int Index) const { return static_cast<TQXRowGenerationRule*>(Items(Index)); }
  void SetItem(int Index, const TQXRowGenerationRule* Value) { Items(Index)->Assign(Value); }
  TQXReportTableItemInfo* GetTable() const { return FTable; }
  /// The smallest FirstRow of the rules; the table's row count (0 without table) when none.
  int GetFirstRow() const;

 private:
  friend class TQXReportTableItemInfo;  // moves a kept block of rules to another table
  void SetTable(TQXReportTableItemInfo* ATable) noexcept;
  TQXReportTableItemInfo* FTable;  // non-owning
};

/// The nested rules of a rule (owner ARule, may be null).
class TQXRowGenerationNestedRules : public TOwnedCollection {
 public:
  explicit TQXRowGenerationNestedRules(TQXRowGenerationCustomRule* ARule);
  TQXRowGenerationNestedRule* Add() { return static_cast<TQXRowGenerationNestedRule*>(TCollection::Add()); }
  TQXRowGenerationNestedRule* GetItem(int Index) const {
    return static_cast<TQXRowGenerationNestedRule*>(Items(Index));
  }
  void SetItem(int Index, const TQXRowGenerationNestedRule* Value) { Items(Index)->Assign(Value); }
  TQXRowGenerationCustomRule* GetRule() const { return FRule; }
  TQXReportTableItemInfo* GetTable() const { return FRule ? FRule->GetTable() : nullptr; }

 private:
  TQXRowGenerationCustomRule* FRule;  // non-owning: the rule owns this collection
};

// --- cross-tab definition -------------------------------------------------------------------

enum TQXColGenerationType : std::uint8_t {
  qxcgtAutoSeparate = 0,
  qxcgtAutoGroup = 1,
  qxcgtDataQuerySeparate = 2,
  qxcgtDataQueryCascade = 3,
  qxcgtRange = 4,
};

enum TQXReportSortType : std::uint8_t {
  qxrstNoSort = 0,
  qxrstAscending = 1,
  qxrstDescending = 2,
  qxrstCaptionsAscending = 3,
  qxrstCaptionsDescending = 4,
};

/// One level of generated columns.
class TQXCrossTabLevel : public TCollectionItem {
 public:
  explicit TQXCrossTabLevel(TCollection* ACollection);

  Variant MinValue;
  Variant MaxValue;
  Variant Step;
  String DataQuery;
  String FieldName;
  String CaptionFieldName;
  String DataQueryFieldName;
  bool CaseSensitive = false;
  TQXReportSortType SortType = qxrstAscending;
  bool ClearEmptySummaryCols = false;
  int MaxColCount = 100;

  /// From another level: all eleven fields.
  void Assign(const TPersistent* Source) override;
  /// The same eleven fields (values of the same kind and payload; IDs are not compared).
  bool SameAs(const TQXCrossTabLevel& Other) const;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();
};

class TQXCrossTabLevels : public TOwnedCollection {
 public:
  explicit TQXCrossTabLevels(TPersistent* AOwner);
  TQXCrossTabLevel* Add() { return static_cast<TQXCrossTabLevel*>(TCollection::Add()); }
  TQXCrossTabLevel* GetItem(int Index) const { return static_cast<TQXCrossTabLevel*>(Items(Index)); }
  void SetItem(int Index, const TQXCrossTabLevel* Value) { Items(Index)->Assign(Value); }
};

/// The cross-tab definition of a table. A definition without levels is no cross-tab.
class TQXCrossTab : public TPersistent {
 public:
  /// ATable (may be null) is the owning table; not owned.
  explicit TQXCrossTab(TQXReportTableItemInfo* ATable);
  ~TQXCrossTab() override;

  TQXReportTableItemInfo* GetTable() const { return FTable; }
  TQXColGenerationType ColumnGenerationType = qxcgtAutoSeparate;
  int FirstRow = 0;
  int Column = 0;
  String TextForEmptyCells;
  TAlphaColor HighlightColor = QXCrossTabDefaultHighlight;
  int MaxColCount = 1000;
  TQXCrossTabLevels* GetLevels() const { return FLevels.get(); }
  /// The levels take an assignment of Value.
  void SetLevels(const TQXCrossTabLevels* Value);

  /// The mode's needs are met: fields named, queries given, ranges valid.
  bool IsValid() const;
  /// The header cells and the rules sit where the columns can be generated.
  bool IsValidPosition() const;
  bool AreAllFieldsDefined() const;
  bool AreAllDataQueriesDefined() const;
  bool AreAllRangesValid() const;

  /// From another cross-tab: everything but the table.
  void Assign(const TPersistent* Source) override;
  /// Everything Assign copies is the same.
  bool SameAs(const TQXCrossTab& Other) const;
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  friend class TQXReportTableItemInfo;  // moves a kept definition to another table
  TQXReportTableItemInfo* FTable;  // non-owning
  std::unique_ptr<TQXCrossTabLevels> FLevels;
};

// --- the table --------------------------------------------------------------------------------

/// The formatting info of a report table: beside the editor's lists, the size at which each
/// background visualizer (in collection order) draws all its cells, the smallest cell area
/// among the cells that use it.
class TQXReportTableItemFormattingInfo : public TQXTableItemFormattingInfo {
 public:
  std::vector<TSizeF> VizualizerSizes;
};

class TQXReportTableItemInfo : public TQXTableItemInfo {
 public:
  /// An empty report table.
  TQXReportTableItemInfo();
  /// A report table of Rows x Cols report cells.
  TQXReportTableItemInfo(int Rows, int Cols);
  ~TQXReportTableItemInfo() override;

  /// The cell at (Row, Col) as a report cell; null where covered by a merge. Raises
  /// EQuillonError outside the table.
  TQXReportTableCellData* GetReportCells(int Row, int Col) const;

  /// The table's own rules (a table that shares its block with its copies gets its own
  /// copy of it first).
  TQXRowGenerationRules* GetRowGenerationRules() const;
  /// Assigns (no undo).
  void SetRowGenerationRulesProperty(const TQXRowGenerationRules* Value);
  /// Undoable replacement of the rules.
  void SetRowGenerationRules(const TQXRowGenerationRules* Value);

  /// Name=value lines; the list owns the objects of its lines.
  /// Made empty on the first call.
  TStringList* GetVariables() const;
  /// The list if it exists (never creates it).
  TStringList* VariablesNoCreate() const noexcept { return FLists ? FLists->Variables.get() : nullptr; }
  /// Unless Value is the table's own list: the lines are replaced by copies of Value's lines
  /// (objects are not copied, so that no object is owned twice). No undo.
  void SetVariablesProperty(const TStrings* Value);
  /// Undoable replacement: Value's lines and objects move into the table; Value keeps its
  /// lines with null objects.
  void SetVariables(TStrings* Value);
  /// Clears the variables, freeing their objects.
  void ClearVariables();

  /// Background visualizers and colour changers (owned); cells refer to them by Id.
  /// The visualizers are made empty on the first call.
  TQXReportValueVisualizers* GetBackgroundVisualizers() const;
  TQXReportValueVisualizers* BackgroundVisualizersNoCreate() const noexcept {
    return FLists ? FLists->Visualizers.get() : nullptr;
  }
  /// The colour changers are made empty on the first call.
  TQXReportColorChangers* GetBackgroundColorChangers() const;
  TQXReportColorChangers* BackgroundColorChangersNoCreate() const noexcept {
    return FLists ? FLists->ColorChangers.get() : nullptr;
  }
  /// Assign (no undo; Ids are drawn anew).
  void SetBackgroundVisualizersProperty(const TQXReportValueVisualizers* Value);
  void SetBackgroundColorChangersProperty(const TQXReportColorChangers* Value);
  /// Undoable replacements; the items keep the Ids of Value's items.
  void SetBackgroundVisualizers(TQXReportValueVisualizers* Value);
  void SetBackgroundColorChangers(TQXReportColorChangers* Value);

  /// The cross-tab definition, created on first call.
  TQXCrossTab* GetCrossTabulation();
  /// The definition if it exists (never creates it; a shared one is copied first).
  TQXCrossTab* CrossTabulationNoCreate() const;
  /// The table has a cross-tab with levels (an absent definition has none).
  bool HasCrossTabLevels() const noexcept;
  /// Null frees the definition; otherwise it takes an assignment of Value. No undo.
  void SetCrossTabulationProperty(const TQXCrossTab* Value);
  /// Undoable replacement of the definition.
  void SetCrossTabulation(const TQXCrossTab* Value);

  /// The copies of a table share one block of rules and cross-tab definition until one of
  /// them asks for its own (any of the getters above, a setter, reading properties into it).
  /// This gives the own block back when it still equals the block the table was copied
  /// with and no rule is selected; the generator calls it when it has processed a table.
  /// Pointers into the rules and the definition become invalid. True when shared then.
  /// With Spares (a generation's), an own block that equals a fresh copy of the shared one
  /// in every respect goes there instead of being freed, and GetRowGenerationRules(Spares)
  /// gives it to the next copy of the same table rather than copying the shared block again.
  bool ShareUnchangedProperties(TQXReportTableRuleSpares* Spares = nullptr);
  TQXRowGenerationRules* GetRowGenerationRules(TQXReportTableRuleSpares* Spares) const;
  /// The table's rules and definition are the block it shares with its copies.
  bool SharesProperties() const noexcept { return !FOwn; }

  /// Designer state; SelectedRule is not owned and is cleared when that rule dies. The flags
  /// come first, where they take the padding after the base's last field.
  bool CrossTabSelected = false;
  bool QueriesVisible = false;
  /// Set when a generation has processed the table.
  bool Processed = false;
  TQXRowGenerationCustomRule* SelectedRule = nullptr;

  /// Undoable cell properties (the editor's cell-property undo).
  void SetCellDataQuery(const String& Value, int Row, int Col);
  void SetCellName(const String& Value, int Row, int Col);
  void SetCellHighlightColor(TAlphaColor Value, int Row, int Col);
  void SetCellVisualizer(TQXValueVisualizerId Id, int Row, int Col) { SetCellVisualizer_(-1, Id, Row, Col); }
  void SetCellColorChanger(TQXValueVisualizerId Id, int Row, int Col) { SetCellColorChanger_(-1, Id, Row, Col); }
  void SetCellVisualizer_(int ItemNo, TQXValueVisualizerId Id, int Row, int Col);
  void SetCellColorChanger_(int ItemNo, TQXValueVisualizerId Id, int Row, int Col);

  TQXTableCellClass GetCellClass() const override;

  // --- drawing, formatting and export hooks ----------------------------------------------
  /// TQXReportTableItemFormattingInfo.
  TQXTableFormattingInfoClass GetFormattingInfoClass() const override;
  /// Sizes VizualizerSizes: per visualizer the smallest width and the smallest height among
  /// the cells that use it (2147483648 when none does); nothing without visualizers.
  void AfterFormatting(TQXTableItemFormattingInfo& Fmt) override;
  /// Narrows the heights of VizualizerSizes to the cell fragments on the page parts.
  void AfterPageSplitting(TQXTableItemFormattingInfo& Fmt, TQXMultiDrawItemPartsList& Parts,
                          const TQXScreenAndDevice* PSaD) override;
  /// Draws the visualizer of the cell at (Row, Col) into R: values once the table is
  /// processed, design previews before.
  void AfterDrawCellBackground(TQXFMXCanvas* Canvas, const TRectF& R, int Row, int Col, bool Printing, bool Preview,
                               const TQXScreenAndDevice* PSaD, TQXTableItemFormattingInfo& Fmt) override;
  /// Highlighting of rules, cross-tab and query cells is shown only when painting for a user
  /// (not Printing), in an editor whose document settings ask for it.
  void BeginDraw(bool Printing) override;
  bool GetHighlightRules() const { return FHighlightRules; }
  /// The template highlighting of rules (nested ones inside their parents) and of the
  /// cross-tab header; frames around the selected ones. Nothing once processed.
  void DrawExtra(float X, float Y, TQXFMXCanvas* Canvas, int FirstRow, int LastRow, float RowDistance,
                 float ColDistance, float VFrame, float HFrame) override;
  /// The highlighting of a cell with its own data query.
  void DrawExtraInCell(int Row, int Col, float Left, float Top, float Width, float Height,
                       TQXFMXCanvas* Canvas) override;
  /// The cell's visualizer as a CSS image (a PNG data URI) and its CSS position from the
  /// visualizer's alignment; both empty for a cell without visualizer.
  void GetSecondCellBackgroundImage(int Row, int Col, TQXHTMLSavingData& SavingData, std::string& ImageStr,
                                    std::string& PositionStr) override;
  /// As GetSecondCellBackgroundImage, without saving data.
  void GetVisualizerBackgroundImage(int Row, int Col, std::string& ImageStr, std::string& PositionStr);
  /// HTML: a table with visualizers writes them as second backgrounds of its cells.
  bool SaveToHTML(TQXHTMLWriter& Writer, const TCustomQXData& Data, int ItemNo) const override;
  /// AfterFormatting with the table's own formatting info.
  void RecalcBackgroundVisualizersPositions();
  /// The editor's conversion, then the visualizers' lengths.
  void ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                               bool Recursive) override;

  /// From another report table: variables, rules, cross-tab (none when the source has none),
  /// visualizers and colour changers with their Ids, QueriesVisible, Processed.
  void AssignProperties(const TQXTableItemInfo& Source) override;
  /// The editor's copy, then the source cell's query, Ids and highlight colour (not its name).
  void DoAssignCellAttributes(int ItemNo, int Row, int Col, const TQXTableCellData& SourceCell,
                              bool IncludeSize, int DivColSpan, int DivRowSpan) override;

  /// The table's own properties travel as one native-format property, "ReportTable", whose
  /// lines are the property text of RowGenerationRules, Variables, CrossTabulation (always,
  /// so a saved table carries a definition), QueriesVisible and Processed, each written only
  /// when it has something and the table's skip-storing flag is clear.
  void WriteQXFProperties(TQXFProperties& Props) const override;
  /// Raises EQuillonError for malformed property text (the reader reports the line).
  bool ReadQXFProperty(const String& Name, const TQXFValue& Value) override;
  /// "BackgroundVisualizersProp": the visualizer collection, with each item's class.
  /// Reading any other value raises EReadError.
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 protected:
  /// A full copy, visualizers and colour changers (with their Ids) included; the copy
  /// shares the rules and the cross-tab definition with this table.
  std::unique_ptr<TCustomQXItemInfo> CloneItem() const override;

 private:
  friend class TQXReportTableRuleSpares;
  struct TRuleBlock;
  /// Makes the table's own rules and definition from the shared block, if it has none.
  void OwnProperties() const;
  /// The own block equals the shared one and is numbered as its copies (no rule selected).
  bool OwnBlockUnchanged() const;
  /// Whether the own block is in every respect what OwnProperties would make now.
  bool OwnBlockIsFreshCopy() const;
  /// Hands the block's rules and definition to Table (null: to none).
  static void AttachBlock(TRuleBlock& Block, TQXReportTableItemInfo* Table) noexcept;
  /// The block for a copy: the shared one, made from the table's own rules first when it
  /// has none equal to them.
  std::shared_ptr<const TRuleBlock> PropertiesToShare() const;
  /// Read access without copying: the table's own, or those of the shared block.
  const TQXRowGenerationRules& RulesToRead() const;
  const TQXCrossTab* CrossTabToRead() const noexcept;
  void Init();
  bool LiveInEditor() const;
  template <typename TRecord>
  TRecord* BeginTableUndo();

  bool FHighlightRules = false;  // next to the flags above: a generated report holds many tables
  // The table's own rules and definition; null while it uses the shared block, whose
  // objects know no table and so never leave the table except for reading (copies, storing).
  mutable std::unique_ptr<TRuleBlock> FOwn;
  // With own rules: the block they were made from or last handed to a copy, which they
  // may no longer equal.
  mutable std::shared_ptr<const TRuleBlock> FShared;
  // Most tables have no variables, visualizers or colour changers: the three lists are made
  // when first asked for (a document is read and changed by one thread at a time).
  struct TLists {
    std::unique_ptr<TStringList> Variables;
    std::unique_ptr<TQXReportValueVisualizers> Visualizers;
    std::unique_ptr<TQXReportColorChangers> ColorChangers;
  };
  mutable std::unique_ptr<TLists> FLists;  // made with the first of them
  TLists& Lists() const {
    if (!FLists) FLists = std::make_unique<TLists>();
    return *FLists;
  }
};

/// Own rule blocks of processed tables, kept by a generation for the next copies of the same
/// tables: a report processes a copy of its template tables per record, and each needs its
/// own rules while it is processed. A kept block knows no table. For one thread.
class TQXReportTableRuleSpares {
 public:
  TQXReportTableRuleSpares();
  ~TQXReportTableRuleSpares();
  TQXReportTableRuleSpares(const TQXReportTableRuleSpares&) = delete;
  TQXReportTableRuleSpares& operator=(const TQXReportTableRuleSpares&) = delete;

 private:
  friend class TQXReportTableItemInfo;
  using TBlock = TQXReportTableItemInfo::TRuleBlock;
  struct TEntry;
  /// Keeps Block, equal to a fresh copy of From; the oldest goes when there are many.
  void Put(std::shared_ptr<const TBlock> From, std::unique_ptr<TBlock> Block);
  /// A kept block equal to a fresh copy of From, or null.
  std::unique_ptr<TBlock> Take(const TBlock* From);
  std::vector<TEntry> FEntries;
};

// --- undo records ------------------------------------------------------------------------------

class TQXUndoModifyRowGenerationRules : public TQXUndoModifyItemProps {
 public:
  TQXUndoModifyRowGenerationRules();
  ~TQXUndoModifyRowGenerationRules() override;
  std::unique_ptr<TQXRowGenerationRules> Rules;  // a copy without table
  void Undo(TCustomQXData& Data) override;
};

class TQXUndoModifyVariables : public TQXUndoModifyItemProps {
 public:
  TQXUndoModifyVariables();
  ~TQXUndoModifyVariables() override;
  std::unique_ptr<TStringList> Variables;  // owns the objects of its lines
  void Undo(TCustomQXData& Data) override;
};

class TQXUndoModifyCrossTab : public TQXUndoModifyItemProps {
 public:
  TQXUndoModifyCrossTab();
  ~TQXUndoModifyCrossTab() override;
  std::unique_ptr<TQXCrossTab> CrossTab;  // a copy without table
  void Undo(TCustomQXData& Data) override;
};

class TQXUndoModifyVisualizers : public TQXUndoModifyItemProps {
 public:
  TQXUndoModifyVisualizers();
  ~TQXUndoModifyVisualizers() override;
  std::unique_ptr<TQXReportValueVisualizers> Visualizers;  // a copy keeping the Ids
  void Undo(TCustomQXData& Data) override;
};

class TQXUndoModifyColorChangers : public TQXUndoModifyItemProps {
 public:
  TQXUndoModifyColorChangers();
  ~TQXUndoModifyColorChangers() override;
  std::unique_ptr<TQXReportColorChangers> ColorChangers;  // a copy keeping the Ids
  void Undo(TCustomQXData& Data) override;
};

/// Dest takes Source's lines with their objects; Source's objects become null, so the
/// objects change owner without being freed.
void MoveStringListWithObjects(TStrings& Source, TStrings& Dest);

/// Registers the report table under style number -61 and the rule and level classes by
/// name; the finalisation undoes it. Run by the package.
void QXInit_fmxQXReportTable();
void QXFinal_fmxQXReportTable();

}  // namespace qx
