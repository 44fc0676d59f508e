// Document items and the registry of custom item classes.
#include "Quillon/QXItems.h"

#include <map>
#include <mutex>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXWriterContext.h"

namespace qx {

// A generated document holds a great many items, most of them plain text: the common part
// stays at the virtual table, the style numbers and marks and two pointers.
static_assert(sizeof(TCustomQXItemInfo) <= 3 * sizeof(void*) + 4 * sizeof(int));
static_assert(sizeof(TQXTextItemInfo) <= sizeof(TCustomQXItemInfo) + sizeof(String));

void TCustomQXItemInfo::SetBR(bool Value) {
  if (Start == qxisParagraph) return;
  Start = Value ? qxisLine : qxisContinue;
}

TCustomQXItemInfo::TExtras& TCustomQXItemInfo::Extras() {
  if (!FExtras) FExtras = std::make_unique<TExtras>();
  return *FExtras;
}

void TCustomQXItemInfo::SetTag(String Value) {
  if (FExtras || !Value.empty()) Extras().Tag = std::move(Value);
}

void TCustomQXItemInfo::SetHint(String Value) {
  if (FExtras || !Value.empty()) Extras().Hint = std::move(Value);
}

TQXCheckpointData& TCustomQXItemInfo::AddCheckpoint() {
  TExtras& E = Extras();
  if (!E.Checkpoint) E.Checkpoint.emplace();
  return *E.Checkpoint;
}

const String& TCustomQXItemInfo::GetText() const { return EmptyText(); }

void TCustomQXItemInfo::SetText(String) {
  throw EQuillonError(u"Item of style " + AsciiToString(std::to_string(StyleNo)) + u" holds no text");
}

void TCustomQXItemInfo::CopyExtras(const TCustomQXItemInfo& Source) {
  if (Source.FExtras)
    FExtras = std::make_unique<TExtras>(*Source.FExtras);
  else
    FExtras.reset();
}

std::unique_ptr<TCustomQXItemInfo> TCustomQXItemInfo::Clone() const {
  auto Copy = CloneItem();
  Copy->StyleNo = StyleNo;
  Copy->ParaNo = ParaNo;
  Copy->Start = Start;
  Copy->PageBreakBefore = PageBreakBefore;
  if (FExtras || Copy->FExtras) Copy->CopyExtras(*this);
  return Copy;
}

void TCustomQXItemInfo::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TCustomQXItemInfo*>(Source);
  if (!S) return TPersistent::Assign(Source);
  if (S == this) return;
  ParaNo = S->ParaNo;
  CopyExtras(*S);
  if (IsText() && S->IsText()) SetText(S->GetText());
}

bool TCustomQXItemInfo::GetBoolValue(int) const { return false; }
TCustomQXData* TCustomQXItemInfo::GetSubDocument(int) const { return nullptr; }
void TCustomQXItemInfo::Inserting(TCustomQXData*, const String&, bool) {}
void TCustomQXItemInfo::Inserted(TCustomQXData*, int) {}
void TCustomQXItemInfo::ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits, TQXStyleUnits, bool) {}
void TCustomQXItemInfo::WriteQXFProperties(TQXFProperties&) const {}
bool TCustomQXItemInfo::ReadQXFProperty(const String&, const TQXFValue&) { return false; }

void TCustomQXItemInfo::FillRTFTables(TQXRTFTables*, TQXRTFListOverrideCounts*, const TCustomQXData&) const {}
bool TCustomQXItemInfo::SaveRTF(TStream&, const TCustomQXData&, int, int, TQXRTFSavingData&, TQXRTFDocType,
                                bool) const {
  return false;
}
bool TCustomQXItemInfo::SaveOOXML(TStream&, const TCustomQXData&, int, TQXDocXSavingData&, bool) const {
  return false;
}
std::string TCustomQXItemInfo::GetAdditionalOOXMLRunProperties(const TCustomQXData&, int,
                                                               TQXDocXSavingData&) const {
  return {};
}
bool TCustomQXItemInfo::SaveToHTML(TQXHTMLWriter&, const TCustomQXData&, int) const { return false; }
TQXObjectExportProperties TCustomQXItemInfo::GetObjectPropertiesForSaving(const TCustomQXData&, TQXSaveFormat,
                                                                          int DrawingId) const {
  return {AsciiToString(std::to_string(DrawingId)), GetHint()};
}

std::unique_ptr<TCustomQXItemInfo> TQXTextItemInfo::CloneItem() const {
  return std::make_unique<TQXTextItemInfo>(StyleNo, FText);
}

std::unique_ptr<TCustomQXItemInfo> TQXTabItemInfo::CloneItem() const {
  return std::make_unique<TQXTabItemInfo>(TextStyleNo);
}

std::unique_ptr<TCustomQXItemInfo> TQXMarkerItemInfo::CloneItem() const {
  auto M = std::make_unique<TQXMarkerItemInfo>(ListNo, Level, StartFrom, Reset);
  M->Counter = Counter;
  M->MarkerText = MarkerText;
  return M;
}

void TQXBreakItemInfo::ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits, bool) {
  LineWidth = TQXStyle::GetAsDifferentUnitsEx(LineWidth, OldUnits, NewUnits);
}

std::unique_ptr<TCustomQXItemInfo> TQXBreakItemInfo::CloneItem() const {
  auto B = std::make_unique<TQXBreakItemInfo>();
  B->Color = Color;
  B->LineWidth = LineWidth;
  return B;
}

TQXGraphicItemInfo::TQXGraphicItemInfo(std::unique_ptr<TQXGraphicFM> AGraphic)
    : TCustomQXItemInfo(qxsPicture), FGraphic(std::move(AGraphic)) {}

TQXGraphicItemInfo::~TQXGraphicItemInfo() = default;

void TQXGraphicItemInfo::SetGraphic(std::unique_ptr<TQXGraphicFM> AGraphic) { FGraphic = std::move(AGraphic); }

void TQXGraphicItemInfo::ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits, bool) {
  for (TQXStyleLength* L : {&ImageWidth, &ImageHeight, &Padding, &BorderWidth, &HSpacing, &VSpacing})
    *L = TQXStyle::GetAsDifferentUnitsEx(*L, OldUnits, NewUnits);
}

std::unique_ptr<TCustomQXItemInfo> TQXGraphicItemInfo::CloneItem() const {
  auto G = std::make_unique<TQXGraphicItemInfo>(FGraphic ? FGraphic->Clone() : nullptr);
  G->VAlign = VAlign;
  G->ImageWidth = ImageWidth;
  G->ImageHeight = ImageHeight;
  G->Padding = Padding;
  G->BorderWidth = BorderWidth;
  G->HSpacing = HSpacing;
  G->VSpacing = VSpacing;
  G->BackgroundColor = BackgroundColor;
  return G;
}

// --- registry -----------------------------------------------------------------------------

namespace {
struct TRegisteredClass {
  String ClassName;
  TQXItemFactory Factory;
};

struct TRegistry {
  std::mutex Lock;
  std::map<int, TRegisteredClass> Classes;
};

TRegistry& Registry() {
  static TRegistry R;
  return R;
}

bool IsBuiltIn(int StyleNo) {
  return StyleNo >= 0 || StyleNo == qxsBreak || StyleNo == qxsPicture || StyleNo == qxsListMarker ||
         StyleNo == qxsTab || StyleNo == qxsTable;
}
}  // namespace

void RegisterQuillonItemClass(int StyleNo, const String& ClassName, TQXItemFactory Factory) {
  if (IsBuiltIn(StyleNo))
    throw EQuillonError(u"Style number " + AsciiToString(std::to_string(StyleNo)) + u" is reserved");
  if (ClassName.empty() || !Factory) throw EQuillonError(u"Item class needs a name and a factory");
  std::lock_guard G(Registry().Lock);
  Registry().Classes[StyleNo] = {ClassName, std::move(Factory)};
}

void UnRegisterQuillonItemClass(int StyleNo) {
  std::lock_guard G(Registry().Lock);
  Registry().Classes.erase(StyleNo);
}

std::unique_ptr<TCustomQXItemInfo> CreateQuillonItem(int StyleNo) {
  TQXItemFactory F;
  {
    std::lock_guard G(Registry().Lock);
    auto It = Registry().Classes.find(StyleNo);
    if (It == Registry().Classes.end()) return nullptr;
    F = It->second.Factory;
  }
  auto Item = F();
  if (Item) Item->StyleNo = StyleNo;
  return Item;
}

std::unique_ptr<TCustomQXItemInfo> CreateQuillonItemByClassName(const String& ClassName) {
  int StyleNo = 0;
  {
    std::lock_guard G(Registry().Lock);
    bool Found = false;
    for (auto& [No, C] : Registry().Classes)
      if (C.ClassName == ClassName) { StyleNo = No; Found = true; break; }
    if (!Found) return nullptr;
  }
  return CreateQuillonItem(StyleNo);
}

bool IsQuillonItemClassRegistered(int StyleNo) {
  std::lock_guard G(Registry().Lock);
  return Registry().Classes.count(StyleNo) != 0;
}

std::unique_ptr<TCustomQXItemInfo> QuillonTextItemClass(int StyleNo, String Text) {
  return std::make_unique<TQXTextItemInfo>(StyleNo, std::move(Text));
}

void TQXTextItemInfo::InsertText(std::ptrdiff_t Offset, StringView Text) { Insert(Text, FText, Offset); }

}  // namespace qx
