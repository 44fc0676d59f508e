// The document walk: EnumItems is the callback of the item enumeration and dispatches each
// visited item: the cell work when a cell's first item is visited, the fields of the
// strings every item carries, report tables, and the fields of text items.
#include <typeinfo>
#include <utility>

#include "Generator/fmxQXReportGenerator.Private.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportTable.h"
#include "Quillon/QXTable.h"

namespace qx {

namespace {
// The cell that QXData belongs to, or null.
TQXTableCellData* SourceCell(TCustomQXData* QXData) {
  TObject* Source = QXData->GetSourceData();
  return Source == QXData ? QXData->AsCell() : dynamic_cast<TQXTableCellData*>(Source);
}
}  // namespace

bool TCustomQXReportGenerator::OwnStepsOnly() const {
  const std::type_info& type = typeid(*this);
  return type == typeid(TQXReportGenerator) || type == typeid(TCustomQXReportGenerator);
}

void TCustomQXReportGenerator::EnumItems(TCustomQXData* QXData, int& ItemNo, TQXReportGenerationSession* Session,
                                         bool& EnterSubDocs, bool& Continue, bool& ItemRemoved) {
  ItemRemoved = false;
  if (ItemNo == 0) {
    if (TQXTableCellData* cell = SourceCell(QXData)) {
      // With the library's own steps the virtual one is known: the cell found is used.
      Continue = FOwnSteps ? ProcessCellStrings(cell, Session, true) : CalculateCellVisualizerValues(QXData, Session);
      if (!Continue) return;
    }
  }
  Continue = ProcessItemStringProperties(QXData, ItemNo, Session);
  if (!Continue) return;
  if (IsReportTable(QXData, ItemNo)) {
    Continue = ProcessReportTable(QXData, ItemNo, Session, EnterSubDocs, ItemRemoved);
    return;
  }
  if (QXData->GetItemStyle(ItemNo) >= 0) {
    FCommandRemovedItem = false;
    Continue = InsertFieldsInTextItem(QXData, ItemNo, Session);
    // A conditional block removed the item: the one that followed it now has its index.
    ItemRemoved = std::exchange(FCommandRemovedItem, false) && ItemNo < QXData->ItemCount();
  }
}

bool TCustomQXReportGenerator::WalkItems(TCustomQXData* QXData, int FirstItem, TQXReportGenerationSession* Session) {
  return QXData->EnumItemsEx(
      [this](TCustomQXData* Data, int& ItemNo, void*& UserData, bool& EnterSubDocs, bool& Continue,
             bool& ItemRemoved) {
        EnumItems(Data, ItemNo, static_cast<TQXReportGenerationSession*>(UserData), EnterSubDocs, Continue,
                  ItemRemoved);
      },
      FirstItem, Session);
}

bool TCustomQXReportGenerator::CalculateCellVisualizerValues(TCustomQXData* QXData,
                                                            TQXReportGenerationSession* Session) {
  TQXTableCellData* cell = SourceCell(QXData);
  return !cell || ProcessCellStrings(cell, Session, FOwnSteps || OwnStepsOnly());
}

bool TCustomQXReportGenerator::ProcessCellStrings(TQXTableCellData* Cell, TQXReportGenerationSession* Session,
                                                  bool OwnSteps) {
  // Most hints hold no field: our own ProcessString would leave them as they are, so they
  // are not copied. A derived generator may replace ProcessString and gets every hint.
  if (!OwnSteps || QXFindChar(Cell->GetHint(), u'{') != String::npos) {
    String hint = Cell->GetHint();
    if (!ProcessString(hint, Session)) return false;
    Cell->SetHint(std::move(hint));
  }
  return CalculateReportCellValues(Cell, Session);
}

bool TCustomQXReportGenerator::CalculateReportCellValues(TQXTableCellData* Cell, TQXReportGenerationSession* Session) {
  auto* RC = ObjectAs<TQXReportTableCellData>(Cell);
  if (!RC) return true;
  const bool Refers = RC->GetVisualizerId() >= 0 || RC->GetColorChangerId() >= 0;
  TQXReportCustomValueVisualizer* Viz = Refers ? RC->GetVisualizer() : nullptr;
  TQXReportColorChangerItem* Changer = Refers ? RC->GetColorChanger() : nullptr;
  if (!Viz && !Changer) {
    // Most cells have neither: they keep no value (unassigned), so that a report stores and
    // allocates nothing for them.
    RC->SetValue(Variant());
    RC->SetColorValue(Variant());
    return true;
  }
  bool Continue = true, Ok = false;
  Variant V = Variant::Null();
  if (Viz) {
    Continue = CalculateValueString(Viz->ValueString, Session, V, Ok);
    if (!Continue || !Ok) V = Variant::Null();
    if (Continue && Ok) Viz->ProcessValue(V);
  }
  RC->SetValue(V);
  if (!Continue) return false;
  if (Changer) {
    // The same value text as the visualizer's is computed once.
    if (!Viz || Changer->ValueString != Viz->ValueString) {
      V = Variant::Null();
      Ok = false;
      Continue = CalculateValueString(Changer->ValueString, Session, V, Ok);
      if (!Continue || !Ok) V = Variant::Null();
    }
    if (Continue && Ok) Changer->ProcessValue(V);
  }
  RC->SetColorValue(V);
  return Continue;
}

bool TCustomQXReportGenerator::IsReportTable(TCustomQXData* QXData, int ItemNo) const {
  return QXData->GetItemStyle(ItemNo) == QXReportTableStyleNo;
}

}  // namespace qx
