// The report table item, its cells, rules and cross-tab definition: properties, storage,
// validity tests and undoable setters.
#include "Generator/fmxQXReportTable.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "Data/fmxQXReportDataProvider.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/QXData.h"
#include "Quillon/QXItems.h"
#include "Quillon/QXUtils.h"
#include "Rtl/Exceptions.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Colour pseudo-properties by the shared convention: the RGB part when the colour differs
// from its default, the opacity when the colour is neither 0 nor opaque.
void DefineColor(TFiler& Filer, TAlphaColor& Color, TAlphaColor Default) {
  Filer.DefineProperty(
      u"HighlightColor", [&Color](TReader& R) { Color = (Color & 0xFF000000u) | (ReadQXColorAsColor(R) & 0x00FFFFFFu); },
      [&Color](TWriter& W) { WriteQXColorAsColor(W, Color); }, Color != Default);
  Filer.DefineProperty(
      u"HighlightColorOpacity", [&Color](TReader& R) { ReadQXColorOpacity(R, Color); },
      [&Color](TWriter& W) { WriteQXColorOpacity(W, Color); }, ColorHasOpacity(Color));
}

// Joins the lines of a native-format list value back into property text.
String JoinLines(const std::vector<String>& Lines) {
  String Text;
  for (const String& L : Lines) {
    Text += L;
    Text += u'\n';
  }
  return Text;
}

// Whether a merged area crosses the line above row Row within columns C0..C1.
bool CanSplitAboveRowIn(const TQXTableItemInfo& T, int Row, int C0, int C1) {
  if (Row <= 0 || Row >= T.GetRowCount()) return true;
  for (int c = C0; c <= C1; ++c) {
    int mr, mc;
    T.GetMainCell(Row, c, mr, mc);
    if (mr < Row) return false;
  }
  return true;
}

bool CanSplitBelowRowIn(const TQXTableItemInfo& T, int Row, int C0, int C1) {
  return CanSplitAboveRowIn(T, Row + 1, C0, C1);
}

// Whether a merged area crosses the line left of column Col within rows R0..R1.
bool CanSplitLeftOfColIn(const TQXTableItemInfo& T, int Col, int R0, int R1) {
  if (Col <= 0 || Col >= T.GetColCount()) return true;
  for (int r = R0; r <= R1; ++r) {
    int mr, mc;
    T.GetMainCell(r, Col, mr, mc);
    if (mc < Col) return false;
  }
  return true;
}

bool CanSplitRightOfColIn(const TQXTableItemInfo& T, int Col, int R0, int R1) {
  return CanSplitLeftOfColIn(T, Col + 1, R0, R1);
}

// Per-unit start-up counter.
int& UnitCounter() {
  static int counter = 0;
  return counter;
}

}  // namespace

// --- cells ------------------------------------------------------------------------------------

namespace {
const String NoString;
// Constant-initialised, so that it is there before any dynamic initialisation and the many
// reads of an absent value pass no guard.
constinit const Variant EmptyVariant;
const Variant& NoVariant() { return EmptyVariant; }
}  // namespace

// The cell of a report table is the editor's cell: its own attributes join the out-of-line block.
static_assert(sizeof(TQXReportTableCellData) == sizeof(TQXTableCellData));

std::unique_ptr<TCustomQXData::TDataExtras> TQXReportTableCellData::NewExtras() const {
  return std::make_unique<TReportExtras>();
}

const String& TQXReportTableCellData::GetDataQuery() const {
  const TReportExtras* E = GetReportExtras();
  return E ? E->DataQuery.Get() : NoString;
}
void TQXReportTableCellData::SetDataQuery(const String& Value) {
  if (GetExtras() || !Value.empty()) ReportExtras().DataQuery.Set(Value);
}
const String& TQXReportTableCellData::GetName() const {
  const TReportExtras* E = GetReportExtras();
  return E ? E->Name.Get() : NoString;
}
void TQXReportTableCellData::SetName(const String& Value) {
  if (GetExtras() || !Value.empty()) ReportExtras().Name.Set(Value);
}
const Variant& TQXReportTableCellData::GetValue() const {
  const TReportExtras* E = GetReportExtras();
  return E && E->Values ? E->Values->Value : NoVariant();
}
void TQXReportTableCellData::SetValue(const Variant& Value) {
  if (const TReportExtras* E = GetReportExtras(); !(E && E->Values) && Value.IsEmpty()) return;
  ReportValues().Value = Value;
}
const Variant& TQXReportTableCellData::GetColorValue() const {
  const TReportExtras* E = GetReportExtras();
  return E && E->Values ? E->Values->ColorValue : NoVariant();
}
void TQXReportTableCellData::SetColorValue(const Variant& Value) {
  if (const TReportExtras* E = GetReportExtras(); !(E && E->Values) && Value.IsEmpty()) return;
  ReportValues().ColorValue = Value;
}

TQXReportTableItemInfo* TQXReportTableCellData::GetReportTable() const {
  return dynamic_cast<TQXReportTableItemInfo*>(GetTable());
}

int TQXReportTableCellData::GetVisualizerIndex() const {
  if (GetVisualizerId() < 0) return -1;  // most cells: no table to look for
  TQXReportTableItemInfo* T = GetReportTable();
  TQXReportValueVisualizers* V = T ? T->BackgroundVisualizersNoCreate() : nullptr;
  return V ? V->FindById(GetVisualizerId()) : -1;
}

TQXReportCustomValueVisualizer* TQXReportTableCellData::GetVisualizer(int Index) const {
  if (Index < 0) Index = GetVisualizerIndex();
  TQXReportTableItemInfo* T = GetReportTable();
  TQXReportValueVisualizers* V = T ? T->BackgroundVisualizersNoCreate() : nullptr;
  if (Index < 0 || !V || Index >= V->Count()) return nullptr;
  return V->GetItem(Index);
}

int TQXReportTableCellData::GetColorChangerIndex() const {
  if (GetColorChangerId() < 0) return -1;
  TQXReportTableItemInfo* T = GetReportTable();
  TQXReportColorChangers* C = T ? T->BackgroundColorChangersNoCreate() : nullptr;
  return C ? C->FindById(GetColorChangerId()) : -1;
}

TQXReportColorChangerItem* TQXReportTableCellData::GetColorChanger() const {
  const int Index = GetColorChangerIndex();
  TQXReportTableItemInfo* T = GetReportTable();
  TQXReportColorChangers* C = T ? T->BackgroundColorChangersNoCreate() : nullptr;
  if (Index < 0 || !C || Index >= C->Count()) return nullptr;
  return C->GetItem(Index);
}

bool TQXReportTableCellData::SetStrProperty(const String& Name, const String& Value) {
  if (Name == u"DataQuery") SetDataQuery(Value);
  else if (Name == u"Name") SetName(Value);
  else return TQXTableCellData::SetStrProperty(Name, Value);
  return true;
}

bool TQXReportTableCellData::GetStrProperty(const String& Name, String& Value) const {
  if (Name == u"DataQuery") Value = GetDataQuery();
  else if (Name == u"Name") Value = GetName();
  else return TQXTableCellData::GetStrProperty(Name, Value);
  return true;
}

bool TQXReportTableCellData::SetIntProperty(const String& Name, std::int64_t Value) {
  if (Name == u"HighlightColor") SetHighlightColor(static_cast<TAlphaColor>(Value));
  else if (Name == u"VisualizerId") SetVisualizerId(static_cast<TQXValueVisualizerId>(Value));
  else if (Name == u"ColorChangerId") SetColorChangerId(static_cast<TQXValueVisualizerId>(Value));
  else return TQXTableCellData::SetIntProperty(Name, Value);
  return true;
}

bool TQXReportTableCellData::GetIntProperty(const String& Name, std::int64_t& Value) const {
  if (Name == u"HighlightColor") Value = GetHighlightColor();
  else if (Name == u"VisualizerId") Value = GetVisualizerId();
  else if (Name == u"ColorChangerId") Value = GetColorChangerId();
  else return TQXTableCellData::GetIntProperty(Name, Value);
  return true;
}

void TQXReportTableCellData::AssignAttributesFrom(const TQXTableCellData& Source, bool IncludeSize, int DivColSpan,
                                                  int DivRowSpan) {
  TQXTableCellData::AssignAttributesFrom(Source, IncludeSize, DivColSpan, DivRowSpan);
  if (auto* S = AssignSourceAs(&Source, *this)) {
    if (const TReportExtras* E = S->GetReportExtras()) {
      TReportExtras& Mine = ReportExtras();
      Mine.DataQuery = E->DataQuery;  // the copy shares the source's texts
      Mine.Name = E->Name;
      Mine.VisualizerId = E->VisualizerId;
      Mine.ColorChangerId = E->ColorChangerId;
      Mine.HighlightColor = E->HighlightColor;
    } else if (GetExtras()) {
      TReportExtras& Mine = ReportExtras();
      Mine.DataQuery.Set({});
      Mine.Name.Set({});
      Mine.VisualizerId = Mine.ColorChangerId = -1;
      Mine.HighlightColor = QXReportCellDefaultHighlight;
    }
  }
}

void TQXReportTableCellData::ResetProperties() {
  SetVisualizerId(-1);
  SetColorChangerId(-1);
  SetHighlightColor(QXReportCellDefaultHighlight);
  TQXTableCellData::ResetProperties();
}

void TQXReportTableCellData::WriteQXFProperties(TQXFProperties& Props) const {
  TQXTableCellData::WriteQXFProperties(Props);
  if (!GetReportExtras()) return;  // every attribute below at its default: most cells
  if (!GetDataQuery().empty()) QXFAdd(Props, u"DataQuery", GetDataQuery());
  if (!GetName().empty()) QXFAdd(Props, u"Name", GetName());
  if (!GetValue().IsEmpty()) {
    TWriter W;
    W.WriteVariant(GetValue());
    QXFAdd(Props, u"Value", W.Text());
  }
  const TQXValueVisualizerId VisualizerId = GetVisualizerId(), ColorChangerId = GetColorChangerId();
  const TAlphaColor Highlight = GetHighlightColor();
  if (VisualizerId != -1) QXFAdd(Props, u"VisualizerId", std::int64_t{VisualizerId});
  if (ColorChangerId != -1) QXFAdd(Props, u"ColorChangerId", std::int64_t{ColorChangerId});
  if (Highlight != QXReportCellDefaultHighlight)
    QXFAdd(Props, u"HighlightColor", std::int64_t{QXColorToStreamValue(Highlight)});
  if (ColorHasOpacity(Highlight))
    QXFAdd(Props, u"HighlightColorOpacity", std::int64_t{QXColorOpacityToStreamValue(Highlight)});
}

void TQXReportTableCellData::CopyQXFPropertiesFrom(const TQXTableCellData& Source) {
  if (typeid(*this) == typeid(TQXReportTableCellData) && typeid(Source) == typeid(TQXReportTableCellData)) {
    const auto& S = static_cast<const TQXReportTableCellData&>(Source);
    if (S.GetValue().IsEmpty() && !ColorHasOpacity(S.GetHighlightColor())) return;
  }
  TQXTableCellData::CopyQXFPropertiesFrom(Source);
}

// Neither this class nor its bases publish properties or define any.
bool TQXReportTableCellData::MayPublishProperties() const {
  return typeid(*this) != typeid(TQXReportTableCellData);
}

namespace {
// Reads one Variant written by TWriter::WriteVariant.
class TVariantHolder : public TPersistent {
 public:
  Variant Value;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties() {
    static const auto table = TPropertyTable::Build<TVariantHolder>(
        &TPersistent::ClassProperties(), [](TPropertyBuilder<TVariantHolder>& b) {
          b.Variant(u"Value", &TVariantHolder::Value, [](TVariantHolder& h, const Variant& v) { h.Value = v; });
        });
    return *table;
  }
};
}  // namespace

bool TQXReportTableCellData::ReadQXFProperty(const String& Name, const TQXFValue& Value) {
  if (Name == u"DataQuery") SetDataQuery(QXFAsString(Value));
  else if (Name == u"Name") SetName(QXFAsString(Value));
  else if (Name == u"Value") {
    TVariantHolder H;
    try {
      TextToProperties(u"Value = " + QXFAsString(Value), H);
    } catch (const EReadError& E) {
      throw EQuillonError(E.Message());
    }
    SetValue(H.Value);
  } else if (Name == u"VisualizerId") SetVisualizerId(QXFAsInt32(Value));
  else if (Name == u"ColorChangerId") SetColorChangerId(QXFAsInt32(Value));
  else if (Name == u"HighlightColor")
    SetHighlightColor((GetHighlightColor() & 0xFF000000u) | (QXStreamValueToColor(QXFAsInt(Value)) & 0x00FFFFFFu));
  else if (Name == u"HighlightColorOpacity")
    SetHighlightColor(QXApplyOpacityStreamValue(GetHighlightColor(), QXFAsInt(Value)));
  else return TQXTableCellData::ReadQXFProperty(Name, Value);
  return true;
}

// --- rules ------------------------------------------------------------------------------------

TQXRowGenerationCustomRule::TQXRowGenerationCustomRule(TCollection* ACollection)
    : TCollectionItem(ACollection) {}

namespace {
// The table of the rules collection C; null for any other collection. A table frees its rules
// from the base collection's destructor, where C is a plain collection already: the exact class
// checks spare the teardown a failing cast search per rule.
TQXReportTableItemInfo* TableOfRules(TCollection* C) {
  if (!C) return nullptr;
  const std::type_info& Class = typeid(*C);
  if (Class == typeid(TQXRowGenerationRules)) return static_cast<TQXRowGenerationRules*>(C)->GetTable();
  if (Class == typeid(TQXRowGenerationNestedRules)) return static_cast<TQXRowGenerationNestedRules*>(C)->GetTable();
  if (Class == typeid(TCollection) || Class == typeid(TOwnedCollection)) return nullptr;
  if (auto* Top = dynamic_cast<TQXRowGenerationRules*>(C)) return Top->GetTable();
  if (auto* Nested = dynamic_cast<TQXRowGenerationNestedRules*>(C)) return Nested->GetTable();
  return nullptr;
}
}  // namespace

TQXRowGenerationCustomRule::~TQXRowGenerationCustomRule() {
  // GetTable is virtual and no longer reachable here: find the table through the collections.
  TQXReportTableItemInfo* T = TableOfRules(Collection());
  if (T && T->SelectedRule == this) T->SelectedRule = nullptr;
}

TQXRowGenerationNestedRules* TQXRowGenerationCustomRule::GetSubRules() const {
  if (!FSubRules) FSubRules = std::make_unique<TQXRowGenerationNestedRules>(const_cast<TQXRowGenerationCustomRule*>(this));
  return FSubRules.get();
}

bool TQXRowGenerationCustomRule::HasSubRules() const noexcept { return FSubRules && FSubRules->Count() > 0; }

void TQXRowGenerationCustomRule::SetSubRules(const TQXRowGenerationNestedRules* Value) {
  if (Value && Value != FSubRules.get()) GetSubRules()->Assign(Value);
}

bool TQXRowGenerationCustomRule::Overlaps(const TQXRowGenerationCustomRule& Other) const {
  return FFirstRow < Other.FFirstRow + Other.FRowCount && Other.FFirstRow < FFirstRow + FRowCount;
}

bool TQXRowGenerationCustomRule::OverlapSiblings() const {
  TCollection* C = Collection();
  if (!C) return false;
  for (int i = 0; i < C->Count(); ++i) {
    auto* R = static_cast<const TQXRowGenerationCustomRule*>(C->Items(i));
    if (R != this && Overlaps(*R)) return true;
  }
  return false;
}

bool TQXRowGenerationCustomRule::AreSubRulesValid() {
  if (!FSubRules) return true;
  for (int i = 0; i < FSubRules->Count(); ++i) {
    TQXRowGenerationNestedRule* R = FSubRules->GetItem(i);
    if (!R->IsValid()) return false;
    for (int j = 0; j < i; ++j)
      if (R->Overlaps(*FSubRules->GetItem(j))) return false;
  }
  return true;
}

namespace {
bool SameStrings(const TStrings* A, const TStrings* B) {
  if (!A || !B) return A == B;
  if (A->Count() != B->Count()) return false;
  for (int i = 0; i < A->Count(); ++i)
    if (A->Strings(i) != B->Strings(i) || A->Objects(i) != B->Objects(i)) return false;
  return true;
}
}  // namespace

bool TQXRowGenerationCustomRule::SameAs(const TQXRowGenerationCustomRule& Other) const {
  if (typeid(*this) != typeid(Other) || FDataQuery != Other.FDataQuery ||
      FName != Other.FName || FRowCount != Other.FRowCount || FFirstRow != Other.FFirstRow ||
      FHighlightColor != Other.FHighlightColor)
    return false;
  const int N = FSubRules ? FSubRules->Count() : 0;
  if (N != (Other.FSubRules ? Other.FSubRules->Count() : 0)) return false;
  for (int i = 0; i < N; ++i)
    if (!FSubRules->GetItem(i)->SameAs(*Other.FSubRules->GetItem(i))) return false;
  return true;
}

void TQXRowGenerationCustomRule::Assign(const TPersistent* Source) {
  auto* S = AssignSourceAs<TQXRowGenerationCustomRule>(Source, *this);
  if (!S) return TCollectionItem::Assign(Source);
  if (S == this) return;
  FDataQuery = S->FDataQuery;
  FName = S->FName;
  FFirstRow = S->FFirstRow;
  FRowCount = S->FRowCount;
  FHighlightColor = S->FHighlightColor;
  if (S->HasSubRules()) GetSubRules()->Assign(S->FSubRules.get());
  else if (FSubRules) FSubRules->Clear();
}

void TQXRowGenerationCustomRule::DefineProperties(TFiler& Filer) {
  TCollectionItem::DefineProperties(Filer);
  DefineColor(Filer, FHighlightColor, QXRuleDefaultHighlight);
}

const TPropertyTable& TQXRowGenerationCustomRule::ClassProperties() {
  using R = TQXRowGenerationCustomRule;
  static const auto table =
      TPropertyTable::Build<R>(&TPersistent::ClassProperties(), [](TPropertyBuilder<R>& b) {
        b.Integer(u"FirstRow", &R::GetFirstRow, &R::SetFirstRow, 0);
        b.Integer(u"RowCount", &R::GetRowCount, &R::SetRowCount, 1);
        b.String(u"DataQuery", &R::GetDataQuery, &R::SetDataQuery);
        b.String(u"Name", &R::GetName, &R::SetName);
        b.Collection(u"SubRules", [](R& r) { return r.GetSubRules(); })
            .StoredWhen([](const R& r) { return r.HasSubRules(); });
      });
  return *table;
}

TQXRowGenerationRule::TQXRowGenerationRule(TCollection* ACollection) : TQXRowGenerationCustomRule(ACollection) {}

// Nested rules go first, while this rule can still answer GetTable for them.
TQXRowGenerationRule::~TQXRowGenerationRule() {
  if (auto* Sub = SubRulesNoCreate()) Sub->Clear();
}

TStringList* TQXRowGenerationRule::GetScript(int Index) {
  if (Index < 0 || Index >= QXRuleScriptCount) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  auto& S = FScripts[static_cast<std::size_t>(Index)];
  if (!S) S = std::make_unique<TStringList>();
  return S.get();
}

TStringList* TQXRowGenerationRule::GetScriptNoCreate(int Index) const {
  if (Index < 0 || Index >= QXRuleScriptCount) return nullptr;
  return FScripts[static_cast<std::size_t>(Index)].get();
}

void TQXRowGenerationRule::SetScript(int Index, const TStrings* Lines) {
  if (Index < 0 || Index >= QXRuleScriptCount) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  auto& S = FScripts[static_cast<std::size_t>(Index)];
  if (!Lines) {
    S.reset();
    return;
  }
  if (S.get() == Lines) return;
  auto Copy = std::make_unique<TStringList>();
  for (int i = 0; i < Lines->Count(); ++i) Copy->Add(Lines->Strings(i));
  S = std::move(Copy);
}

TQXReportTableItemInfo* TQXRowGenerationRule::GetTable() const {
  auto* C = ObjectAs<TQXRowGenerationRules>(Collection());
  return C ? C->GetTable() : nullptr;
}

bool TQXRowGenerationRule::IsValidPosition() {
  if (GetFirstRow() < 0 || GetRowCount() < 1) return false;
  TQXReportTableItemInfo* T = GetTable();
  if (!T) return false;
  // Compared in 64 bits: a huge RowCount must not wrap into a small sum.
  if (std::int64_t{GetFirstRow()} + GetRowCount() > T->GetRowCount()) return false;
  return T->CanSplitAboveRow(GetFirstRow()) && T->CanSplitBelowRow(GetFirstRow() + GetRowCount() - 1);
}

int TQXRowGenerationRule::GetCopyCount() const {
  const std::int64_t Width = std::int64_t{FCopyColCount} + FCopySpacingColCount;
  if (Width < 1) return 0;
  TQXReportTableItemInfo* T = GetTable();
  const std::int64_t Cols = T ? T->GetColCount() : 0;
  std::int64_t n = (Cols - FCopyFirstCol) / Width;
  if (FCopyMaxCount > 0 && FCopyMaxCount < n) n = FCopyMaxCount;
  if (n < 0) n = 0;
  return n == 1 ? 0 : static_cast<int>(n);
}

bool TQXRowGenerationRule::IsValidColCopy() {
  if (FCopyColCount == 0) return true;
  TQXReportTableItemInfo* T = GetTable();
  if (!T || FCopyColCount < 1 || FCopyFirstCol < 0 || FCopySpacingColCount < 0) return false;
  if (std::int64_t{FCopyFirstCol} + FCopyColCount > T->GetColCount()) return false;
  const int n = GetCopyCount();
  if (n < 2) return false;
  const int R0 = GetFirstRow(), R1 = GetFirstRow() + GetRowCount() - 1;
  if (R0 < 0 || R1 >= T->GetRowCount()) return false;
  if (!CanSplitLeftOfColIn(*T, FCopyFirstCol, R0, R1) ||
      !CanSplitRightOfColIn(*T, FCopyFirstCol + FCopyColCount - 1, R0, R1))
    return false;
  const int Step = FCopyColCount + FCopySpacingColCount;
  for (int k = 1; k < n; ++k)
    for (int r = R0; r <= R1; ++r)
      for (int c = 0; c < FCopyColCount; ++c) {
        const TQXTableCellData* A = T->GetCells(r, FCopyFirstCol + c);
        const TQXTableCellData* B = T->GetCells(r, FCopyFirstCol + k * Step + c);
        if (!A != !B) return false;
        if (A && (A->GetColSpan() != B->GetColSpan() || A->GetRowSpan() != B->GetRowSpan())) return false;
      }
  return true;
}

bool TQXRowGenerationRule::IsValid() {
  if (GetDataQuery().empty() || !IsValidPosition()) return false;
  if (FCopyColCount >= 1 && !GetTable()->HasCrossTabLevels()) return IsValidColCopy();
  return true;
}

void TQXRowGenerationRule::GetPositionInTable(int& FirstRow, int& SkipLeft, int& SkipRight) const {
  FirstRow = GetFirstRow();
  SkipLeft = 0;
  SkipRight = 0;
}

bool TQXRowGenerationRule::SameAs(const TQXRowGenerationCustomRule& Other) const {
  if (!TQXRowGenerationCustomRule::SameAs(Other)) return false;
  const auto& O = static_cast<const TQXRowGenerationRule&>(Other);  // the same class
  if (FKeyFieldNames != O.FKeyFieldNames || FAllowSummaryRows != O.FAllowSummaryRows ||
      FAllowSummaryCols != O.FAllowSummaryCols || FCaseSensitive != O.FCaseSensitive ||
      FCopyFirstCol != O.FCopyFirstCol || FCopySpacingColCount != O.FCopySpacingColCount ||
      FCopyColCount != O.FCopyColCount || FCopyMaxCount != O.FCopyMaxCount || FEssential != O.FEssential)
    return false;
  for (std::size_t i = 0; i < FScripts.size(); ++i)
    if (!SameStrings(FScripts[i].get(), O.FScripts[i].get())) return false;
  return true;
}

void TQXRowGenerationRule::Assign(const TPersistent* Source) {
  if (auto* S = AssignSourceAs(Source, *this); S && S != this) {
    FKeyFieldNames = S->FKeyFieldNames;
    FAllowSummaryCols = S->FAllowSummaryCols;
    FAllowSummaryRows = S->FAllowSummaryRows;
    FCaseSensitive = S->FCaseSensitive;
    FCopyFirstCol = S->FCopyFirstCol;
    FCopySpacingColCount = S->FCopySpacingColCount;
    FCopyColCount = S->FCopyColCount;
    FCopyMaxCount = S->FCopyMaxCount;
    for (int i = 0; i < QXRuleScriptCount; ++i) SetScript(i, S->GetScriptNoCreate(i));
    FEssential = S->FEssential;
  }
  TQXRowGenerationCustomRule::Assign(Source);
}

const TPropertyTable& TQXRowGenerationRule::ClassProperties() {
  using R = TQXRowGenerationRule;
  static const auto table =
      TPropertyTable::Build<R>(&TQXRowGenerationCustomRule::ClassProperties(), [](TPropertyBuilder<R>& b) {
        b.String(u"KeyFieldNames", &R::GetKeyFieldNames, &R::SetKeyFieldNames);
        b.Boolean(u"CaseSensitive", &R::GetCaseSensitive, &R::SetCaseSensitive, false);
        b.Boolean(u"AllowSummaryCols", &R::GetAllowSummaryCols, &R::SetAllowSummaryCols, true);
        b.Boolean(u"AllowSummaryRows", &R::GetAllowSummaryRows, &R::SetAllowSummaryRows, true);
        b.Integer(u"CopyFirstCol", &R::GetCopyFirstCol, &R::SetCopyFirstCol, 0);
        b.Integer(u"CopyColCount", &R::GetCopyColCount, &R::SetCopyColCount, 0);
        b.Integer(u"CopySpacingColCount", &R::GetCopySpacingColCount, &R::SetCopySpacingColCount, 0);
        b.Integer(u"CopyMaxCount", &R::GetCopyMaxCount, &R::SetCopyMaxCount, 0);
        // Written only when present: reading the property for the writer creates no script.
        static const char16_t* const Names[QXRuleScriptCount] = {u"Script_OnStart", u"Script_BeforeRecord",
                                                                 u"Script_AfterRecord", u"Script_OnEnd"};
        for (int i : {QXRuleScriptOnStart, QXRuleScriptOnEnd, QXRuleScriptBeforeRecord, QXRuleScriptAfterRecord})
          b.Strings(Names[i], [i](R& r) { return r.GetScript(i); })
              .StoredWhen([i](const R& r) { return r.GetScriptNoCreate(i) && r.GetScriptNoCreate(i)->Count() > 0; });
        b.Boolean(u"Essential", &R::GetEssential, &R::SetEssential, false);
      });
  return *table;
}

TQXRowGenerationNestedRule::TQXRowGenerationNestedRule(TCollection* ACollection)
    : TQXRowGenerationCustomRule(ACollection) {}

TQXRowGenerationNestedRule::~TQXRowGenerationNestedRule() {
  if (auto* Sub = SubRulesNoCreate()) Sub->Clear();
}

TQXRowGenerationCustomRule* TQXRowGenerationNestedRule::GetParentRule() const {
  auto* C = ObjectAs<TQXRowGenerationNestedRules>(Collection());
  return C ? C->GetRule() : nullptr;
}

TQXReportTableItemInfo* TQXRowGenerationNestedRule::GetTable() const {
  auto* C = ObjectAs<TQXRowGenerationNestedRules>(Collection());
  return C ? C->GetTable() : nullptr;
}

void TQXRowGenerationNestedRule::GetPositionInTable(int& FirstRow, int& SkipLeft, int& SkipRight) const {
  FirstRow = SkipLeft = SkipRight = 0;
  if (TQXRowGenerationCustomRule* P = GetParentRule()) P->GetPositionInTable(FirstRow, SkipLeft, SkipRight);
  FirstRow += GetFirstRow();
  SkipLeft += FSkipLeftColCount;
  SkipRight += FSkipRightColCount;
}

bool TQXRowGenerationNestedRule::IsValidPosition() {
  TQXRowGenerationCustomRule* P = GetParentRule();
  TQXReportTableItemInfo* T = GetTable();
  if (!P || !T) return false;
  if (GetFirstRow() < 0 || GetRowCount() < 1 || FSkipLeftColCount < 0 || FSkipRightColCount < 0) return false;
  if (std::int64_t{GetFirstRow()} + GetRowCount() > P->GetRowCount()) return false;
  int Row, Left, Right;
  GetPositionInTable(Row, Left, Right);
  const int Last = T->GetColCount() - Right - 1;
  if (Last < Left || Left < 0) return false;
  if (Row < 0 || std::int64_t{Row} + GetRowCount() - 1 >= T->GetRowCount()) return false;
  const int R1 = Row + GetRowCount() - 1;
  return CanSplitAboveRowIn(*T, Row, Left, Last) && CanSplitBelowRowIn(*T, R1, Left, Last) &&
         CanSplitLeftOfColIn(*T, Left, Row, R1) && CanSplitRightOfColIn(*T, Last, Row, R1);
}

bool TQXRowGenerationNestedRule::IsValid() { return !GetDataQuery().empty() && IsValidPosition(); }

bool TQXRowGenerationNestedRule::SameAs(const TQXRowGenerationCustomRule& Other) const {
  if (!TQXRowGenerationCustomRule::SameAs(Other)) return false;
  const auto& O = static_cast<const TQXRowGenerationNestedRule&>(Other);  // the same class
  return FSkipLeftColCount == O.FSkipLeftColCount && FSkipRightColCount == O.FSkipRightColCount &&
         FMergeWithPrevious == O.FMergeWithPrevious;
}

void TQXRowGenerationNestedRule::Assign(const TPersistent* Source) {
  if (auto* S = AssignSourceAs(Source, *this); S && S != this) {
    FSkipLeftColCount = S->FSkipLeftColCount;
    FSkipRightColCount = S->FSkipRightColCount;
    FMergeWithPrevious = S->FMergeWithPrevious;
  }
  TQXRowGenerationCustomRule::Assign(Source);
}

const TPropertyTable& TQXRowGenerationNestedRule::ClassProperties() {
  using R = TQXRowGenerationNestedRule;
  static const auto table =
      TPropertyTable::Build<R>(&TQXRowGenerationCustomRule::ClassProperties(), [](TPropertyBuilder<R>& b) {
        b.Integer(u"SkipLeftColCount", &R::GetSkipLeftColCount, &R::SetSkipLeftColCount, 0);
        b.Integer(u"SkipRightColCount", &R::GetSkipRightColCount, &R::SetSkipRightColCount, 0);
        b.Boolean(u"MergeWithPrevious", &R::GetMergeWithPrevious, &R::SetMergeWithPrevious, false);
      });
  return *table;
}

TQXRowGenerationRules::TQXRowGenerationRules(TQXReportTableItemInfo* ATable)
    : TOwnedCollection(ATable, TCollectionItemClass::Of<TQXRowGenerationRule>()), FTable(ATable) {}

void TQXRowGenerationRules::SetTable(TQXReportTableItemInfo* ATable) noexcept {
  FTable = ATable;
  SetOwner(ATable);
}

int TQXRowGenerationRules::GetFirstRow() const {
  if (Count() == 0) return FTable ? FTable->GetRowCount() : 0;
  int Res = GetItem(0)->GetFirstRow();
  for (int i = 1; i < Count(); ++i) Res = std::min(Res, GetItem(i)->GetFirstRow());
  return Res;
}

TQXRowGenerationNestedRules::TQXRowGenerationNestedRules(TQXRowGenerationCustomRule* ARule)
    : TOwnedCollection(ARule, TCollectionItemClass::Of<TQXRowGenerationNestedRule>()), FRule(ARule) {}

// --- cross-tab definition -------------------------------------------------------------------

TQXCrossTabLevel::TQXCrossTabLevel(TCollection* ACollection) : TCollectionItem(ACollection) {}

void TQXCrossTabLevel::Assign(const TPersistent* Source) {
  auto* S = AssignSourceAs(Source, *this);
  if (!S) return TCollectionItem::Assign(Source);
  MinValue = S->MinValue;
  MaxValue = S->MaxValue;
  Step = S->Step;
  DataQuery = S->DataQuery;
  FieldName = S->FieldName;
  CaptionFieldName = S->CaptionFieldName;
  DataQueryFieldName = S->DataQueryFieldName;
  CaseSensitive = S->CaseSensitive;
  SortType = S->SortType;
  ClearEmptySummaryCols = S->ClearEmptySummaryCols;
  MaxColCount = S->MaxColCount;
}

bool TQXCrossTabLevel::SameAs(const TQXCrossTabLevel& Other) const {
  return MinValue.Identical(Other.MinValue) && MaxValue.Identical(Other.MaxValue) &&
         Step.Identical(Other.Step) && DataQuery == Other.DataQuery && FieldName == Other.FieldName &&
         CaptionFieldName == Other.CaptionFieldName && DataQueryFieldName == Other.DataQueryFieldName &&
         CaseSensitive == Other.CaseSensitive && SortType == Other.SortType &&
         ClearEmptySummaryCols == Other.ClearEmptySummaryCols && MaxColCount == Other.MaxColCount;
}

const TPropertyTable& TQXCrossTabLevel::ClassProperties() {
  using L = TQXCrossTabLevel;
  static const auto table = TPropertyTable::Build<L>(&TPersistent::ClassProperties(), [](TPropertyBuilder<L>& b) {
    b.Variant(u"MinValue", &L::MinValue, [](L& l, const Variant& v) { l.MinValue = v; });
    b.String(u"DataQuery", &L::DataQuery, [](L& l, const String& v) { l.DataQuery = v; });
    b.String(u"FieldName", &L::FieldName, [](L& l, const String& v) { l.FieldName = v; });
    b.String(u"CaptionFieldName", &L::CaptionFieldName, [](L& l, const String& v) { l.CaptionFieldName = v; });
    b.String(u"DataQueryFieldName", &L::DataQueryFieldName, [](L& l, const String& v) { l.DataQueryFieldName = v; });
    b.Variant(u"MaxValue", &L::MaxValue, [](L& l, const Variant& v) { l.MaxValue = v; });
    b.Variant(u"Step", &L::Step, [](L& l, const Variant& v) { l.Step = v; });
    b.Boolean(u"CaseSensitive", &L::CaseSensitive, [](L& l, bool v) { l.CaseSensitive = v; }, false);
    b.Enum(u"SortType", &L::SortType, [](L& l, TQXReportSortType v) { l.SortType = v; }, qxrstAscending,
           {u"qxrstNoSort", u"qxrstAscending", u"qxrstDescending", u"qxrstCaptionsAscending",
            u"qxrstCaptionsDescending"});
    b.Boolean(u"ClearEmptySummaryCols", &L::ClearEmptySummaryCols, [](L& l, bool v) { l.ClearEmptySummaryCols = v; })
        .NoDefault();
    b.Integer(u"MaxColCount", &L::MaxColCount, [](L& l, int v) { l.MaxColCount = v; }, 100);
  });
  return *table;
}

TQXCrossTabLevels::TQXCrossTabLevels(TPersistent* AOwner) : TOwnedCollection(AOwner, TCollectionItemClass::Of<TQXCrossTabLevel>()) {}

TQXCrossTab::TQXCrossTab(TQXReportTableItemInfo* ATable)
    : FTable(ATable), FLevels(std::make_unique<TQXCrossTabLevels>(this)) {}

TQXCrossTab::~TQXCrossTab() = default;

void TQXCrossTab::SetLevels(const TQXCrossTabLevels* Value) {
  if (Value && Value != FLevels.get()) FLevels->Assign(Value);
}

bool TQXCrossTab::AreAllFieldsDefined() const {
  for (int i = 0; i < FLevels->Count(); ++i)
    if (FLevels->GetItem(i)->FieldName.empty()) return false;
  return true;
}

bool TQXCrossTab::AreAllDataQueriesDefined() const {
  for (int i = 0; i < FLevels->Count(); ++i)
    if (FLevels->GetItem(i)->DataQuery.empty()) return false;
  return true;
}

namespace {
bool IsRangeValid(const TQXCrossTabLevel& L) {
  using P = TQXReportQueryProcessor;
  if (L.MinValue.VarType() != L.MaxValue.VarType()) return false;
  const TQXReportFieldType T = P::GetVariantType(L.MinValue);
  const bool IsDate = T == qxrftDateTime || T == qxrftTime;
  if (T != qxrftInteger && T != qxrftFloat && T != qxrftBoolean && !IsDate) return false;
  if (T == qxrftBoolean) return true;
  try {
    if (P::AreEqualVariants(T, L.MinValue, L.MaxValue, false)) return true;
    if (IsDate) {
      if (L.Step.VarType() != varDouble) return false;
    } else if (L.Step.VarType() != L.MinValue.VarType()) {
      return false;
    }
    const double Step = L.Step.ToDouble();
    if (IsDate ? std::fabs(Step) < 1.0 / 86400000.0 : P::AreEqualVariants(T, L.Step, Variant(0), false)) return false;
    const bool Up = P::CompareVariants(T, L.MinValue, L.MaxValue, false) < 0;
    return Up == (Step > 0);
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

bool TQXCrossTab::AreAllRangesValid() const {
  if (ColumnGenerationType != qxcgtRange) return true;
  for (int i = 0; i < FLevels->Count(); ++i)
    if (!IsRangeValid(*FLevels->GetItem(i))) return false;
  return true;
}

bool TQXCrossTab::IsValid() const {
  if (FLevels->Count() == 0) return true;
  if (!AreAllFieldsDefined()) return false;
  if ((ColumnGenerationType == qxcgtDataQuerySeparate || ColumnGenerationType == qxcgtDataQueryCascade) &&
      !AreAllDataQueriesDefined())
    return false;
  if (ColumnGenerationType == qxcgtRange) return AreAllRangesValid();
  return true;
}

bool TQXCrossTab::IsValidPosition() const {
  const int L = FLevels->Count();
  if (L == 0) return true;
  if (!FTable) return false;
  const TQXTableItemInfo& T = *FTable;
  const int R0 = FirstRow, C0 = Column;
  if (C0 < 0 || C0 >= T.GetColCount() || R0 < 0 || std::int64_t{R0} + L > T.GetRowCount()) return false;
  if (TQXRowGenerationRules* Rules = FTable->GetRowGenerationRules())
    for (int i = 0; i < Rules->Count(); ++i)
      if (Rules->GetItem(i)->GetFirstRow() < R0 + L) return false;
  const TQXTableCellData* Head = T.GetCells(R0, C0);
  if (!Head || Head->GetRowSpan() != 1) return false;
  const int E = C0 + Head->GetColSpan();
  int mr, mc;
  for (int r = 0; r < R0; ++r) {
    const TQXTableCellData* M = T.GetMainCell(r, C0, mr, mc);
    if (mc < C0 && mc + M->GetColSpan() < E) return false;
    M = T.GetMainCell(r, E - 1, mr, mc);
    if (mc > C0 && mc + M->GetColSpan() != E) return false;
  }
  for (int r = R0 + 1; r < R0 + L; ++r) {
    const TQXTableCellData* C = T.GetCells(r, C0);
    const TQXTableCellData* Above = T.GetCells(r - 1, C0);
    if (!C || C->GetRowSpan() != 1 || !Above || C->GetColSpan() > Above->GetColSpan()) return false;
    for (int c = C0 + 1; c < E; ++c)
      if (const TQXTableCellData* X = T.GetCells(r, c))
        if (c + X->GetColSpan() > E || r + X->GetRowSpan() > R0 + L) return false;
  }
  // From the first row below the header on: a merged cell that crosses the block's border
  // there would be cut by the column building.
  for (int r = R0 + L; r < T.GetRowCount(); ++r) {
    T.GetMainCell(r, C0, mr, mc);
    if (mc != C0) return false;
    const TQXTableCellData* M = T.GetMainCell(r, E - 1, mr, mc);
    if (mc + M->GetColSpan() != E) return false;
  }
  return true;
}

void TQXCrossTab::Assign(const TPersistent* Source) {
  auto* S = AssignSourceAs(Source, *this);
  if (!S) return TPersistent::Assign(Source);
  if (S == this) return;
  ColumnGenerationType = S->ColumnGenerationType;
  Column = S->Column;
  FirstRow = S->FirstRow;
  TextForEmptyCells = S->TextForEmptyCells;
  HighlightColor = S->HighlightColor;
  MaxColCount = S->MaxColCount;
  FLevels->Assign(S->FLevels.get());
}

bool TQXCrossTab::SameAs(const TQXCrossTab& Other) const {
  if (ColumnGenerationType != Other.ColumnGenerationType || Column != Other.Column || FirstRow != Other.FirstRow ||
      TextForEmptyCells != Other.TextForEmptyCells || HighlightColor != Other.HighlightColor ||
      MaxColCount != Other.MaxColCount || FLevels->Count() != Other.FLevels->Count())
    return false;
  for (int i = 0; i < FLevels->Count(); ++i)
    // A level of a derived class may hold more than SameAs knows of.
    if (typeid(*FLevels->GetItem(i)) != typeid(TQXCrossTabLevel) ||
        typeid(*Other.FLevels->GetItem(i)) != typeid(TQXCrossTabLevel) ||
        !FLevels->GetItem(i)->SameAs(*Other.FLevels->GetItem(i)))
      return false;
  return true;
}

void TQXCrossTab::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  DefineColor(Filer, HighlightColor, QXCrossTabDefaultHighlight);
}

const TPropertyTable& TQXCrossTab::ClassProperties() {
  using X = TQXCrossTab;
  static const auto table = TPropertyTable::Build<X>(&TPersistent::ClassProperties(), [](TPropertyBuilder<X>& b) {
    b.Enum(u"ColumnGenerationType", &X::ColumnGenerationType,
           [](X& x, TQXColGenerationType v) { x.ColumnGenerationType = v; }, qxcgtAutoSeparate,
           {u"qxcgtAutoSeparate", u"qxcgtAutoGroup", u"qxcgtDataQuerySeparate", u"qxcgtDataQueryCascade",
            u"qxcgtRange"});
    b.Integer(u"Column", &X::Column, [](X& x, int v) { x.Column = v; }, 0);
    b.Integer(u"FirstRow", &X::FirstRow, [](X& x, int v) { x.FirstRow = v; }, 0);
    b.String(u"TextForEmptyCells", &X::TextForEmptyCells, [](X& x, const String& v) { x.TextForEmptyCells = v; });
    b.Integer(u"MaxColCount", &X::MaxColCount, [](X& x, int v) { x.MaxColCount = v; }, 1000);
    b.Collection(u"Levels", [](X& x) { return x.GetLevels(); });
  });
  return *table;
}

// --- the table --------------------------------------------------------------------------------

// A table's rules and cross-tab definition (the definition made when first asked for). A
// report copies its template's tables by the thousand, and their blocks stay as they were:
// the copies share one, which knows no table. That is why a table needs its own block for
// anything but reading.
struct TQXReportTableItemInfo::TRuleBlock {
  explicit TRuleBlock(TQXReportTableItemInfo* Table) : Rules(Table) {}
  TQXRowGenerationRules Rules;
  std::unique_ptr<TQXCrossTab> CrossTab;
};

TQXReportTableItemInfo::TQXReportTableItemInfo() { Init(); }

TQXReportTableItemInfo::TQXReportTableItemInfo(int Rows, int Cols) {
  Init();
  InitCells(Rows, Cols);
}

TQXReportTableItemInfo::~TQXReportTableItemInfo() {
  ClearVariables();
  if (FLists) FLists->Variables.reset();
  FOwn.reset();
  if (FLists) {
    FLists->Visualizers.reset();
    FLists->ColorChangers.reset();
  }
}

void TQXReportTableItemInfo::OwnProperties() const {
  if (FOwn) return;
  auto* Self = const_cast<TQXReportTableItemInfo*>(this);
  auto Own = std::make_unique<TRuleBlock>(Self);
  if (FShared) {
    Own->Rules.Assign(&FShared->Rules);
    if (FShared->CrossTab) {
      Own->CrossTab = std::make_unique<TQXCrossTab>(Self);
      Own->CrossTab->Assign(FShared->CrossTab.get());
    }
  }
  FOwn = std::move(Own);
}

namespace {
bool SameRules(const TQXRowGenerationRules& A, const TQXRowGenerationRules& B) {
  if (A.Count() != B.Count()) return false;
  for (int i = 0; i < A.Count(); ++i)
    if (!A.GetItem(i)->SameAs(*B.GetItem(i))) return false;
  return true;
}

bool SameCrossTab(const TQXCrossTab* A, const TQXCrossTab* B) { return A && B ? A->SameAs(*B) : A == B; }

// The items are numbered 0, 1, ... as in a collection that was only assigned: as every
// copy of the shared block numbers them.
bool NumberedAsCopies(const TCollection* C) {
  for (int i = 0; C && i < C->Count(); ++i)
    if (C->Items(i)->ID() != i) return false;
  return true;
}

// The same for rules and, at every depth, their nested rules (the collections hold rules only).
bool RulesNumberedAsCopies(const TCollection* C) {
  if (!NumberedAsCopies(C)) return false;
  for (int i = 0; C && i < C->Count(); ++i)
    if (!RulesNumberedAsCopies(static_cast<const TQXRowGenerationCustomRule*>(C->Items(i))->SubRulesNoCreate()))
      return false;
  return true;
}
}  // namespace

std::shared_ptr<const TQXReportTableItemInfo::TRuleBlock> TQXReportTableItemInfo::PropertiesToShare() const {
  if (!FOwn) return FShared;
  if (FShared && SameRules(FOwn->Rules, FShared->Rules) && SameCrossTab(FOwn->CrossTab.get(), FShared->CrossTab.get()))
    return FShared;
  auto Block = std::make_shared<TRuleBlock>(nullptr);
  Block->Rules.Assign(&FOwn->Rules);
  if (FOwn->CrossTab) {
    Block->CrossTab = std::make_unique<TQXCrossTab>(nullptr);
    Block->CrossTab->Assign(FOwn->CrossTab.get());
  }
  FShared = std::move(Block);
  return FShared;
}

bool TQXReportTableItemInfo::OwnBlockUnchanged() const {
  const TQXCrossTab* CrossTab = FOwn->CrossTab.get();
  return FShared && !SelectedRule && SameRules(FOwn->Rules, FShared->Rules) &&
         SameCrossTab(CrossTab, FShared->CrossTab.get()) && RulesNumberedAsCopies(&FOwn->Rules) &&
         (!CrossTab || NumberedAsCopies(CrossTab->GetLevels()));
}

namespace {
// A collection as an assignment leaves a fresh one: IDs 0, 1, ... (checked by the callers),
// the next ID after them, no update pending.
bool CollectionAsAssigned(const TCollection& C) { return C.NextID() == C.Count() && C.UpdateCount() == 0; }

// Rule R, equal to S (SameAs), as assigning S to a fresh rule makes it: of a class whose state
// SameAs covers, with no scripts, and nested rules made only when S has some.
bool RuleAsAssigned(const TQXRowGenerationCustomRule& R, const TQXRowGenerationCustomRule& S) {
  const std::type_info& Class = typeid(R);
  if (Class == typeid(TQXRowGenerationRule)) {
    const auto& Top = static_cast<const TQXRowGenerationRule&>(R);
    for (int i = 0; i < QXRuleScriptCount; ++i)
      if (Top.GetScriptNoCreate(i)) return false;
  } else if (Class != typeid(TQXRowGenerationNestedRule)) {
    return false;
  }
  const TQXRowGenerationNestedRules* Sub = R.SubRulesNoCreate();
  if ((Sub != nullptr) != S.HasSubRules()) return false;
  if (!Sub) return true;
  if (!CollectionAsAssigned(*Sub)) return false;
  for (int i = 0; i < Sub->Count(); ++i)
    if (!RuleAsAssigned(*Sub->GetItem(i), *S.SubRulesNoCreate()->GetItem(i))) return false;
  return true;
}
}  // namespace

bool TQXReportTableItemInfo::OwnBlockIsFreshCopy() const {
  // Called after OwnBlockUnchanged: equal values, IDs as in a copy.
  if (!CollectionAsAssigned(FOwn->Rules)) return false;
  for (int i = 0; i < FOwn->Rules.Count(); ++i)
    if (!RuleAsAssigned(*FOwn->Rules.GetItem(i), *FShared->Rules.GetItem(i))) return false;
  if (!FOwn->CrossTab) return true;
  return typeid(*FOwn->CrossTab) == typeid(TQXCrossTab) && CollectionAsAssigned(*FOwn->CrossTab->GetLevels());
}

void TQXReportTableItemInfo::AttachBlock(TRuleBlock& Block, TQXReportTableItemInfo* Table) noexcept {
  Block.Rules.SetTable(Table);
  if (Block.CrossTab) Block.CrossTab->FTable = Table;
}

bool TQXReportTableItemInfo::ShareUnchangedProperties(TQXReportTableRuleSpares* Spares) {
  if (!FOwn) return true;
  if (!OwnBlockUnchanged()) return false;
  if (Spares && OwnBlockIsFreshCopy()) {
    AttachBlock(*FOwn, nullptr);
    Spares->Put(FShared, std::move(FOwn));
  }
  FOwn.reset();
  return true;
}

TQXRowGenerationRules* TQXReportTableItemInfo::GetRowGenerationRules(TQXReportTableRuleSpares* Spares) const {
  if (Spares && !FOwn && FShared)
    if (std::unique_ptr<TRuleBlock> Kept = Spares->Take(FShared.get())) {
      AttachBlock(*Kept, const_cast<TQXReportTableItemInfo*>(this));
      FOwn = std::move(Kept);
    }
  return GetRowGenerationRules();
}

struct TQXReportTableRuleSpares::TEntry {
  std::shared_ptr<const TBlock> From;
  std::unique_ptr<TBlock> Block;
};

TQXReportTableRuleSpares::TQXReportTableRuleSpares() = default;
TQXReportTableRuleSpares::~TQXReportTableRuleSpares() = default;

void TQXReportTableRuleSpares::Put(std::shared_ptr<const TBlock> From, std::unique_ptr<TBlock> Block) {
  constexpr std::size_t kKept = 8;  // a template has few report tables
  if (FEntries.size() >= kKept) FEntries.erase(FEntries.begin());
  FEntries.push_back(TEntry{std::move(From), std::move(Block)});
}

std::unique_ptr<TQXReportTableRuleSpares::TBlock> TQXReportTableRuleSpares::Take(const TBlock* From) {
  for (auto it = FEntries.end(); it != FEntries.begin();) {
    --it;
    if (it->From.get() != From) continue;
    std::unique_ptr<TBlock> Block = std::move(it->Block);
    FEntries.erase(it);
    return Block;
  }
  return nullptr;
}

const TQXRowGenerationRules& TQXReportTableItemInfo::RulesToRead() const {
  if (!FOwn && FShared) return FShared->Rules;
  OwnProperties();  // a copy being made: no block yet
  return FOwn->Rules;
}

const TQXCrossTab* TQXReportTableItemInfo::CrossTabToRead() const noexcept {
  if (FOwn) return FOwn->CrossTab.get();
  return FShared ? FShared->CrossTab.get() : nullptr;
}

TQXRowGenerationRules* TQXReportTableItemInfo::GetRowGenerationRules() const {
  OwnProperties();
  return &FOwn->Rules;
}

TQXCrossTab* TQXReportTableItemInfo::CrossTabulationNoCreate() const {
  if (!CrossTabToRead()) return nullptr;
  OwnProperties();
  return FOwn->CrossTab.get();
}

void TQXReportTableItemInfo::Init() {
  StyleNo = QXReportTableStyleNo;
  FOwn = std::make_unique<TRuleBlock>(this);
}

TQXReportColorChangers* TQXReportTableItemInfo::GetBackgroundColorChangers() const {
  auto& C = Lists().ColorChangers;
  if (!C) C = std::make_unique<TQXReportColorChangers>(const_cast<TQXReportTableItemInfo*>(this));
  return C.get();
}

TStringList* TQXReportTableItemInfo::GetVariables() const {
  auto& V = Lists().Variables;
  if (!V) V = std::make_unique<TStringList>(true);
  return V.get();
}

TQXReportValueVisualizers* TQXReportTableItemInfo::GetBackgroundVisualizers() const {
  auto& V = Lists().Visualizers;
  if (!V) V = std::make_unique<TQXReportValueVisualizers>(const_cast<TQXReportTableItemInfo*>(this));
  return V.get();
}

void TQXReportTableItemInfo::SetBackgroundVisualizersProperty(const TQXReportValueVisualizers* Value) {
  if (Value && Value != BackgroundVisualizersNoCreate()) GetBackgroundVisualizers()->Assign(Value);
}

void TQXReportTableItemInfo::SetBackgroundColorChangersProperty(const TQXReportColorChangers* Value) {
  if (Value && Value != BackgroundColorChangersNoCreate()) GetBackgroundColorChangers()->Assign(Value);
}

void TQXReportTableItemInfo::DefineProperties(TFiler& Filer) {
  // A reader asks for the pseudo-properties before it reads any property: the properties
  // read go into the table's own block, never into the shared one.
  if (dynamic_cast<TReader*>(&Filer)) OwnProperties();
  TQXTableItemInfo::DefineProperties(Filer);
  Filer.DefineProperty(
      u"BackgroundVisualizersProp",
      [this](TReader& R) {
        if (R.NextValue() != TValueType::vaCollection) R.Error(u"Invalid property value");
        R.ReadCollection(*GetBackgroundVisualizers());
      },
      [this](TWriter& W) { W.WriteCollection(*BackgroundVisualizersNoCreate()); },
      BackgroundVisualizersNoCreate() && BackgroundVisualizersNoCreate()->Count() > 0 &&
          !State.Contains(qxtsSkipStoring));
}

TQXReportTableCellData* TQXReportTableItemInfo::GetReportCells(int Row, int Col) const {
  return static_cast<TQXReportTableCellData*>(GetCells(Row, Col));
}

TQXTableCellClass TQXReportTableItemInfo::GetCellClass() const {
  return [](TQXTableItemInfo& T) -> std::unique_ptr<TQXTableCellData> {
    return std::make_unique<TQXReportTableCellData>(&T);
  };
}

void TQXReportTableItemInfo::SetRowGenerationRulesProperty(const TQXRowGenerationRules* Value) {
  OwnProperties();
  if (Value && Value != &FOwn->Rules) FOwn->Rules.Assign(Value);
}

void TQXReportTableItemInfo::ClearVariables() {
  if (TStringList* V = VariablesNoCreate()) V->Clear();
}

void TQXReportTableItemInfo::SetVariablesProperty(const TStrings* Value) {
  if (!Value || Value == VariablesNoCreate()) return;
  ClearVariables();
  for (int i = 0; i < Value->Count(); ++i) GetVariables()->Add(Value->Strings(i));
}

bool TQXReportTableItemInfo::HasCrossTabLevels() const noexcept {
  const TQXCrossTab* X = CrossTabToRead();
  return X && X->GetLevels()->Count() > 0;
}

TQXCrossTab* TQXReportTableItemInfo::GetCrossTabulation() {
  OwnProperties();
  if (!FOwn->CrossTab) FOwn->CrossTab = std::make_unique<TQXCrossTab>(this);
  return FOwn->CrossTab.get();
}

void TQXReportTableItemInfo::SetCrossTabulationProperty(const TQXCrossTab* Value) {
  OwnProperties();
  if (!Value) {
    FOwn->CrossTab.reset();
    return;
  }
  if (Value != FOwn->CrossTab.get()) GetCrossTabulation()->Assign(Value);
}

void MoveStringListWithObjects(TStrings& Source, TStrings& Dest) {
  Dest.Clear();
  for (int i = 0; i < Source.Count(); ++i) Dest.AddObject(Source.Strings(i), Source.Objects(i));
  auto* SL = dynamic_cast<TStringList*>(&Source);
  const bool Owns = SL && SL->OwnsObjects();
  // Cleared without freeing: the objects belong to Dest now.
  if (Owns) SL->SetOwnsObjects(false);
  for (int i = 0; i < Source.Count(); ++i) Source.PutObject(i, nullptr);
  if (Owns) SL->SetOwnsObjects(true);
}

bool TQXReportTableItemInfo::LiveInEditor() const { return State.Contains(qxtsInserted) && IsInEditor(); }

template <typename TRecord>
TRecord* TQXReportTableItemInfo::BeginTableUndo() {
  if (!LiveInEditor()) return nullptr;
  const int ItemNo = GetMyItemNo();
  TCustomQXData* D = GetOwnerData();
  if (ItemNo < 0 || !D) return nullptr;
  D->BeginUndoSequence(qxutModifyTableProps, true);
  return AddTableUndoInfo<TRecord>(*D, ItemNo, false, false);
}

void TQXReportTableItemInfo::SetRowGenerationRules(const TQXRowGenerationRules* Value) {
  OwnProperties();
  if (auto* U = BeginTableUndo<TQXUndoModifyRowGenerationRules>()) U->Rules->Assign(&FOwn->Rules);
  SetRowGenerationRulesProperty(Value);
  Changed();
}

void TQXReportTableItemInfo::SetVariables(TStrings* Value) {
  if (auto* U = BeginTableUndo<TQXUndoModifyVariables>()) MoveStringListWithObjects(*GetVariables(), *U->Variables);
  ClearVariables();
  if (Value && Value != VariablesNoCreate()) MoveStringListWithObjects(*Value, *GetVariables());
  Changed();
}

void TQXReportTableItemInfo::SetCrossTabulation(const TQXCrossTab* Value) {
  if (auto* U = BeginTableUndo<TQXUndoModifyCrossTab>()) U->CrossTab->Assign(GetCrossTabulation());
  SetCrossTabulationProperty(Value);
  Changed();
}

void TQXReportTableItemInfo::SetBackgroundVisualizers(TQXReportValueVisualizers* Value) {
  if (auto* U = BeginTableUndo<TQXUndoModifyVisualizers>()) U->Visualizers->AssignWithId(*GetBackgroundVisualizers());
  if (Value && Value != BackgroundVisualizersNoCreate()) GetBackgroundVisualizers()->AssignWithId(*Value);
  Changed();
}

void TQXReportTableItemInfo::SetBackgroundColorChangers(TQXReportColorChangers* Value) {
  if (auto* U = BeginTableUndo<TQXUndoModifyColorChangers>()) U->ColorChangers->AssignWithId(*GetBackgroundColorChangers());
  if (Value && Value != BackgroundColorChangersNoCreate()) GetBackgroundColorChangers()->AssignWithId(*Value);
  Changed();
}

void TQXReportTableItemInfo::SetCellDataQuery(const String& Value, int Row, int Col) {
  SetCellStrProperty(GetMyItemNo(), u"DataQuery", Value, Row, Col);
}

void TQXReportTableItemInfo::SetCellName(const String& Value, int Row, int Col) {
  SetCellStrProperty(GetMyItemNo(), u"Name", Value, Row, Col);
}

void TQXReportTableItemInfo::SetCellHighlightColor(TAlphaColor Value, int Row, int Col) {
  SetCellIntProperty(GetMyItemNo(), u"HighlightColor", Value, Row, Col, false, false);
}

void TQXReportTableItemInfo::SetCellVisualizer_(int ItemNo, TQXValueVisualizerId Id, int Row, int Col) {
  SetCellIntProperty(ItemNo, u"VisualizerId", Id, Row, Col, false, false);
}

void TQXReportTableItemInfo::SetCellColorChanger_(int ItemNo, TQXValueVisualizerId Id, int Row, int Col) {
  SetCellIntProperty(ItemNo, u"ColorChangerId", Id, Row, Col, false, false);
}

void TQXReportTableItemInfo::AssignProperties(const TQXTableItemInfo& Source) {
  if (auto* S = AssignSourceAs(&Source, *this); S && S != this) {
    if (const TStringList* V = S->VariablesNoCreate()) SetVariablesProperty(V);
    else ClearVariables();
    if (FOwn) {
      // Copied in place: pointers to the table's own collection stay good.
      SetRowGenerationRulesProperty(&S->RulesToRead());
      SetCrossTabulationProperty(S->CrossTabToRead());
      FShared.reset();
    } else {
      FShared = S->PropertiesToShare();
    }
    // Cells keep their Ids, so the copy must hold what they point at.
    if (TQXReportValueVisualizers* V = S->BackgroundVisualizersNoCreate()) {
      GetBackgroundVisualizers()->AssignWithId(*V);
    } else if (BackgroundVisualizersNoCreate()) {
      TQXReportValueVisualizers None(nullptr);
      BackgroundVisualizersNoCreate()->AssignWithId(None);
    }
    if (TQXReportColorChangers* C = S->BackgroundColorChangersNoCreate()) {
      GetBackgroundColorChangers()->AssignWithId(*C);
    } else if (BackgroundColorChangersNoCreate()) {
      TQXReportColorChangers None(nullptr);
      BackgroundColorChangersNoCreate()->AssignWithId(None);
    }
    QueriesVisible = S->QueriesVisible;
    Processed = S->Processed;
  }
  TQXTableItemInfo::AssignProperties(Source);
}

void TQXReportTableItemInfo::DoAssignCellAttributes(int ItemNo, int Row, int Col, const TQXTableCellData& SourceCell,
                                                    bool IncludeSize, int DivColSpan, int DivRowSpan) {
  TQXTableItemInfo::DoAssignCellAttributes(ItemNo, Row, Col, SourceCell, IncludeSize, DivColSpan, DivRowSpan);
  auto* S = dynamic_cast<const TQXReportTableCellData*>(&SourceCell);
  if (!S || !GetCells(Row, Col)) return;
  SetCellStrProperty(ItemNo, u"DataQuery", S->GetDataQuery(), Row, Col);
  SetCellVisualizer_(ItemNo, S->GetVisualizerId(), Row, Col);
  SetCellColorChanger_(ItemNo, S->GetColorChangerId(), Row, Col);
  SetCellIntProperty(ItemNo, u"HighlightColor", S->GetHighlightColor(), Row, Col, false, false);
}

const TPropertyTable& TQXReportTableItemInfo::ClassProperties() {
  using T = TQXReportTableItemInfo;
  static const auto table = TPropertyTable::Build<T>(&TPersistent::ClassProperties(), [](TPropertyBuilder<T>& b) {
    auto Storing = [](const T& t) { return !t.State.Contains(qxtsSkipStoring); };
    // Whoever may change the objects gets the table's own block first; writing reads a
    // shared one in place.
    b.Collection(u"RowGenerationRules", [](T& t) { return t.GetRowGenerationRules(); })
        .StoredWhen(Storing)
        .WrittenFrom([](const T& t) { return &t.RulesToRead(); });
    // An absent list is an empty one: nothing to write, and asking would make it.
    b.Strings(u"Variables", [](T& t) { return t.GetVariables(); })
        .StoredWhen([Storing](const T& t) { return t.VariablesNoCreate() && Storing(t); });
    b.Collection(u"BackgroundColorChangers", [](T& t) { return t.GetBackgroundColorChangers(); })
        .StoredWhen([Storing](const T& t) { return t.BackgroundColorChangersNoCreate() && Storing(t); });
    // An absent definition writes as a default one does: nothing.
    b.Persistent(u"CrossTabulation", [](T& t) { return t.GetCrossTabulation(); })
        .StoredWhen([Storing](const T& t) { return t.CrossTabToRead() && Storing(t); })
        .WrittenFrom([](const T& t) { return t.CrossTabToRead(); });
    b.Boolean(u"QueriesVisible", &T::QueriesVisible, [](T& t, bool v) { t.QueriesVisible = v; }, false);
    b.Boolean(u"Processed", &T::Processed, [](T& t, bool v) { t.Processed = v; }, false);
  });
  return *table;
}

void TQXReportTableItemInfo::WriteQXFProperties(TQXFProperties& Props) const {
  TQXTableItemInfo::WriteQXFProperties(Props);
  String Own;  // made here only when the writer has not made it
  const String& Text = Props.PublishedText ? *Props.PublishedText : (Own = PropertiesToText(*this));
  if (!Text.empty()) QXFAddPublishedLines(Props, u"ReportTable", Text);
}

bool TQXReportTableItemInfo::ReadQXFProperty(const String& Name, const TQXFValue& Value) {
  if (Name != u"ReportTable") return TQXTableItemInfo::ReadQXFProperty(Name, Value);
  try {
    TextToProperties(JoinLines(QXFAsLines(Value)), *this);
  } catch (const EReadError& E) {
    throw EQuillonError(E.Message());
  }
  return true;
}

std::unique_ptr<TCustomQXItemInfo> TQXReportTableItemInfo::CloneItem() const {
  auto T = std::make_unique<TQXReportTableItemInfo>();
  T->FOwn.reset();  // AssignProperties then hands it the shared block
  T->Assign(this);  // AssignProperties carries the visualizers and colour changers with their Ids
  return T;
}

// --- undo records ------------------------------------------------------------------------------

namespace {
TQXReportTableItemInfo& UndoTable(TCustomQXData& Data, const TQXUndoModifyItemProps& Info) {
  TCustomQXData& D = Info.ResolveData(Data);
  auto* T = dynamic_cast<TQXReportTableItemInfo*>(D.GetItem(Info.ItemNo));
  if (!T) throw EQuillonError(u"The undo record does not lead to a report table");
  return *T;
}
}  // namespace

TQXUndoModifyRowGenerationRules::TQXUndoModifyRowGenerationRules()
    : Rules(std::make_unique<TQXRowGenerationRules>(nullptr)) {}
TQXUndoModifyRowGenerationRules::~TQXUndoModifyRowGenerationRules() = default;

void TQXUndoModifyRowGenerationRules::Undo(TCustomQXData& Data) {
  TQXReportTableItemInfo& T = UndoTable(Data, *this);
  if (TCustomQXData* D = T.GetOwnerData())
    if (auto* Redo = T.AddTableUndoInfo<TQXUndoModifyRowGenerationRules>(*D, ItemNo, false, false))
      Redo->Rules->Assign(T.GetRowGenerationRules());
  T.SetRowGenerationRulesProperty(Rules.get());
  T.Changed();
}

TQXUndoModifyVariables::TQXUndoModifyVariables() : Variables(std::make_unique<TStringList>(true)) {}
TQXUndoModifyVariables::~TQXUndoModifyVariables() {
  if (Variables) Variables->Clear();
}

void TQXUndoModifyVariables::Undo(TCustomQXData& Data) {
  TQXReportTableItemInfo& T = UndoTable(Data, *this);
  if (TCustomQXData* D = T.GetOwnerData())
    if (auto* Redo = T.AddTableUndoInfo<TQXUndoModifyVariables>(*D, ItemNo, false, false))
      MoveStringListWithObjects(*T.GetVariables(), *Redo->Variables);
  T.ClearVariables();
  MoveStringListWithObjects(*Variables, *T.GetVariables());
  Variables->Clear();
  T.Changed();
}

TQXUndoModifyCrossTab::TQXUndoModifyCrossTab() : CrossTab(std::make_unique<TQXCrossTab>(nullptr)) {}
TQXUndoModifyCrossTab::~TQXUndoModifyCrossTab() = default;

void TQXUndoModifyCrossTab::Undo(TCustomQXData& Data) {
  TQXReportTableItemInfo& T = UndoTable(Data, *this);
  if (TCustomQXData* D = T.GetOwnerData())
    if (auto* Redo = T.AddTableUndoInfo<TQXUndoModifyCrossTab>(*D, ItemNo, false, false))
      Redo->CrossTab->Assign(T.GetCrossTabulation());
  T.SetCrossTabulationProperty(CrossTab.get());
  T.Changed();
}

TQXUndoModifyVisualizers::TQXUndoModifyVisualizers()
    : Visualizers(std::make_unique<TQXReportValueVisualizers>(nullptr)) {}
TQXUndoModifyVisualizers::~TQXUndoModifyVisualizers() = default;

void TQXUndoModifyVisualizers::Undo(TCustomQXData& Data) {
  TQXReportTableItemInfo& T = UndoTable(Data, *this);
  if (TCustomQXData* D = T.GetOwnerData())
    if (auto* Redo = T.AddTableUndoInfo<TQXUndoModifyVisualizers>(*D, ItemNo, false, false))
      Redo->Visualizers->AssignWithId(*T.GetBackgroundVisualizers());
  T.GetBackgroundVisualizers()->AssignWithId(*Visualizers);
  T.Changed();
}

TQXUndoModifyColorChangers::TQXUndoModifyColorChangers()
    : ColorChangers(std::make_unique<TQXReportColorChangers>(nullptr)) {}
TQXUndoModifyColorChangers::~TQXUndoModifyColorChangers() = default;

void TQXUndoModifyColorChangers::Undo(TCustomQXData& Data) {
  TQXReportTableItemInfo& T = UndoTable(Data, *this);
  if (TCustomQXData* D = T.GetOwnerData())
    if (auto* Redo = T.AddTableUndoInfo<TQXUndoModifyColorChangers>(*D, ItemNo, false, false))
      Redo->ColorChangers->AssignWithId(*T.GetBackgroundColorChangers());
  T.GetBackgroundColorChangers()->AssignWithId(*ColorChangers);
  T.Changed();
}

// --- links and start-up -----------------------------------------------------------------------

TStringList* QXReportTableVariables(TQXReportTableItemInfo* Table) { return Table ? Table->VariablesNoCreate() : nullptr; }

void QXInit_fmxQXReportTable() {
  if (UnitCounter()++ != 0) return;
  RegisterClasses<TQXRowGenerationRule, TQXRowGenerationNestedRule, TQXCrossTabLevel, TQXReportColorChangerItem>();
  RegisterQuillonItemClass<TQXReportTableItemInfo>(QXReportTableStyleNo);
}

void QXFinal_fmxQXReportTable() {
  if (--UnitCounter() != 0) return;
  UnRegisterQuillonItemClass(QXReportTableStyleNo);
  UnRegisterClasses<TQXRowGenerationRule, TQXRowGenerationNestedRule, TQXCrossTabLevel, TQXReportColorChangerItem>();
}

}  // namespace qx
