// Document data: item storage, paragraph marks, the item walk, text editing, list markers and
// the insertion helpers.
#include "Quillon/QXData.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "Graphics/Picture.h"
#include "Quillon/QXTable.h"
#include "Quillon/Quillon.h"
#include "Rtl/SysUtils.h"

namespace qx {

// --- gap buffer -------------------------------------------------------------------------------

void TCustomQXData::TItems::FreeHeap(THeader* H) noexcept {
  // The unsized form: not every compiler declares the sized one by default.
  ::operator delete(H);
}

void TCustomQXData::TItems::MoveGap(THeader& H, std::size_t Pos) {
  TCustomQXItemInfo** const B = Slots(&H);
  if (Pos < H.GapStart) {
    std::size_t N = H.GapStart - Pos;
    std::move_backward(B + Pos, B + H.GapStart, B + H.GapEnd);
    std::fill_n(B + Pos, std::min<std::size_t>(N, H.GapEnd - H.GapStart), nullptr);
    H.GapStart -= static_cast<std::uint32_t>(N);
    H.GapEnd -= static_cast<std::uint32_t>(N);
  } else if (Pos > H.GapStart) {
    std::size_t N = Pos - H.GapStart;
    std::move(B + H.GapEnd, B + H.GapEnd + N, B + H.GapStart);
    std::fill_n(B + std::max<std::size_t>(H.GapEnd, Pos), H.GapEnd + N - std::max<std::size_t>(H.GapEnd, Pos),
                nullptr);
    H.GapStart += static_cast<std::uint32_t>(N);
    H.GapEnd += static_cast<std::uint32_t>(N);
  }
}

void TCustomQXData::TItems::InsertMoving(std::size_t Pos, TSlot&& Item) {
  THeader* H = Heap();
  if (!H || H->GapStart == H->GapEnd) {
    const std::size_t Size = size();
    // Three slots take no more heap than one.
    const std::size_t NewCap = std::max<std::size_t>(3, Size * 2);
    auto* NewH = static_cast<THeader*>(::operator new(SlotsOffset + NewCap * sizeof(TCustomQXItemInfo*)));
    NewH->Capacity = static_cast<std::uint32_t>(NewCap);
    // The gap is left as it comes: its slots are never read, and the untouched room of a
    // large block (the system maps it) takes no memory until items fill it.
    TCustomQXItemInfo** NewSlots = Slots(NewH);
    for (std::size_t i = 0; i < Pos; ++i) NewSlots[i] = at(i);
    const std::size_t Tail = Size - Pos;
    for (std::size_t i = 0; i < Tail; ++i) NewSlots[NewCap - Tail + i] = at(Pos + i);
    if (H) FreeHeap(H);
    NewH->GapStart = static_cast<std::uint32_t>(Pos);
    NewH->GapEnd = static_cast<std::uint32_t>(NewCap - Tail);
    FWord = reinterpret_cast<TCustomQXItemInfo*>(reinterpret_cast<std::uintptr_t>(NewH) | HeapBit);
    H = NewH;
  } else {
    MoveGap(*H, Pos);
  }
  Slots(H)[H->GapStart++] = Item.release();
}

TCustomQXData::TItems::TSlot TCustomQXData::TItems::Extract(std::size_t Pos) {
  THeader* H = Heap();
  if (!H) return TSlot(std::exchange(FWord, nullptr));
  MoveGap(*H, Pos);
  return TSlot(std::exchange(Slots(H)[H->GapEnd++], nullptr));
}

void TCustomQXData::TItems::Erase(std::size_t First, std::size_t Count) {
  if (Count == 0) return;
  THeader* H = Heap();
  if (!H) {
    delete std::exchange(FWord, nullptr);
    return;
  }
  MoveGap(*H, First);
  TCustomQXItemInfo** const B = Slots(H);
  for (std::size_t i = 0; i < Count; ++i) delete std::exchange(B[H->GapEnd + i], nullptr);
  H->GapEnd += static_cast<std::uint32_t>(Count);
}

// --- document data ------------------------------------------------------------------------------

// Cells are document data too, and a generated report holds a great many of them.
static_assert(sizeof(TCustomQXData) <= 4 * sizeof(void*));
static_assert(alignof(TCustomQXItemInfo) > 1, "the low bit of an item's address marks the heap block");

TCustomQXData::~TCustomQXData() {
  FItems.Clear();
  delete ExtrasBlock();
}

TQXStyle* TCustomQXData::FindStyle() const {
  for (const TCustomQXData* D = this; D; D = D->GetParentData()) {
    const TRootPart* R = D->FindRootPart();
    if (!R) continue;
    if (R->Style) return R->Style;
    if (R->ParentControl) return &R->ParentControl->GetStyle();
  }
  return nullptr;
}

bool TCustomQXData::HasStyle() const {
  for (const TCustomQXData* D = this; D; D = D->GetParentData()) {
    const TRootPart* R = D->FindRootPart();
    if (R && (R->Style || R->ParentControl)) return true;
  }
  return false;
}

TQXStyle& TCustomQXData::GetStyle() const {
  if (TQXStyle* S = FindStyle()) return *S;
  throw EQuillonError(u"Document data has no style");
}

TCustomQXData* TCustomQXData::GetAbsoluteRootData() const {
  const TCustomQXData* D = this;
  while (TCustomQXData* P = D->GetParentData()) D = P;
  return const_cast<TCustomQXData*>(D);
}

std::unique_ptr<TCustomQXData::TDataExtras> TCustomQXData::NewExtras() const { return std::make_unique<TDataExtras>(); }

TCustomQXData::TDataExtras& TCustomQXData::DataExtras() const {
  if (TDataExtras* E = ExtrasBlock()) return *E;
  std::unique_ptr<TDataExtras> E = NewExtras();
  static_assert(alignof(TDataExtras) > ExtrasBit, "the low bit of the block's address marks it");
  E->Kept = FExtrasWord;
  FExtrasWord = reinterpret_cast<std::uintptr_t>(E.release()) | ExtrasBit;
  return *ExtrasBlock();
}

TCustomQXData::TRootPart& TCustomQXData::RootPart() const {
  TDataExtras& E = DataExtras();
  if (!E.Root) E.Root = std::make_unique<TRootPart>();
  return *E.Root;
}

void TCustomQXData::SetParentControl(TCustomQuillon* Editor) {
  if (FindRootPart() || Editor) RootPart().ParentControl = Editor;
}

TCustomQuillon* TCustomQXData::GetParentControl() const {
  const TRootPart* R = GetAbsoluteRootData()->FindRootPart();
  return R ? R->ParentControl : nullptr;
}

TQXRootProperties& TCustomQXData::GetRootProperties() const { return GetAbsoluteRootData()->RootPart().Properties; }

void TCustomQXData::InsertionError(int Index, bool NoItem) const {
  if (NoItem) throw EQuillonError(u"No item to insert");
  throw EListError(u"Insertion index " + IntToStr(Index) + u" out of bounds (" + IntToStr(ItemCount()) + u" items)");
}

void TCustomQXData::ItemIndexError(int Index) const {
  throw EListError(u"Item index " + IntToStr(Index) + u" out of bounds (" + IntToStr(ItemCount()) + u" items)");
}

void TCustomQXData::SetItemText(int Index, String Text) { GetItem(Index)->SetText(std::move(Text)); }

int TCustomQXData::FindItem(const TCustomQXItemInfo* Item) const {
  if (!Item || Item->GetOwnerData() != this) return -1;
  for (int i = 0; i < ItemCount(); ++i)
    if (FItems.at(static_cast<std::size_t>(i)) == Item) return i;
  return -1;
}


TCustomQXItemInfo* TCustomQXData::InsertItem(int Index, std::unique_ptr<TCustomQXItemInfo> Item) {
  if (!Item || Index < 0 || Index > ItemCount()) InsertionError(Index, !Item);
  if (Index == 0) Item->SetStart(qxisParagraph);
  TCustomQXItemInfo* Raw = Item.get();
  Attach(*Raw);
  FItems.Insert(static_cast<std::size_t>(Index), std::move(Item));
  if (Raw->StyleNo == qxsListMarker) MarkersChanged();
  if (TQXTableItemInfo* T = Raw->AsTable()) T->State.Include(qxtsInserted);
  return Raw;
}

TCustomQXItemInfo* TCustomQXData::AddText(String Text, int StyleNo, int ParaNo, TQXItemStart Start) {
  auto Item = std::make_unique<TQXTextItemInfo>(StyleNo, std::move(Text));
  Item->ParaNo = ParaNo;
  Item->SetStart(Start);
  return AddItem(std::move(Item));
}

void TCustomQXData::AddNLW(const String& Text, int StyleNo, int ParaNo) {
  const int Para = ParaNo >= 0 || ItemCount() == 0 ? std::max(ParaNo, 0) : GetItemPara(ItemCount() - 1);
  if (Text.empty()) {
    AddText(String(), StyleNo, Para, ParaNo >= 0 || ItemCount() == 0 ? qxisParagraph : qxisContinue);
    return;
  }
  AddTextNLW(Text, StyleNo, ParaNo, Para);
}

void TCustomQXData::AddTextNLW(const String& Text, int StyleNo, int FirstParaNo, int OtherParaNo) {
  std::size_t Pos = 0;
  bool First = true;
  while (Pos <= Text.size()) {
    std::size_t End = Pos;
    while (End < Text.size() && Text[End] != u'\r' && Text[End] != u'\n') ++End;
    String Line = Text.substr(Pos, End - Pos);
    TQXItemStart Start = qxisParagraph;
    int Para = OtherParaNo;
    if (First) {
      if (FirstParaNo >= 0) {
        Para = FirstParaNo;
      } else if (ItemCount() > 0) {
        Start = qxisContinue;
        Para = GetItemPara(ItemCount() - 1);
      }
    }
    if (!Line.empty() || !First || End < Text.size()) AddText(std::move(Line), StyleNo, std::max(Para, 0), Start);
    First = false;
    if (End >= Text.size()) break;
    Pos = End + (Text[End] == u'\r' && End + 1 < Text.size() && Text[End + 1] == u'\n' ? 2 : 1);
  }
}

std::unique_ptr<TCustomQXItemInfo> TCustomQXData::ExtractItem(int Index) {
  GetItem(Index);
  auto Item = FItems.Extract(static_cast<std::size_t>(Index));
  Item->SetOwnerData(nullptr);
  if (TQXTableItemInfo* T = Item->AsTable()) T->State.Exclude(qxtsInserted);
  if (Index == 0 && ItemCount() > 0) FItems.at(0)->SetStart(qxisParagraph);
  if (Item->StyleNo == qxsListMarker) MarkersChanged();
  return Item;
}

void TCustomQXData::DeleteItems(int First, int Count) {
  if (First < 0) { Count += First; First = 0; }
  if (Count > ItemCount() - First) Count = ItemCount() - First;
  if (Count <= 0) return;
  TCustomQXItemInfo* FirstItem = FItems.at(static_cast<std::size_t>(First));
  TQXItemStart FirstStart = FirstItem->GetStart();
  bool FirstPageBreak = FirstItem->GetPageBreakBefore();
  int TextStyle = 0;
  bool HadMarker = false;
  for (int i = First; i < First + Count; ++i) {
    const TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
    if (It->IsText()) TextStyle = It->StyleNo;
    if (It->StyleNo == qxsListMarker) HadMarker = true;
  }
  FItems.Erase(static_cast<std::size_t>(First), static_cast<std::size_t>(Count));
  if (HadMarker) MarkersChanged();
  // The item after the range takes over the paragraph start of the first deleted one.
  if (First < ItemCount()) {
    TCustomQXItemInfo* Next = FItems.at(static_cast<std::size_t>(First));
    if (FirstStart > Next->GetStart()) {
      Next->SetStart(FirstStart);
      Next->SetPageBreakBefore(Next->GetPageBreakBefore() || FirstPageBreak);
    }
    if (First == 0) Next->SetStart(qxisParagraph);
  }
  // A list marker keeps an item of its own paragraph after it.
  if (First > 0) {
    TCustomQXItemInfo* Prev = FItems.at(static_cast<std::size_t>(First - 1));
    if (Prev->StyleNo == qxsListMarker && (First == ItemCount() || FItems.at(static_cast<std::size_t>(First))->StartsLine())) {
      auto Empty = std::make_unique<TQXTextItemInfo>(TextStyle);
      Empty->ParaNo = Prev->ParaNo;
      Empty->SetStart(qxisContinue);
      InsertItem(First, std::move(Empty));
    }
  }
}

void TCustomQXData::Clear() {
  FItems.Clear();
  MarkersChanged();
}

int TCustomQXData::GetParaStart(int ItemNo) const {
  GetItem(ItemNo);
  while (ItemNo > 0 && !FItems.at(static_cast<std::size_t>(ItemNo))->StartsParagraph()) --ItemNo;
  return ItemNo;
}

int TCustomQXData::GetParaEnd(int ItemNo) const {
  GetItem(ItemNo);
  while (ItemNo + 1 < ItemCount() && !FItems.at(static_cast<std::size_t>(ItemNo + 1))->StartsParagraph()) ++ItemNo;
  return ItemNo;
}

int TCustomQXData::GetOffsAfterItem(int ItemNo) const {
  const TCustomQXItemInfo* It = GetItem(ItemNo);
  if (!It->IsText()) return 1;
  int Len = static_cast<int>(It->GetText().size());
  if (Len == 0) {
    const TQXStyle* S = FindStyle();
    if (S && It->StyleNo < S->TextStyles.Count() && S->TextStyles[It->StyleNo].EmptyWidth > 0) return 2;
  }
  return Len + 1;
}

void TCustomQXData::InsertTextInItem(int ItemNo, int Offset, StringView Text) {
  TCustomQXItemInfo* It = GetItem(ItemNo);
  if (auto* T = It->AsText()) {  // in place: appending stays linear
    T->InsertText(Offset, Text);
    return;
  }
  String S(It->GetText());
  Insert(Text, S, Offset);
  It->SetText(std::move(S));
}

int TCustomQXData::SplitTextItem(int ItemNo, int Offset) {
  TCustomQXItemInfo* It = GetItem(ItemNo);
  if (!It->IsText()) throw EQuillonError(u"Only text items can be split");
  const StringView S = It->GetText();
  if (Offset <= 1 || Offset > static_cast<int>(S.size())) return -1;
  auto Rest = std::make_unique<TQXTextItemInfo>(It->StyleNo, String(S.substr(static_cast<std::size_t>(Offset - 1))));
  Rest->ParaNo = It->ParaNo;
  Rest->SetStart(qxisContinue);
  It->SetText(String(S.substr(0, static_cast<std::size_t>(Offset - 1))));
  InsertItem(ItemNo + 1, std::move(Rest));
  return ItemNo + 1;
}

namespace {
// True when the item at Index shares its paragraph with another item.
bool ParagraphHasOthers(const TCustomQXData& D, int Index) {
  return D.GetParaStart(Index) != D.GetParaEnd(Index);
}
}  // namespace

void TCustomQXData::DeleteText(int ItemNo, int Offset, int Count) {
  TCustomQXItemInfo* It = GetItem(ItemNo);
  if (!It->IsText()) throw EQuillonError(u"Text can be deleted only from text items");
  String S(It->GetText());
  Delete(S, Offset, Count);
  bool Empty = S.empty();
  It->SetText(std::move(S));
  if (Empty && ParagraphHasOthers(*this, ItemNo)) DeleteItems(ItemNo, 1);
}

void TCustomQXData::DeleteRange(int FirstItem, int FirstOffset, int LastItem, int LastOffset) {
  GetItem(FirstItem);
  GetItem(LastItem);
  if (LastItem < FirstItem || (LastItem == FirstItem && LastOffset <= FirstOffset)) return;
  if (FirstItem == LastItem) {
    TCustomQXItemInfo* It = GetItem(FirstItem);
    if (It->IsText())
      DeleteText(FirstItem, FirstOffset, LastOffset - FirstOffset);
    else if (FirstOffset <= 0 && LastOffset >= 1)
      DeleteItems(FirstItem, 1);
    return;
  }
  TCustomQXItemInfo* F = GetItem(FirstItem);
  TCustomQXItemInfo* L = GetItem(LastItem);
  bool KeepFirst, KeepLast;
  if (F->IsText()) {
    String S(F->GetText());
    if (FirstOffset < 1) FirstOffset = 1;
    S.resize(std::min<std::size_t>(S.size(), static_cast<std::size_t>(FirstOffset - 1)));
    KeepFirst = FirstOffset > 1;
    F->SetText(std::move(S));
  } else {
    KeepFirst = FirstOffset >= 1;
  }
  if (L->IsText()) {
    String S(L->GetText());
    if (LastOffset > 1) S.erase(0, std::min<std::size_t>(S.size(), static_cast<std::size_t>(LastOffset - 1)));
    L->SetText(std::move(S));
    KeepLast = true;
  } else {
    KeepLast = LastOffset < 1;
  }
  TQXItemStart FirstStart = F->GetStart();
  bool FirstBreak = F->GetPageBreakBefore();
  int ParaNo = F->ParaNo;
  // The kept last item joins the first paragraph (or takes the first item's place).
  if (KeepLast) {
    if (L->StyleNo == qxsListMarker && KeepFirst) {
      KeepLast = false;  // a marker cannot stand inside a paragraph
    } else {
      L->SetStart(KeepFirst ? qxisContinue : FirstStart);
      if (!KeepFirst) L->SetPageBreakBefore(FirstBreak);
      for (int i = LastItem; i < ItemCount(); ++i) {
        TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
        if (i > LastItem && It->StartsParagraph()) break;
        It->ParaNo = ParaNo;
      }
    }
  }
  int DelFirst = KeepFirst ? FirstItem + 1 : FirstItem;
  int DelLast = KeepLast ? LastItem - 1 : LastItem;
  int Kept = FirstItem;
  if (DelLast >= DelFirst) {
    bool Joined = KeepFirst && !KeepLast && DelLast + 1 < ItemCount() &&
                  FItems.at(static_cast<std::size_t>(DelLast))->StyleNo == qxsListMarker;
    FItems.Erase(static_cast<std::size_t>(DelFirst), static_cast<std::size_t>(DelLast - DelFirst + 1));
    MarkersChanged();
    if (Joined) {
      TCustomQXItemInfo* Next = FItems.at(static_cast<std::size_t>(DelFirst));
      Next->SetStart(qxisContinue);
      for (int i = DelFirst; i < ItemCount(); ++i) {
        TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
        if (i > DelFirst && It->StartsParagraph()) break;
        It->ParaNo = ParaNo;
      }
    }
    if (ItemCount() > 0) FItems.at(0)->SetStart(qxisParagraph);
  }
  // Empty text items left at the joint go when their paragraph has other items.
  for (int i = std::min(Kept + 1, ItemCount() - 1); i >= Kept && i >= 0; --i) {
    TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
    if (It->IsText() && It->GetText().empty() && ParagraphHasOthers(*this, i)) DeleteItems(i, 1);
  }
}

String TCustomQXData::GetAllText() const {
  String Out;
  for (int i = 0; i < ItemCount(); ++i) {
    const TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
    if (i > 0) {
      if (It->StartsParagraph()) Out += u"\r\n";
      else if (It->GetBR()) Out += u"\n";
    }
    if (It->IsText()) Out += It->GetText();
    else if (It->StyleNo == qxsTab) Out += u'\t';
    else if (It->StyleNo == qxsListMarker) Out += static_cast<const TQXMarkerItemInfo*>(It)->MarkerText;
    else if (auto* T = dynamic_cast<const TQXTableItemInfo*>(It)) {
      for (int r = 0; r < T->GetRowCount(); ++r) {
        for (int c = 0; c < T->GetColCount(); ++c)
          if (auto* Cell = T->GetCells(r, c)) { Out += Cell->GetAllText(); Out += u'\t'; }
        Out += u"\r\n";
      }
    }
  }
  return Out;
}

bool TCustomQXData::EnumItemsEx(TQXEnumItemsRef Proc, int FirstItemNo, void* UserData, bool EnterSubDocs) {
  int i = std::max(0, FirstItemNo);
  while (i < ItemCount()) {
    bool Enter = EnterSubDocs, Continue = true, Removed = false;
    Proc(this, i, UserData, Enter, Continue, Removed);
    if (!Continue) return false;
    if (Removed) continue;
    if (i < 0) i = 0;
    if (Enter && i < ItemCount()) {
      TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
      for (int s = 0; s < It->SubDocumentCount(); ++s)
        if (TCustomQXData* Sub = It->GetSubDocument(s))
          if (!Sub->EnumItemsEx(Proc, 0, UserData, EnterSubDocs)) return false;
    }
    ++i;
  }
  return true;
}


void TCustomQXData::UnlockRecalcMarkers() {
  if (FMarkerLock > 0 && --FMarkerLock == 0 && FMarkersDirty) RecalcMarkers();
}

void TCustomQXData::RecalcMarkers() {
  FMarkersDirty = false;
  // Most documents, and nearly every cell, hold no list: the counters are set up only from
  // the first marker on.
  const int N = ItemCount();
  int First = 0;
  while (First < N && !FItems.at(static_cast<std::size_t>(First))->AsMarker()) ++First;
  if (First < N) NumberMarkers(First);
}

void TCustomQXData::NumberMarkers(int First) {
  std::map<int, std::vector<int>> Counters;  // per list style, per level (0: not started)
  const TQXStyle* Style = HasStyle() ? &GetStyle() : nullptr;
  for (int i = First; i < ItemCount(); ++i) {
    TQXMarkerItemInfo* M = FItems.at(static_cast<std::size_t>(i))->AsMarker();
    if (!M) continue;
    const TQXListLevel* Level = nullptr;
    if (Style && M->ListNo >= 0 && M->ListNo < Style->ListStyles.Count()) {
      const TQXListStyle& L = Style->ListStyles[M->ListNo];
      if (M->Level >= 0 && M->Level < L.LevelCount()) Level = L.Levels[static_cast<std::size_t>(M->Level)].get();
    }
    int Lv = std::max(0, std::min(M->Level, 63));
    auto& C = Counters[M->ListNo];
    if (static_cast<int>(C.size()) <= Lv) C.resize(static_cast<std::size_t>(Lv + 1), 0);
    C.resize(static_cast<std::size_t>(Lv + 1));  // deeper levels restart
    int& V = C[static_cast<std::size_t>(Lv)];
    if (M->Reset) V = M->StartFrom;
    else if (V == 0) V = Level ? Level->StartFrom : 1;
    else ++V;
    M->Counter = V;
    M->MarkerText = Level ? Level->MarkerText(V) : String();
  }
}

TQXUndoList* TCustomQXData::GetUndoList() const {
  TCustomQuillon* Editor = GetParentControl();
  if (!Editor || Editor->GetUndoLimit() < 0) return nullptr;
  return &Editor->GetUndoList();
}

bool TCustomQXData::BeginUndoSequence(TQXUndoType UndoType, bool) {
  TQXUndoList* L = GetUndoList();
  return L && L->BeginUndoSequence(UndoType);
}

void TCustomQXData::CheckInvariants() const {
  const TQXStyle* Style = HasStyle() ? &GetStyle() : nullptr;
  for (int i = 0; i < ItemCount(); ++i) {
    const TCustomQXItemInfo* It = FItems.at(static_cast<std::size_t>(i));
    String Where = u"item " + IntToStr(i) + u": ";
    if (It->GetOwnerData() != this) throw EQuillonError(Where + u"wrong owner");
    if (i == 0 && !It->StartsParagraph()) throw EQuillonError(Where + u"the first item must start a paragraph");
    if (It->StyleNo == qxsListMarker) {
      if (!It->StartsParagraph()) throw EQuillonError(Where + u"a list marker must start its paragraph");
      if (i + 1 >= ItemCount() || FItems.at(static_cast<std::size_t>(i + 1))->StartsLine())
        throw EQuillonError(Where + u"a list marker needs an item of its paragraph after it");
    }
    if (Style) {
      if (It->IsText() && It->StyleNo >= Style->TextStyles.Count())
        throw EQuillonError(Where + u"text style " + IntToStr(It->StyleNo) + u" does not exist");
      if (It->ParaNo < 0 || It->ParaNo >= Style->ParaStyles.Count())
        throw EQuillonError(Where + u"paragraph style " + IntToStr(It->ParaNo) + u" does not exist");
    }
    if (auto* T = dynamic_cast<const TQXTableItemInfo*>(It)) {
      T->CheckTableInvariants();
      for (int s = 0; s < T->SubDocumentCount(); ++s)
        if (TCustomQXData* Sub = T->GetSubDocument(s)) Sub->CheckInvariants();
    }
  }
}

TQXEditQXData::TQXEditQXData(TCustomQuillon* Editor) {
  SetParentControl(Editor);
  SetFlags(qxdfMainDocument);
}

// --- insertion helpers --------------------------------------------------------------------------

void QXBeforeInsertInTextItem(TCustomQXData& Data, int ItemNo, int Offset, TQXInsertState& State, bool DeleteEmptyRest) {
  State = TQXInsertState();
  State.Active = true;
  State.CountBefore = Data.ItemCount();
  if (Data.ItemCount() == 0) {
    State.InsertIndex = 0;
    State.Start = qxisParagraph;
    return;
  }
  TCustomQXItemInfo* It = Data.GetItem(ItemNo);
  State.ParaNo = It->ParaNo;
  State.StyleNo = It->IsText() ? It->StyleNo : It->StyleNo == qxsTab ? static_cast<TQXTabItemInfo*>(It)->TextStyleNo : 0;
  auto TakeMarks = [&] {
    State.InsertIndex = ItemNo;
    State.Start = It->GetStart();
    State.PageBreakBefore = It->GetPageBreakBefore();
    State.TookMarks = true;
  };
  auto After = [&] {
    State.InsertIndex = ItemNo + 1;
    State.Start = qxisContinue;
  };
  if (It->IsText()) {
    int Len = static_cast<int>(It->GetText().size());
    if (Len == 0) {
      TakeMarks();
      State.DeleteEmptyItem = DeleteEmptyRest;
    } else if (Offset <= 1) {
      TakeMarks();
    } else if (Offset > Len) {
      After();
    } else {
      Data.SplitTextItem(ItemNo, Offset);
      State.CountBefore = Data.ItemCount();
      After();
    }
  } else if (Offset <= 0 && It->StyleNo != qxsListMarker) {
    TakeMarks();
  } else {
    After();
  }
}

int QXInsertStringW(TCustomQXData& Data, int Index, String Text, int StyleNo, int ParaNo) {
  auto Item = QuillonTextItemClass(StyleNo, std::move(Text));
  Item->ParaNo = ParaNo;
  Item->SetStart(qxisContinue);
  Item->Inserting(&Data, Item->GetText(), false);
  Data.InsertItem(Index, std::move(Item))->Inserted(&Data, Index);
  return Index;
}

TQXGraphicItemInfo* QXInsertGraphic(TCustomQXData& Data, int Index, std::unique_ptr<TQXGraphicFM> Graphic, TQXVAlign VAlign) {
  auto Item = std::make_unique<TQXGraphicItemInfo>(std::move(Graphic));
  Item->VAlign = VAlign;
  Item->SetStart(qxisContinue);
  if (Index > 0 && Index <= Data.ItemCount()) Item->ParaNo = Data.GetItem(Index - 1)->ParaNo;
  else if (Index < Data.ItemCount()) Item->ParaNo = Data.GetItem(Index)->ParaNo;
  return static_cast<TQXGraphicItemInfo*>(Data.InsertItem(Index, std::move(Item)));
}

void QXAfterInsertInTextItem(TCustomQXData& Data, TQXInsertState& State, int& ItemNo) {
  if (!State.Active) return;
  State.Active = false;
  int N = Data.ItemCount() - State.CountBefore;
  if (N <= 0) return;
  TCustomQXItemInfo* First = Data.GetItem(State.InsertIndex);
  First->SetStart(State.InsertIndex == 0 ? qxisParagraph : State.Start);
  First->SetPageBreakBefore(State.PageBreakBefore);
  int AfterIndex = State.InsertIndex + N;
  if (State.TookMarks && AfterIndex < Data.ItemCount()) {
    TCustomQXItemInfo* Old = Data.GetItem(AfterIndex);
    Old->SetPageBreakBefore(false);  // first, so that the break need not move out of the start
    Old->SetStart(qxisContinue);
    if (State.DeleteEmptyItem && Old->IsText() && Old->GetText().empty()) Data.DeleteItems(AfterIndex, 1);
  }
  ItemNo = State.InsertIndex + N - 1;
  Data.MarkersChanged();
}

void QXInsertSingleLineText(TCustomQXData& Data, int& ItemNo, int& Offset, StringView Text, TAlphaColor TextColor,
                            TAlphaColor BackColor) {
  if (Text.empty()) return;
  if (Data.ItemCount() == 0) {
    Data.AddText(String(Text));
    ItemNo = 0;
    Offset = static_cast<int>(Text.size()) + 1;
    if (TextColor == 0 && BackColor == 0) return;
    Data.DeleteItems(0, 1);
    Data.AddText(u"");
    Offset = 1;
  }
  TQXStyle& Style = Data.GetStyle();
  TCustomQXItemInfo* It = Data.GetItem(ItemNo);
  int StyleNo = It->IsText() ? It->StyleNo : It->StyleNo == qxsTab ? static_cast<TQXTabItemInfo*>(It)->TextStyleNo : 0;
  if (StyleNo >= Style.TextStyles.Count()) StyleNo = 0;
  const TQXTextStyle& Cur = Style.TextStyles[StyleNo];
  TAlphaColor TC = TextColor ? TextColor : Cur.Color;
  TAlphaColor BC = BackColor ? BackColor : Cur.BackColor;
  if (It->IsText() && TC == Cur.Color && BC == Cur.BackColor) {
    Data.InsertTextInItem(ItemNo, Offset, Text);
    Offset = std::max(Offset, 1) + static_cast<int>(Text.size());
    return;
  }
  int NewStyle = Style.FindOrAddStyleWithColor(StyleNo, TC, BC);
  TQXInsertState State;
  QXBeforeInsertInTextItem(Data, ItemNo, Offset, State);
  QXInsertStringW(Data, State.InsertIndex, String(Text), NewStyle, State.ParaNo);
  QXAfterInsertInTextItem(Data, State, ItemNo);
  Offset = static_cast<int>(Text.size()) + 1;
}

void QXInsertMultilineText(TCustomQXData& Data, int& ItemNo, int& Offset, StringView Text) {
  if (!Text.empty() && Text[0] == 0xFEFF) Text.remove_prefix(1);
  if (Text.empty()) return;
  if (Data.ItemCount() == 0) {
    Data.AddText(u"");
    ItemNo = 0;
    Offset = 1;
  }
  if (!Data.GetItem(ItemNo)->IsText()) {
    // Text after a non-text item goes into a new text item beside it.
    TQXInsertState State;
    QXBeforeInsertInTextItem(Data, ItemNo, Offset, State);
    QXInsertStringW(Data, State.InsertIndex, u"", State.StyleNo, State.ParaNo);
    QXAfterInsertInTextItem(Data, State, ItemNo);
    Offset = 1;
  }
  // Lines at CR LF, LF or CR; a final CR LF adds an empty last line.
  std::vector<String> Lines;
  {
    String Cur;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      Char C = Text[i];
      if (C == u'\r' || C == u'\n') {
        Lines.push_back(std::move(Cur));
        Cur.clear();
        if (C == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      } else {
        Cur += C;
      }
    }
    if (!Cur.empty()) Lines.push_back(std::move(Cur));
    if (Text.size() >= 2 && Text.substr(Text.size() - 2) == u"\r\n") Lines.emplace_back();
  }
  int Spaces = Data.HasStyle() ? Data.GetStyle().SpacesInTab : 0;
  if (Spaces > 0)
    for (auto& L : Lines) L = StringReplace(L, u"\t", String(static_cast<std::size_t>(Spaces), u' '));
  TCustomQXItemInfo* It = Data.GetItem(ItemNo);
  String Whole(It->GetText());
  std::size_t Cut = static_cast<std::size_t>(std::clamp(Offset, 1, static_cast<int>(Whole.size()) + 1) - 1);
  String Before = Whole.substr(0, Cut), Tail = Whole.substr(Cut);
  if (Lines.size() == 1 && Lines[0].find(u'\t') == String::npos) {
    It->SetText(Before + Lines[0] + Tail);
    Offset = static_cast<int>(Cut + Lines[0].size()) + 1;
    return;
  }
  std::size_t Tab = Lines[0].find(u'\t');
  String FirstPiece = Lines[0].substr(0, Tab);
  String Rest = Tab == String::npos ? String() : Lines[0].substr(Tab);
  It->SetText(Before + FirstPiece);
  int StyleNo = It->StyleNo, ParaNo = It->ParaNo;
  int Index = ItemNo + 1;
  auto InsertAt = [&](std::unique_ptr<TCustomQXItemInfo> Item, bool NewPara) {
    Item->ParaNo = ParaNo;
    Item->SetStart(NewPara ? qxisParagraph : qxisContinue);
    Item->Inserting(&Data, Item->GetText(), false);
    Data.InsertItem(Index, std::move(Item))->Inserted(&Data, Index);
    ++Index;
  };
  auto AddLine = [&](const String& Line, bool NewPara) {
    bool First = true;
    std::size_t P = 0;
    bool HadTab = false;
    for (;;) {
      std::size_t T = Line.find(u'\t', P);
      if (T == String::npos) break;
      HadTab = true;
      if (T > P) { InsertAt(QuillonTextItemClass(StyleNo, Line.substr(P, T - P)), NewPara && First); First = false; }
      InsertAt(std::make_unique<TQXTabItemInfo>(StyleNo), NewPara && First);
      First = false;
      P = T + 1;
    }
    String Last = Line.substr(P);
    if (!Last.empty() || (!HadTab && NewPara)) InsertAt(QuillonTextItemClass(StyleNo, Last), NewPara && First);
  };
  if (Lines.size() == 1) Rest += Tail;
  if (!Rest.empty()) AddLine(Rest, false);
  for (std::size_t k = 1; k < Lines.size(); ++k) AddLine(k + 1 == Lines.size() ? Lines[k] + Tail : Lines[k], true);
  if (Index == ItemNo + 1) {  // nothing was added (only a piece before a tab-less rest)
    Offset = static_cast<int>(Before.size() + FirstPiece.size()) + 1;
    return;
  }
  ItemNo = Index - 1;
  Offset = Data.GetOffsAfterItem(ItemNo) - static_cast<int>(Tail.size());
  if (Offset < 1) Offset = 1;
  Data.MarkersChanged();
}

}  // namespace qx
