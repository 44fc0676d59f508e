// The generation session: its stack of active data queries, name resolution against it,
// record numbers, and the hidden helper editor.
#include "Generator/fmxQXReportGenerationSession.h"

#include "Expressions/fmxQXReportFunctions.h"
#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXReportHelper.h"
#include "Rtl/StringList.h"

#include <typeinfo>

namespace qx {

namespace {
// Native-format option bits the hidden editor adds to the document's for loading.
constexpr TQXFOptions kHelperQXFOptions = 0x1800;

bool AllCarets(const String& Name) {
  if (Name.empty()) return false;
  for (Char c : Name)
    if (c != u'^') return false;
  return true;
}

// A list of the plain class is read in place; a derived one may answer its lines otherwise.
bool PlainList(const TStringList& List) { return typeid(List) == typeid(TStringList); }

int IndexOfVariable(const TStringList& List, const String& Name) {
  const bool plain = PlainList(List);
  for (int i = 0; i < List.Count(); ++i)
    if (plain ? AnsiSameText(List.NamePart(List.Line(i)), Name)
              : AnsiSameText(List.Names(i), Name))
      return i;
  return -1;
}
}  // namespace

TQXReportGenerationSessionItem::TQXReportGenerationSessionItem(
    std::unique_ptr<TQXReportQueryProcessor> AQueryProcessor, TQXReportTableItemInfo* ATable,
    TQXReportTableCellData* ACell, const String& AName)
    : QueryProcessor(std::move(AQueryProcessor)), Table(ATable), Cell(ACell), Name(AName) {}

TQXReportGenerationSessionItem::~TQXReportGenerationSessionItem() = default;

void TQXReportGenerationSessionItem::Release() {
  CrossTabRows.reset();
  CrossTabValues = nullptr;
  CrossTabValuesIfc.reset();
  RecNo = -1;
  IsFinished = false;
  IsRootQuery = false;
  Name.clear();
  Cell = nullptr;
  Table = nullptr;
  QueryProcessor.reset();
}

namespace {
constexpr std::size_t kMaxSpareLevels = 16;
}  // namespace

TQXReportGenerationSession::TQXReportGenerationSession(TCustomQXReportGenerator* AOwner, TCustomQXData* QXData)
    : FReportGenerator(AOwner), FReportHelper(std::make_unique<TQXReportHelper>()), FQXData(QXData) {
  if (FQXData) {
    const TQXRootProperties& root = FQXData->GetRootProperties();
    FReportHelper->GetRTFReadProperties() = FQXData->GetRTFReadProperties();
    FReportHelper->GetRootProperties().RTFOptions = root.RTFOptions;
    FReportHelper->GetRootProperties().QXFOptions = root.QXFOptions | kHelperQXFOptions;
  }
  FReportHelper->GetRTFReadProperties().TextStyleMode = 2;
  FReportHelper->GetRTFReadProperties().ParaStyleMode = 2;
  if (FQXData && FQXData->HasStyle()) {
    TQXStyle& own = FReportHelper->GetStyle();
    own.SetUnits(FQXData->GetStyle().GetUnits());
    own.UseStyleTemplates = FQXData->GetStyle().UseStyleTemplates;
  }
  ResetTempStyles();
}

TQXReportGenerationSession::~TQXReportGenerationSession() {
  FReportHelper.reset();
  // Innermost first, as the levels were opened.
  while (!FItems.empty()) FItems.pop_back();
}

void TQXReportGenerationSession::ResetTempStyles() {
  if (!FQXData || !FQXData->HasStyle()) return;
  const TQXStyle& source = FQXData->GetStyle();
  TQXStyle& temp = FReportHelper->GetStyle();
  if (&source == &temp) return;
  temp.TextStyles.Assign(source.TextStyles);
  temp.ParaStyles.Assign(source.ParaStyles);
  temp.ListStyles.Assign(source.ListStyles);
}

void TQXReportGenerationSession::Push(std::unique_ptr<TQXReportQueryProcessor> AQueryProcessor,
                                      TQXReportTableItemInfo* ATable, TQXReportTableCellData* ACell,
                                      const String& AName) {
  if (FSpare.empty()) {
    FItems.push_back(
        std::make_unique<TQXReportGenerationSessionItem>(std::move(AQueryProcessor), ATable, ACell, AName));
    return;
  }
  std::unique_ptr<TQXReportGenerationSessionItem> item = std::move(FSpare.back());
  FSpare.pop_back();
  item->QueryProcessor = std::move(AQueryProcessor);
  item->Table = ATable;
  item->Cell = ACell;
  item->Name = AName;
  FItems.push_back(std::move(item));
}

void TQXReportGenerationSession::Pop(bool MarkAsFinished) {
  if (FItems.empty()) return;
  TQXReportGenerationSessionItem& top = *FItems.back();
  if (MarkAsFinished) {
    if (!top.IsFinished) {
      top.IsFinished = true;
      ++FFinishedItemsCount;
    }
    return;
  }
  if (top.IsFinished) --FFinishedItemsCount;
  // Off the stack first, as a plain pop would: the processor goes while the level is gone.
  std::unique_ptr<TQXReportGenerationSessionItem> item = std::move(FItems.back());
  FItems.pop_back();
  // Only the plain class is kept: a derived level may hold more than Release frees.
  if (typeid(*item) != typeid(TQXReportGenerationSessionItem) || FSpare.size() >= kMaxSpareLevels) return;
  item->Release();
  FSpare.push_back(std::move(item));
}

std::unique_ptr<TQXReportGenerationSessionItem> TQXReportGenerationSession::PopTemporary() {
  if (FItems.empty()) return nullptr;
  std::unique_ptr<TQXReportGenerationSessionItem> top = std::move(FItems.back());
  FItems.pop_back();
  if (top->IsFinished) --FFinishedItemsCount;  // keeps the count true for what stays
  return top;
}

void TQXReportGenerationSession::PushItem(std::unique_ptr<TQXReportGenerationSessionItem> Item) {
  if (!Item) return;
  if (Item->IsFinished) ++FFinishedItemsCount;
  FItems.push_back(std::move(Item));
}

const TQXReportGenerationSessionItem* TQXReportGenerationSession::ActiveItem(int Depth) const {
  if (Depth < 0) return nullptr;
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if ((*it)->IsFinished) continue;
    if (Depth-- == 0) return it->get();
  }
  return nullptr;
}

TQXReportQueryProcessor* TQXReportGenerationSession::GetQueryProcessor(const String& Name) const {
  const TQXReportGenerationSessionItem* found = nullptr;
  if (AllCarets(Name)) {
    found = ActiveItem(static_cast<int>(std::min<std::size_t>(Name.size(), 0x7FFFFFFF)));
  } else if (Name.empty()) {
    found = ActiveItem(0);
  } else {
    for (auto it = FItems.rbegin(); it != FItems.rend() && !found; ++it)
      if (!(*it)->IsFinished && AnsiSameText((*it)->Name, Name)) found = it->get();
  }
  return found ? found->QueryProcessor.get() : nullptr;
}

bool TQXReportGenerationSession::IsFirstRecord(int Depth, bool& Res) const {
  Res = false;
  const auto* item = ActiveItem(Depth);
  if (!item) return false;
  Res = item->RecNo == 0;
  return true;
}

bool TQXReportGenerationSession::GetRecNo(int Depth, int& Res) const {
  Res = -1;
  const auto* item = ActiveItem(Depth);
  if (!item) return false;
  Res = item->RecNo;
  return true;
}

bool TQXReportGenerationSession::IsNestedInTable() const {
  for (std::size_t i = 0; i + 1 < FItems.size(); ++i)
    if (FItems[i]->Table || FItems[i]->Cell) return true;
  return false;
}

bool TQXReportGenerationSession::FindVariable(const String& Name, TStringList*& SL, int& Index) const {
  SL = nullptr;
  Index = -1;
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if ((*it)->IsFinished || !(*it)->Table) continue;
    if (TStringList* vars = QXReportTableVariables((*it)->Table)) {
      const int i = IndexOfVariable(*vars, Name);
      if (i >= 0) {
        SL = vars;
        Index = i;
        return true;
      }
    }
  }
  if (FReportGenerator && FReportGenerator->GetVariables()) {
    TStringList* vars = FReportGenerator->GetVariables();
    const int i = IndexOfVariable(*vars, Name);
    if (i >= 0) {
      SL = vars;
      Index = i;
      return true;
    }
  }
  return false;
}

bool TQXReportGenerationSession::GetVariableValue(const String& Name, String& Value, TObject*& Obj) const {
  Value.clear();
  Obj = nullptr;
  TStringList* list = nullptr;
  int index = -1;
  if (!FindVariable(Name, list, index)) return false;
  if (PlainList(*list)) Value.assign(list->ValuePart(list->Line(index)));
  else Value = list->ValueFromIndex(index);
  Obj = list->Objects(index);
  return true;
}

bool TQXReportGenerationSession::GetCrossTabField(const String& FieldName, Variant& Res) const {
  Res.Clear();
  if (!FCrossTab) return false;
  return QXReportGetCrossTabColumnField(FCrossTab, FieldName, Res);
}

bool TQXReportGenerationSession::GetCrossTabValues(const String& FieldName,
                                                   std::shared_ptr<IQXReportValueMatrix>& Ifc,
                                                   int& ValuesIndex) const {
  Ifc.reset();
  ValuesIndex = -1;
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if (!(*it)->CrossTabValuesIfc) continue;
    const auto& matrix = (*it)->CrossTabValuesIfc;
    if (!matrix->IsReady()) return false;
    Ifc = matrix;
    ValuesIndex = matrix->GetValueID(FieldName);
    return ValuesIndex >= 0;
  }
  return false;
}

TQXReportGenerationSessionItem* TQXReportGenerationSession::GetItems(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"Session item index out of bounds");
  return FItems[static_cast<std::size_t>(Index)].get();
}

void TQXReportGenerationSession::SetItems(int Index, std::unique_ptr<TQXReportGenerationSessionItem> Item) {
  if (Index < 0 || Index >= Count()) throw EListError(u"Session item index out of bounds");
  if (!Item) throw EListError(u"A session item cannot be nil");
  auto& slot = FItems[static_cast<std::size_t>(Index)];
  FFinishedItemsCount += (Item->IsFinished ? 1 : 0) - (slot->IsFinished ? 1 : 0);
  slot = std::move(Item);
}

TQXReportTableRuleSpares& TQXReportGenerationSession::TableRuleSpares() {
  if (!FTableRuleSpares) FTableRuleSpares = std::make_unique<TQXReportTableRuleSpares>();
  return *FTableRuleSpares;
}

bool TQXReportGenerationSession::CheckInvariants() const {
  int finished = 0;
  for (const auto& item : FItems) {
    if (!item) return false;
    finished += item->IsFinished ? 1 : 0;
  }
  return finished == FFinishedItemsCount;
}

}  // namespace qx
