// The headless editor, document objects and the registry of format loaders.
#include "Quillon/Quillon.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "Quillon/QXFormat.h"
#include "Quillon/QXDocxReader.h"
#include "Quillon/QXFormatDetect.h"
#include "Quillon/QXHtmlImport.h"
#include "Quillon/QXMarkdownImport.h"
#include "Quillon/QXImportPrivate.h"
#include "Quillon/QXRtfReader.h"
#include "Quillon/QXTable.h"
#include "Rtl/Streams.h"
#include "Rtl/SysUtils.h"

namespace qx {

namespace {

// Runs a document without a screen: loading, saving, inserting and clearing it, and keeping its
// style numbers right. Incoming content is read into a TQXFContent, its style references are
// checked, and then its items move into the document, either replacing it or being inserted after
// their styles have been merged and renumbered. Other formats are detected from the bytes and go
// to a registered loader, or to the built-in reader when there is none. Two registries, one for
// document object classes and one for loaders, are shared by all editors and guarded by their own
// mutexes. Checks come before changes, so refused QXF content leaves the document as it was.
struct TDocObjectRegistry {
  std::mutex Lock;
  std::map<String, TQXDocObjectFactory> Classes;
};
// A local static is built on first use, so classes can be registered even while other global
// objects are being constructed. The function itself takes no lock; callers hold Lock while they
// use Classes.
TDocObjectRegistry& DocObjectRegistry() {
  static TDocObjectRegistry R;
  return R;
}

// The readers of the package, used unless a loader was registered for the format.
TQXFormatLoader BuiltInLoader(TQXLoadFormat Format) {
  // The lambdas return true because these readers report failure by an exception, not by a result.
  // A format without a reader gives an empty function, which the caller must test before calling.
  switch (Format) {
    case qxlfQXF: return [](TCustomQuillon& E, TStream& S) { E.LoadQXFFromStream(S); return true; };
    case qxlfRTF: return [](TCustomQuillon& E, TStream& S) { QXLoadRTF(E, S); return true; };
    case qxlfDocX: return [](TCustomQuillon& E, TStream& S) { QXLoadDocX(E, S); return true; };
    case qxlfHTML: return [](TCustomQuillon& E, TStream& S) { QXLoadHTML(E, S); return true; };
    case qxlfMarkdown: return [](TCustomQuillon& E, TStream& S) { QXLoadMarkdown(E, S); return true; };
    default: return {};
  }
}

struct TLoaderRegistry {
  std::mutex Lock;
  std::map<int, TQXFormatLoader> Loaders;
};
// Built on first use like the registry above, and likewise used with its Lock held.
TLoaderRegistry& LoaderRegistry() {
  static TLoaderRegistry R;
  return R;
}

// Style index maps of an insertion.
struct TStyleMaps {
  std::vector<int> Text, Para, List;
};

// Rewrites the style numbers of an item and of everything nested in it, such as table cells. It
// must run once per item: a second run would map numbers that are already new. With Text = {2, 0},
// text style 0 becomes 2 and 1 becomes 0.
void MapItem(TCustomQXItemInfo& It, const TStyleMaps& M) {
  auto Map = [](const std::vector<int>& V, int& No) {
    // A number outside the map stays as it is, so an empty map changes nothing.
    if (No >= 0 && No < static_cast<int>(V.size())) No = V[static_cast<std::size_t>(No)];
  };
  // StyleNo is taken as a text style only for text items; a tab keeps its text style in a field of
  // its own, mapped below.
  if (It.IsText()) Map(M.Text, It.StyleNo);
  Map(M.Para, It.ParaNo);
  if (auto* Tab = dynamic_cast<TQXTabItemInfo*>(&It)) Map(M.Text, Tab->TextStyleNo);
  if (TQXMarkerItemInfo* Mk = It.AsMarker()) Map(M.List, Mk->ListNo);
  for (int s = 0; s < It.SubDocumentCount(); ++s)
    if (TCustomQXData* Sub = It.GetSubDocument(s))
      for (int i = 0; i < Sub->ItemCount(); ++i) MapItem(*Sub->GetItem(i), M);
}

// Raises when an item refers to a style that Style lacks.
void CheckItemStyles(const TCustomQXItemInfo& It, const TQXStyle& Style) {
  // Names the kind of style and the bad number in the error, which ends the whole check at the
  // first bad item.
  auto Bad = [](const char16_t* What, int No) {
    throw EQuillonError(String(u"QXF stream refers to ") + What + u" " + IntToStr(No) + u", which does not exist");
  };
  if (It.IsText() && It.StyleNo >= Style.TextStyles.Count()) Bad(u"text style", It.StyleNo);
  if (It.ParaNo < 0 || It.ParaNo >= Style.ParaStyles.Count()) Bad(u"paragraph style", It.ParaNo);
  if (auto* Tab = dynamic_cast<const TQXTabItemInfo*>(&It))
    if (Tab->TextStyleNo < 0 || Tab->TextStyleNo >= Style.TextStyles.Count()) Bad(u"text style", Tab->TextStyleNo);
  if (auto* Mk = dynamic_cast<const TQXMarkerItemInfo*>(&It))
    if (Mk->ListNo < 0 || Mk->ListNo >= Style.ListStyles.Count()) Bad(u"list style", Mk->ListNo);
  // Nested documents use the same style tables, so their items are checked against the same Style.
  for (int s = 0; s < It.SubDocumentCount(); ++s)
    if (TCustomQXData* Sub = It.GetSubDocument(s))
      for (int i = 0; i < Sub->ItemCount(); ++i) CheckItemStyles(*Sub->GetItem(i), Style);
}

// Returns, for each source style, its index in Target, adding the styles that Target lacks. With
// Target {X, A} and Source {A, B} the map is {1, 2} and B is appended.
template <typename T>
std::vector<int> MergeCollection(TQXStyleCollection<T>& Target, const TQXStyleCollection<T>& Source) {
  std::vector<int> Map;
  for (int i = 0; i < Source.Count(); ++i) {
    int Found = -1;
    // Styles added in earlier turns are searched as well, so two equal source styles end up as one
    // target style.
    for (int j = 0; j < Target.Count() && Found < 0; ++j)
      if (Target[j].IsEqual(Source[i])) Found = j;
    Map.push_back(Found >= 0 ? Found : Target.AddCopy(Source[i]));
  }
  return Map;
}

// True when no two styles of C are equal.
template <typename T>
bool AllDistinct(const TQXStyleCollection<T>& C) {
  for (int i = 0; i < C.Count(); ++i)
    for (int j = 0; j < i; ++j)
      if (C[i].IsEqual(C[j])) return false;
  return true;
}

// True when Target begins with styles equal to all of Source's. With Source's styles
// distinct, MergeCollection then maps every style onto itself and adds none: IsEqual compares
// exactly, so a target style before i equal to source style i would make two source styles
// equal.
template <typename T>
bool StartsWithEqual(const TQXStyleCollection<T>& Target, const TQXStyleCollection<T>& Source) {
  // Needed before the loop below, which indexes Target up to Source's count. Target may have more
  // styles; those after the common start don't matter.
  if (Target.Count() < Source.Count()) return false;
  for (int i = 0; i < Source.Count(); ++i)
    if (!Target[i].IsEqual(Source[i])) return false;
  return true;
}

// A byte-order mark is left out of the text where it fits the mode. When Unicode is demanded,
// big-endian is used only with its mark and little-endian is assumed otherwise; when it is ruled
// out, the bytes are read as UTF-8.
String DecodePlainText(const std::vector<std::uint8_t>& B, TQXPlainTextUnicode Mode) {
  auto Utf16 = [&](std::size_t From, bool BigEndian) {
    String S;
    // Takes whole pairs, so a last odd byte is dropped.
    for (std::size_t i = From; i + 1 < B.size(); i += 2)
      S += static_cast<Char>(BigEndian ? (B[i] << 8) | B[i + 1] : B[i] | (B[i + 1] << 8));
    return S;
  };
  auto Utf8 = [&](std::size_t From) {
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(B.data()) + From, B.size() - From));
  };
  bool Bom8 = B.size() >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF;
  bool BomLE = B.size() >= 2 && B[0] == 0xFF && B[1] == 0xFE;
  bool BomBE = B.size() >= 2 && B[0] == 0xFE && B[1] == 0xFF;
  switch (Mode) {
    case qxptUnicode: return BomBE ? Utf16(2, true) : Utf16(BomLE ? 2 : 0, false);
    case qxptNotUnicode: return Utf8(Bom8 ? 3 : 0);
    case qxptDetect: break;
  }
  if (Bom8) return Utf8(3);
  if (BomLE) return Utf16(2, false);
  if (BomBE) return Utf16(2, true);
  // Without a mark, a zero byte at an odd offset points to little-endian UTF-16: "A" is 41 00
  // there. The size must also be even; otherwise the bytes are read as UTF-8.
  bool ZeroOdd = false;
  for (std::size_t i = 1; i < B.size(); i += 2)
    if (B[i] == 0) { ZeroOdd = true; break; }
  if (ZeroOdd && B.size() % 2 == 0) return Utf16(0, false);
  return Utf8(0);
}
}  // namespace

// Inserts a stream's items into Data before Index, merging styles into Style.
namespace {
// Declared ahead because QXFInsertIntoData, which is outside the unnamed namespace, calls it
// before its definition. The default arguments belong here and may not be repeated there.
void InsertContentIntoData(TCustomQXData& Data, TQXStyle& Style, TQXDocObjects* DocObjects, const TQXStyle* ItemsStyle,
                           TQXFContent& C, int Index, bool StylesChecked = false, bool StylesDistinct = false);
}  // namespace

// Returns false, changing nothing, when the stream has no bytes left. C owns both the items and
// the style they refer to, so it lives until the insertion is done.
bool QXFInsertIntoData(TCustomQXData& Data, TQXStyle& Style, TQXDocObjects* DocObjects, TStream& Stream, int Index) {
  if (Stream.GetPosition() >= Stream.GetSize()) return false;
  // Checked before reading, so a bad index leaves the stream where it was. An index equal to the
  // item count is allowed and appends.
  if (Index < 0 || Index > Data.ItemCount()) throw EQuillonError(u"Insertion index " + IntToStr(Index) + u" out of bounds");
  TQXFContent C;
  LoadQXF(Stream, C);
  InsertContentIntoData(Data, Style, DocObjects, C.Style.get(), C, Index);
  return true;
}

namespace {
// An empty map counts as identity; the insertion relies on this when it skips merging and leaves
// all three maps empty.
bool IsIdentity(const std::vector<int>& Map) {
  for (std::size_t i = 0; i < Map.size(); ++i)
    if (Map[i] != static_cast<int>(i)) return false;
  return true;
}

// Places the items of C (consumed) into Data before Index, merging their style ItemsStyle
// (C's own, or null when their style numbers are Style's) into Style. StylesChecked: the
// items are known to refer only to styles that ItemsStyle has. StylesDistinct: no two text,
// paragraph or list styles of ItemsStyle are equal.
void InsertContentIntoData(TCustomQXData& Data, TQXStyle& Style, TQXDocObjects* DocObjects, const TQXStyle* ItemsStyle,
                           TQXFContent& C, int Index, bool StylesChecked, bool StylesDistinct) {
  if (C.IsCellBlock) throw EQuillonError(u"The stream holds table cells, not document items");
  if (ItemsStyle) {
    // Done before the first style is merged, so bad content raises while Style and Data are still
    // untouched.
    if (!StylesChecked)
      for (const auto& It : C.Items) CheckItemStyles(*It, *ItemsStyle);
    std::unique_ptr<TQXStyle> Converted;
    // Lengths must be in the target's units before styles are compared, or equal indents in
    // different units would look different and be added again.
    if (ItemsStyle->GetUnits() != Style.GetUnits()) {
      Converted = std::make_unique<TQXStyle>();
      // ItemsStyle is read-only and may belong to a template used again later, so the conversion
      // works on a copy.
      Converted->Assign(ItemsStyle);
      for (auto& It : C.Items) It->ConvertToDifferentUnits(*Converted, Converted->GetUnits(), Style.GetUnits(), true);
      for (int i = 0; i < Converted->ParaStyles.Count(); ++i) {
        TQXParaStyle& P = Converted->ParaStyles[i];
        for (TQXStyleLength* L : {&P.LeftIndent, &P.RightIndent, &P.FirstIndent, &P.SpaceBefore, &P.SpaceAfter})
          *L = TQXStyle::GetAsDifferentUnitsEx(*L, Converted->GetUnits(), Style.GetUnits());
      }
      // From here on merging sees the converted styles. Converted stays alive to the end of this
      // block, which covers all uses of the pointer.
      ItemsStyle = Converted.get();
    }
    // A template inserted again and again into the document it came from finds its styles
    // there, in order: nothing to merge or map.
    const bool SameStyles = StylesDistinct && !Converted && StartsWithEqual(Style.TextStyles, ItemsStyle->TextStyles) &&
                            StartsWithEqual(Style.ParaStyles, ItemsStyle->ParaStyles) &&
                            StartsWithEqual(Style.ListStyles, ItemsStyle->ListStyles);
    TStyleMaps M;
    if (!SameStyles) {
      // The maps have to be complete before any item is mapped, as one item can refer to styles of
      // several kinds.
      M.Text = MergeCollection(Style.TextStyles, ItemsStyle->TextStyles);
      M.Para = MergeCollection(Style.ParaStyles, ItemsStyle->ParaStyles);
      M.List = MergeCollection(Style.ListStyles, ItemsStyle->ListStyles);
    }
    // Items put back into the document they came from map every style onto itself.
    if (!IsIdentity(M.Text) || !IsIdentity(M.Para) || !IsIdentity(M.List))
      for (auto& It : C.Items) MapItem(*It, M);
  } else {
    // Without a style of their own the items' numbers already mean Style's entries: they are
    // checked against it and not mapped.
    for (const auto& It : C.Items) CheckItemStyles(*It, Style);
  }
  // A document keeps one object per class here: an incoming object is dropped when its class name
  // is present. This also holds inside C, since an object added in one turn is found in the next.
  if (DocObjects)
    for (auto& O : C.DocObjects) {
      bool Have = false;
      for (int i = 0; i < DocObjects->Count() && !Have; ++i) Have = DocObjects->Get(i)->ClassName() == O->ClassName();
      if (!Have) DocObjects->Add(std::move(O));
    }
  int At = Index;
  // At moves on with each item, so the order is kept: three items at index 2 go to 2, 3 and 4.
  for (auto& It : C.Items) Data.InsertItem(At++, std::move(It));
  // Called once after the last item, not per item, and also when C had no items.
  Data.MarkersChanged();
}
}  // namespace

// --- document objects -------------------------------------------------------------------------

void TQXDocObject::WriteQXFProperties(TQXFProperties&) const {}
// The base class knows no properties, so it writes none and accepts none; derived classes override
// both together, as Clone feeds the output of one into the other.
bool TQXDocObject::ReadQXFProperty(const String&, const TQXFValue&) { return false; }

// Copies by way of the streamed properties: a new object is made by class name and given each
// property that this one writes. State that a class doesn't write is therefore not copied, and the
// class must be registered.
std::unique_ptr<TQXDocObject> TQXDocObject::Clone() const {
  auto Copy = CreateQXDocObject(ClassName());
  if (!Copy) throw EQuillonError(u"Document object class \"" + ClassName() + u"\" is not registered");
  TQXFProperties Props;
  WriteQXFProperties(Props);
  for (const auto& P : Props) Copy->ReadQXFProperty(P.Name, P.Value);
  return Copy;
}

void RegisterQXDocObjectClass(const String& ClassName, TQXDocObjectFactory Factory) {
  if (ClassName.empty() || !Factory) throw EQuillonError(u"Document object class needs a name and a factory");
  std::lock_guard G(DocObjectRegistry().Lock);
  // Registering a name again replaces its factory; objects made before are not affected.
  DocObjectRegistry().Classes[ClassName] = std::move(Factory);
}

void UnRegisterQXDocObjectClass(const String& ClassName) {
  std::lock_guard G(DocObjectRegistry().Lock);
  DocObjectRegistry().Classes.erase(ClassName);
}

// Returns null for an unknown class; each caller decides whether that is an error, as Clone does.
std::unique_ptr<TQXDocObject> CreateQXDocObject(const String& ClassName) {
  TQXDocObjectFactory F;
  {
    std::lock_guard G(DocObjectRegistry().Lock);
    auto It = DocObjectRegistry().Classes.find(ClassName);
    if (It == DocObjectRegistry().Classes.end()) return nullptr;
    // The factory is copied under the lock and called after it is released. A factory may then use
    // the registry itself without a deadlock, and unregistering the class meanwhile doesn't pull
    // it away.
    F = It->second;
  }
  return F();
}

// Takes ownership. The returned pointer stays valid while the object is in the list, even when the
// vector grows, because only the owning pointers move.
TQXDocObject* TQXDocObjects::Add(std::unique_ptr<TQXDocObject> Obj) {
  if (!Obj) throw EQuillonError(u"No document object to add");
  FItems.push_back(std::move(Obj));
  return FItems.back().get();
}

void TQXDocObjects::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(u"Document object index out of bounds");
  FItems.erase(FItems.begin() + Index);
}

// Clones go into a separate list first, so if one class can't be cloned and Clone raises, the
// present objects remain.
void TQXDocObjects::Assign(const TQXDocObjects& Source) {
  if (&Source == this) return;
  std::vector<std::unique_ptr<TQXDocObject>> Copies;
  for (const auto& O : Source.FItems) Copies.push_back(O->Clone());
  FItems = std::move(Copies);
}

// An empty Loader removes the registration, after which the built-in reader serves the format
// again.
void RegisterQuillonLoader(TQXLoadFormat Format, TQXFormatLoader Loader) {
  std::lock_guard G(LoaderRegistry().Lock);
  if (Loader) LoaderRegistry().Loaders[Format] = std::move(Loader);
  else LoaderRegistry().Loaders.erase(Format);
}

// --- editor -------------------------------------------------------------------------------------

TCustomQuillon::TCustomQuillon(TComponent* AOwner)
    : TComponent(AOwner), FOwnStyle(std::make_unique<TQXStyle>()), FData(std::make_unique<TQXEditQXData>(this)) {}

// Clears the undo list while the document still exists, then destroys the document while the other
// members, such as the own style and the document objects, are still alive.
TCustomQuillon::~TCustomQuillon() {
  FUndoList.Clear();
  FData.reset();
}

// Keeps the pointer without taking ownership, so AStyle must stay alive while it is set. Style
// numbers in the items are not adjusted to the new tables.
void TCustomQuillon::SetStyle(TQXStyle* AStyle) { FStyle = AStyle; }

bool TCustomQuillon::Undo() { return FUndoList.Undo(*FData); }
bool TCustomQuillon::Redo() { return FUndoList.Redo(*FData); }

// The undo list goes too, since its steps belong to the content just removed. The style tables are
// not touched here.
void TCustomQuillon::Clear() {
  FData->Clear();
  FDocObjects.Clear();
  FUndoList.Clear();
}

void TCustomQuillon::SetPageBreakBefore(int ItemNo, bool Value) { FData->GetItem(ItemNo)->SetPageBreakBefore(Value); }

bool TCustomQuillon::GetPageBreakBefore(int ItemNo) const { return FData->GetItem(ItemNo)->GetPageBreakBefore(); }

// Counts a break only on an item that starts a paragraph; the flag on a continuing item is
// ignored.
int TCustomQuillon::GetPageBreakCount() const {
  int N = 0;
  for (int i = 0; i < FData->ItemCount(); ++i)
    if (FData->GetItem(i)->GetPageBreakBefore() && FData->GetItem(i)->StartsParagraph()) ++N;
  return N;
}

void TCustomQuillon::SaveQXFToStream(TStream& Stream, bool AsText) const {
  // The source only points to parts of this editor, so nothing is copied; they need to last just
  // for the SaveQXF call.
  TQXFWriteSource S;
  S.Style = &GetStyle();
  S.Data = FData.get();
  S.DocObjects = &FDocObjects;
  S.PageSettings = &FData->GetRootProperties().PageSettings;
  SaveQXF(Stream, S, AsText);
}

// First and Last are both included, so First = Last saves one item and an empty document has no
// valid range. Document objects and page settings are left out, as the result is a fragment.
void TCustomQuillon::SaveQXFRangeToStream(TStream& Stream, int First, int Last, bool AsText) const {
  if (First < 0 || Last < First || Last >= FData->ItemCount()) throw EQuillonError(u"Item range outside the document");
  TQXFWriteSource S;
  S.Style = &GetStyle();
  S.Data = FData.get();
  S.First = First;
  S.Last = Last;
  SaveQXF(Stream, S, AsText);
}

// Replaces the whole document. The stream is read and checked in full first, so content refused by
// these checks leaves the old document in place.
void TCustomQuillon::LoadQXFFromStream(TStream& Stream) {
  TQXFContent C;
  LoadQXF(Stream, C);
  if (C.IsCellBlock) throw EQuillonError(u"The stream holds table cells, not a document");
  // A stream without styles uses the numbers of the editor's present tables, so it is checked
  // against those.
  const TQXStyle& Check = C.Style ? *C.Style : GetStyle();
  for (const auto& It : C.Items) CheckItemStyles(*It, Check);
  if (C.Style) {
    TQXStyleUnits Units = GetStyle().GetUnits();
    GetStyle().Assign(C.Style.get());
    (void)Units;
  }
  FData->Clear();
  for (auto& It : C.Items) FData->AddItem(std::move(It));
  FDocObjects.Clear();
  for (auto& O : C.DocObjects) FDocObjects.Add(std::move(O));
  // A stream without page settings resets them to the defaults instead of keeping those of the old
  // document.
  FData->GetRootProperties().PageSettings = C.HasPageSettings ? C.PageSettings : TQXPageSettings{};
  FUndoList.Clear();
}

bool TCustomQuillon::InsertQXFFromStream(TStream& Stream, int Index) { return InsertQXFFromStreamEx(*FData, Stream, Index); }

bool TCustomQuillon::InsertQXFFromStreamEx(TCustomQXData& Data, TStream& Stream, int Index) {
  // Document objects belong to the document as a whole, so they are taken over only when inserting
  // into the main data; for a nested document, such as a cell, they are dropped.
  return QXFInsertIntoData(Data, GetStyle(), &Data == FData.get() ? &FDocObjects : nullptr, Stream, Index);
}

// Reads the stream once for many insertions. An empty stream makes an empty template, for which
// InsertQXFTemplate returns false; table cells are refused here already.
TQXFItemsTemplate::TQXFItemsTemplate(TStream& Stream) {
  FEmpty = Stream.GetPosition() >= Stream.GetSize();
  if (FEmpty) return;
  LoadQXF(Stream, FContent);
  if (FContent.IsCellBlock) throw EQuillonError(u"The stream holds table cells, not document items");
}

TQXFItemsTemplate::~TQXFItemsTemplate() = default;

// Inserts copies of the template's items and leaves its content as it is. A short way serves small
// templates whose styles the document already has; the rest goes through InsertContentIntoData.
bool TCustomQuillon::InsertQXFTemplate(const TQXFItemsTemplate& Template, int Index) {
  if (Template.FEmpty) return false;
  TCustomQXData& Data = *FData;
  if (Index < 0 || Index > Data.ItemCount()) throw EQuillonError(u"Insertion index " + IntToStr(Index) + u" out of bounds");
  // Copies of what was read, so that the items need not be read again for every insertion.
  // The template never changes: its items' styles need checking once.
  const TQXFContent& Source = Template.FContent;
  // The results are kept in the template although it is const, so later insertions skip both the
  // walk over the items and the comparison of all style pairs.
  if (Source.Style && !Template.FStylesChecked) {
    for (const auto& It : Source.Items) CheckItemStyles(*It, *Source.Style);
    Template.FStylesChecked = true;
    const TQXStyle& S = *Source.Style;
    Template.FStylesDistinct = AllDistinct(S.TextStyles) && AllDistinct(S.ParaStyles) && AllDistinct(S.ListStyles);
  }
  // Placed again and again into the document it came from, a template finds its styles there
  // in order: the copies go straight in, without a content to carry them.
  constexpr std::size_t InlineItems = 16;
  const TQXStyle& Target = GetStyle();
  // All conditions must hold for style numbers to be right without mapping: distinct styles, equal
  // units and the same styles at the start of each target table. Document objects would need
  // merging, and more than 16 items don't fit the array.
  if (Source.Style && Template.FStylesDistinct && Source.DocObjects.empty() && Source.Items.size() <= InlineItems &&
      Source.Style->GetUnits() == Target.GetUnits() && StartsWithEqual(Target.TextStyles, Source.Style->TextStyles) &&
      StartsWithEqual(Target.ParaStyles, Source.Style->ParaStyles) &&
      StartsWithEqual(Target.ListStyles, Source.Style->ListStyles)) {
    std::array<std::unique_ptr<TCustomQXItemInfo>, InlineItems> Copies;
    const std::size_t N = Source.Items.size();
    // All copies are made before the first is inserted, so a Clone that raises leaves the document
    // unchanged.
    for (std::size_t i = 0; i < N; ++i) Copies[i] = Source.Items[i]->Clone();
    int At = Index;
    for (std::size_t i = 0; i < N; ++i) Data.InsertItem(At++, std::move(Copies[i]));
    Data.MarkersChanged();
    return true;
  }
  // C carries only the copies; the style stays in the template and is passed beside it, so it
  // isn't copied unless units differ.
  TQXFContent C;
  C.Items.reserve(Source.Items.size());
  for (const auto& It : Source.Items) C.Items.push_back(It->Clone());
  for (const auto& O : Source.DocObjects) C.DocObjects.push_back(O->Clone());
  // The check flag matters only when the template has a style. Without one, the items are checked
  // against the document's style at each insertion, as that may have changed.
  InsertContentIntoData(Data, GetStyle(), &FDocObjects, Source.Style.get(), C, Index, true, Template.FStylesDistinct);
  return true;
}

// Detects the format among Allowed and loads it. Found is set only on success; a false result
// leaves an empty document, as the old content is cleared before the stream is read.
bool TCustomQuillon::LoadFromStreamEx(TStream& Stream, TQXLoadFormats Allowed, TQXLoadFormat& Found,
                                      TQXPlainTextUnicode Unicode) {
  Found = qxlfNone;
  Clear();
  const std::vector<std::uint8_t> Bytes = qximport::ReadAll(Stream);
  // Text formats look at UTF-8; UTF-16 (and a UTF-8 byte-order mark) is converted first.
  std::vector<std::uint8_t> Converted;
  const bool IsConverted = QXTextBytesAsUtf8(Bytes, Unicode, Converted);
  const std::vector<std::uint8_t>& Text = IsConverted ? Converted : Bytes;
  const TQXLoadFormat Format = QXDetectFormat(Text.data(), Text.size(), Allowed);
  if (Format == qxlfNone) return false;
  if (Format == qxlfPlainText) {
    // Decodes the original bytes, not the converted ones, so that the choice of encoding is made
    // once by DecodePlainText.
    LoadText(DecodePlainText(Bytes, Unicode));
    Found = qxlfPlainText;
    return true;
  }
  TMemoryStream Source;
  // Bytes are converted for UTF-16 or for a UTF-8 mark; a start of EF BB tells the second case,
  // whose text needs no escapes.
  const bool FromUtf16 = IsConverted && !(Bytes.size() >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB);
  if (Format == qxlfRTF && FromUtf16) {
    // RTF is a byte format: characters that came as UTF-16 go in as Unicode escapes.
    const std::string Rtf = QXUnicodeTextToRTF(Utf8ToString(std::string_view(
        reinterpret_cast<const char*>(Text.data()), Text.size())));
    Source.WriteBuffer(Rtf.data(), static_cast<std::int64_t>(Rtf.size()));
  } else if (!Text.empty()) {
    Source.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  }
  // Writing left the position at the end; the loader has to start at the first byte.
  Source.SetPosition(0);
  TQXFormatLoader L;
  {
    std::lock_guard G(LoaderRegistry().Lock);
    auto It = LoaderRegistry().Loaders.find(Format);
    // Copied so that the lock is free while the loader runs: it may take long or use the registry
    // itself.
    if (It != LoaderRegistry().Loaders.end()) L = It->second;
  }
  if (!L) L = BuiltInLoader(Format);
  try {
    // An EQuillonError counts as a failed load, just like a false result. Other exceptions pass on
    // to the caller and skip the Clear below.
    if (L && L(*this, Source)) {
      Found = Format;
      return true;
    }
  } catch (const EQuillonError&) {
  }
  Clear();
  return false;
}

// Makes one paragraph per line, with tabs as items of their own: "a<tab>b" gives the text a, a tab
// and the text b, the first starting the paragraph and the others continuing it. All items use
// text style 0.
void TCustomQuillon::LoadText(StringView Text) {
  FData->Clear();
  String Line;
  bool NewPara = true;
  auto Flush = [&] {
    std::size_t P = 0;
    bool First = true;
    auto Add = [&](std::unique_ptr<TCustomQXItemInfo> It) {
      It->SetStart(First && NewPara ? qxisParagraph : qxisContinue);
      First = false;
      FData->AddItem(std::move(It));
    };
    for (;;) {
      std::size_t T = Line.find(u'\t', P);
      if (T == String::npos) break;
      // Two tabs in a row have no text between them, so no empty item is made.
      if (T > P) Add(QuillonTextItemClass(0, Line.substr(P, T - P)));
      Add(std::make_unique<TQXTabItemInfo>(0));
      P = T + 1;
    }
    // An empty line still needs one item to hold its paragraph, hence the test of First; a line
    // ending in a tab gets no empty text after it.
    if (P < Line.size() || First) Add(QuillonTextItemClass(0, Line.substr(P)));
    Line.clear();
  };
  for (std::size_t i = 0; i < Text.size(); ++i) {
    Char C = Text[i];
    if (C == u'\r' || C == u'\n') {
      Flush();
      // CR LF is one line end; without this step it would give an extra empty paragraph.
      if (C == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    } else {
      Line += C;
    }
  }
  // A last line without a line end is still pending here. A line end at the very end adds no empty
  // paragraph, but empty text gives one, so the document has at least one item.
  if (!Line.empty() || FData->ItemCount() == 0) Flush();
}

// Marks the styles in use, deletes the others of the kinds asked for, and renumbers the items. All
// kinds are marked even when a kind is to be kept.
void TCustomQuillon::DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles) {
  TQXStyle& Style = GetStyle();
  std::vector<char> UT(static_cast<std::size_t>(Style.TextStyles.Count()), 0), UP(static_cast<std::size_t>(Style.ParaStyles.Count()), 0),
      UL(static_cast<std::size_t>(Style.ListStyles.Count()), 0);
  // A std::function, so that the lambda can call itself for nested documents; a style used only in
  // a table cell counts as used.
  std::function<void(const TCustomQXData&)> Walk = [&](const TCustomQXData& D) {
    for (int i = 0; i < D.ItemCount(); ++i) {
      const TCustomQXItemInfo* It = D.GetItem(i);
      auto Mark = [](std::vector<char>& V, int No) { if (No >= 0 && No < static_cast<int>(V.size())) V[static_cast<std::size_t>(No)] = 1; };
      if (It->IsText()) Mark(UT, It->StyleNo);
      Mark(UP, It->ParaNo);
      if (auto* Tab = dynamic_cast<const TQXTabItemInfo*>(It)) Mark(UT, Tab->TextStyleNo);
      if (auto* Mk = dynamic_cast<const TQXMarkerItemInfo*>(It)) Mark(UL, Mk->ListNo);
      for (int s = 0; s < It->SubDocumentCount(); ++s)
        if (TCustomQXData* Sub = It->GetSubDocument(s)) Walk(*Sub);
    }
  };
  Walk(*FData);
  // Text and paragraph style 0 stay even when unused, because LoadText makes its items with text
  // style 0 and other code can count on a first style. List styles have no such entry.
  if (!UT.empty()) UT[0] = 1;
  if (!UP.empty()) UP[0] = 1;
  TStyleMaps M;
  auto Compact = [](auto& Coll, std::vector<char>& Used, std::vector<int>& Map, bool Enabled) {
    Map.resize(Used.size());
    int Next = 0;
    // With Used = {1, 0, 1} the map is {0, -1, 1}. The -1 is not looked up by an item, as no item
    // uses that style. A kind that isn't to be cleaned gets the identity map.
    for (std::size_t i = 0; i < Used.size(); ++i) Map[i] = (!Enabled || Used[i]) ? Next++ : -1;
    if (!Enabled) return;
    // Goes from the end, so a deletion doesn't shift the indexes still to be visited.
    for (int i = static_cast<int>(Used.size()) - 1; i >= 0; --i)
      if (!Used[static_cast<std::size_t>(i)]) Coll.Delete(i);
  };
  Compact(Style.TextStyles, UT, M.Text, TextStyles);
  Compact(Style.ParaStyles, UP, M.Para, ParaStyles);
  Compact(Style.ListStyles, UL, M.List, ListStyles);
  // Only the top-level items are visited here; MapItem goes into nested documents itself.
  for (int i = 0; i < FData->ItemCount(); ++i) MapItem(*FData->GetItem(i), M);
}

bool TCustomQuillon::BeforeChange(bool) { return true; }
void TCustomQuillon::Change() {}

// Returning false refuses the change, so a read-only editor turns down edits that ask first.
bool TCustomQuillonEdit::BeforeChange(bool) { return !ReadOnly; }

void TCustomQuillonEdit::Change() {
  // Counted before the handler runs, so OnChange already sees the new count.
  ++FChangeCount;
  if (OnChange) OnChange(this);
}

}  // namespace qx

namespace qx {

void TCustomQXData::SaveQXFToStream(TStream& Stream, bool AsText, int First, int Last) const {
  TQXFWriteSource S;
  // Data without a style is saved with a null style; GetStyle is called only when there is one.
  S.Style = HasStyle() ? &GetStyle() : nullptr;
  S.Data = this;
  S.First = First;
  S.Last = Last;
  SaveQXF(Stream, S, AsText);
}

bool TCustomQXData::InsertQXFFromStream(TStream& Stream, int Index) {
  // With a parent editor the insertion goes through it, so that its style is used and, for its
  // main data, document objects are taken over. Without one they are dropped.
  if (TCustomQuillon* E = GetParentControl()) return E->InsertQXFFromStreamEx(*this, Stream, Index);
  return QXFInsertIntoData(*this, GetStyle(), nullptr, Stream, Index);
}

}  // namespace qx
