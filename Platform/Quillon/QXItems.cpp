// Document items and the registry of custom item classes.
#include "Quillon/QXItems.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "Graphics/Picture.h"
#include "Quillon/QXData.h"
#include "Quillon/QXSlabs.h"
#include "Quillon/QXUtils.h"
#include "Quillon/QXWriterContext.h"

namespace qx {

// A generated document holds a great many items, most of them plain text: the common part
// stays at the virtual table, the style numbers and one tagged pointer, so that a text item
// with its compact text takes 40 bytes.
static_assert(sizeof(TCustomQXItemInfo) <= 2 * sizeof(void*) + 2 * sizeof(int));
// A text item may add just its compact text to the common part; one more field would be paid for
// by every run of every document.
static_assert(sizeof(TQXTextItemInfo) <= sizeof(TCustomQXItemInfo) + sizeof(TQXCompactText));
// An alignment of 8 leaves three zero bits at the bottom of an owner pointer, and FLink keeps the
// start code and the extras flag there.
static_assert(alignof(TCustomQXData) >= 8, "the item's start shares the owner pointer's low bits");

// An item that starts a paragraph is left alone for either value; only items inside a paragraph
// switch between a new line and continuing.
void TCustomQXItemInfo::SetBR(bool Value) {
  if (GetStart() == qxisParagraph) return;
  SetStart(Value ? qxisLine : qxisContinue);
}

// Makes the extras on first use. The reference stays good until DropExtras, which
// SetPageBreakBefore and CopyExtras may call.
TCustomQXItemInfo::TExtras& TCustomQXItemInfo::Extras() {
  if (HasExtras()) return *ExtrasPtr();
  auto* E = new TExtras;
  // FLink has room for one pointer. It will point at the extras, so the owner is read now and kept
  // inside them.
  E->OwnerData = GetOwnerData();
  // The bits outside the pointer are carried over, so the item's start does not change.
  FLink = (FLink & ~PointerMask) | reinterpret_cast<std::uintptr_t>(E) | ExtrasBit;
  return *E;
}

void TCustomQXItemInfo::DropExtras() noexcept {
  if (!HasExtras()) return;
  TExtras* E = ExtrasPtr();
  // The owner goes back into FLink before the extras that hold it are deleted.
  FLink = (FLink & ~(PointerMask | ExtrasBit)) | reinterpret_cast<std::uintptr_t>(E->OwnerData);
  delete E;
}

void TCustomQXItemInfo::SetTag(String Value) {
  // An empty value on an item without extras allocates nothing; with extras it clears the old tag.
  // SetHint follows the same rule.
  if (HasExtras() || !Value.empty()) Extras().Tag = std::move(Value);
}

void TCustomQXItemInfo::SetHint(String Value) {
  if (HasExtras() || !Value.empty()) Extras().Hint = std::move(Value);
}

void TCustomQXItemInfo::SetPageBreakBefore(bool Value) {
  // A page break has two homes: at a paragraph start it is the start code itself, elsewhere it is
  // a flag in the extras. The comparison covers both paragraph codes, with and without a break.
  if (StartCode() >= qxisParagraph) {
    SetStartCode(Value ? PageBreakCode : std::uintptr_t{qxisParagraph});
    // The flag is cleared so that the break is recorded in one place only and cannot return when
    // the start changes.
    if (HasExtras()) ExtrasPtr()->PageBreakBefore = false;
  } else if (Value) {
    Extras().PageBreakBefore = true;
  } else if (HasExtras()) {
    TExtras& E = *ExtrasPtr();
    E.PageBreakBefore = false;
    if (E.Tag.empty() && E.Hint.empty() && !E.Checkpoint) DropExtras();  // it held only the break
  }
}

void TCustomQXItemInfo::MovePageBreakOut(TQXItemStart Value) {
  // Keeps the break when an item stops starting a paragraph: the start code can no longer express
  // it, so it moves into the extras. A start other than qxisLine is stored as qxisContinue.
  Extras().PageBreakBefore = true;
  SetStartCode(Value == qxisLine ? std::uintptr_t{qxisLine} : std::uintptr_t{qxisContinue});
}

TQXCheckpointData& TCustomQXItemInfo::AddCheckpoint() {
  TExtras& E = Extras();
  // An existing checkpoint is returned unchanged, not replaced by a fresh one.
  if (!E.Checkpoint) E.Checkpoint.emplace();
  return *E.Checkpoint;
}

StringView TCustomQXItemInfo::GetText() const { return {}; }

// The base class has nowhere to keep text, so classes that hold some have to override this.
void TCustomQXItemInfo::SetText(String) {
  throw EQuillonError(u"Item of style " + AsciiToString(std::to_string(StyleNo)) + u" holds no text");
}

// Copies tag, hint and checkpoint; the owner and the page break stay this item's own.
void TCustomQXItemInfo::CopyExtras(const TCustomQXItemInfo& Source) {
  if (!Source.HasExtras()) {
    if (!HasExtras()) return;
    // A source without extras means empty ones here. The block can go unless it still records this
    // item's own page break; in that case only the copied parts are cleared.
    if (!ExtrasPtr()->PageBreakBefore) return DropExtras();
    TExtras& E = *ExtrasPtr();
    E.Tag.clear();
    E.Hint.clear();
    E.Checkpoint.reset();
    return;
  }
  const TExtras& S = *Source.ExtrasPtr();
  TExtras& E = Extras();
  E.Tag = S.Tag;
  E.Hint = S.Hint;
  E.Checkpoint = S.Checkpoint;
}

std::unique_ptr<TCustomQXItemInfo> TCustomQXItemInfo::Clone() const {
  // CloneItem makes the right class with that class's own fields, and the common fields are filled
  // in here. The owner is not copied.
  auto Copy = CloneItem();
  Copy->StyleNo = StyleNo;
  Copy->ParaNo = ParaNo;
  Copy->SetStartCode(StartCode());  // with a paragraph's page break
  // With no extras on either side the start code already says everything. Otherwise the page break
  // is set separately, because CopyExtras leaves it out.
  if (HasExtras() || Copy->HasExtras()) {
    Copy->CopyExtras(*this);
    Copy->SetPageBreakBefore(GetPageBreakBefore());
  }
  return Copy;
}

// The style number, start and owner stay this item's own. Text is taken over only when both items
// hold text.
void TCustomQXItemInfo::Assign(const TPersistent* Source) {
  auto* S = dynamic_cast<const TCustomQXItemInfo*>(Source);
  if (!S) return TPersistent::Assign(Source);
  if (S == this) return;
  ParaNo = S->ParaNo;
  CopyExtras(*S);
  if (IsText() && S->IsText()) SetText(String(S->GetText()));
}

// The defaults from here on make an item that has no subdocument, ignores being inserted, and
// reads and writes no properties. A class overrides just the parts it supports.
bool TCustomQXItemInfo::GetBoolValue(int) const { return false; }
TCustomQXData* TCustomQXItemInfo::GetSubDocument(int) const { return nullptr; }
void TCustomQXItemInfo::Inserting(TCustomQXData*, StringView, bool) {}
void TCustomQXItemInfo::Inserted(TCustomQXData*, int) {}
void TCustomQXItemInfo::ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits, TQXStyleUnits, bool) {}
void TCustomQXItemInfo::WriteQXFProperties(TQXFProperties&) const {}
bool TCustomQXItemInfo::ReadQXFProperty(const String&, const TQXFValue&) { return false; }

void TCustomQXItemInfo::FillRTFTables(TQXRTFTables*, TQXRTFListOverrideCounts*, const TCustomQXData&) const {}
// The saving defaults write nothing and return false.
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
  // Built from the drawing number as text and the item's hint.
  return {AsciiToString(std::to_string(DrawingId)), GetHint()};
}

// --- text item slabs ------------------------------------------------------------------------

namespace {
using TTextItemSlabs = TQXSlabs<sizeof(TQXTextItemInfo), alignof(TQXTextItemInfo), TQXTextItemInfo>;
}  // namespace

// The size is passed on because a class derived from the text item would arrive here with its own,
// possibly larger, size. The sized delete has to hand back the same number.
void* TQXTextItemInfo::operator new(std::size_t Size) { return TTextItemSlabs::New(Size); }
void TQXTextItemInfo::operator delete(void* P, std::size_t Size) noexcept { TTextItemSlabs::Delete(P, Size); }

std::size_t QXTextItemSlabBytes() { return TTextItemSlabs::Mapped(); }

// The copy shares the text's block: a template's texts are not copied per record.
std::unique_ptr<TCustomQXItemInfo> TQXTextItemInfo::CloneItem() const {
  auto Copy = std::make_unique<TQXTextItemInfo>(StyleNo);
  Copy->FText = FText;
  return Copy;
}

std::unique_ptr<TCustomQXItemInfo> TQXTabItemInfo::CloneItem() const {
  // The text style is passed, not StyleNo, which Clone sets afterwards.
  return std::make_unique<TQXTabItemInfo>(TextStyleNo);
}

std::unique_ptr<TCustomQXItemInfo> TQXMarkerItemInfo::CloneItem() const {
  auto M = std::make_unique<TQXMarkerItemInfo>(ListNo, Level, StartFrom, Reset);
  // The computed counter and text go along, so the copy reads like the original without markers
  // being counted again.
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

// --- sizing and painting defaults ------------------------------------------------------------

namespace {

// A length in Style's units as pixels at Ppi; a length that is not 0 is at least one pixel.
float Px(const TQXStyle& Style, TQXStyleLength L, double Ppi) {
  if (L == 0) return 0;
  float V = static_cast<float>(L / QXUnitsPerInch(Style.GetUnits()) * Ppi);
  // At 1440 units per inch and 96 pixels per inch a length of 1 is about 0.07 pixels and becomes
  // 1; -1 becomes -1. Thin borders thus do not vanish.
  if (std::fabs(V) < 1) V = L > 0 ? 1.0f : -1.0f;
  return V;
}

// With a device its own resolution wins; Ppi is the fallback. The two directions are separate
// because a device can differ between them.
double PpiX(const TQXScreenAndDevice* PSaD, int Ppi) { return PSaD ? PSaD->DevicePpiX : Ppi; }
double PpiY(const TQXScreenAndDevice* PSaD, int Ppi) { return PSaD ? PSaD->DevicePpiY : Ppi; }

}  // namespace

// The measuring defaults build on each other: the Ex forms pick the device's resolution and call
// the plain ones, which end at GetImageWidth and GetImageHeight. A class that overrides these two
// gets all sizes right.
int TCustomQXItemInfo::GetImageWidth(const TQXStyle&, int) const { return 0; }
int TCustomQXItemInfo::GetImageHeight(const TQXStyle&, int) const { return 0; }
int TCustomQXItemInfo::GetImageWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi) const {
  return GetImageWidth(Style, PSaD ? PSaD->DevicePpiX : Ppi);
}
int TCustomQXItemInfo::GetImageHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi) const {
  return GetImageHeight(Style, PSaD ? PSaD->DevicePpiY : Ppi);
}
float TCustomQXItemInfo::GetWidth(const TQXStyle& Style, int Ppi, int) const {
  return static_cast<float>(GetImageWidth(Style, Ppi));
}
float TCustomQXItemInfo::GetHeight(const TQXStyle& Style, int Ppi, int) const {
  return static_cast<float>(GetImageHeight(Style, Ppi));
}
float TCustomQXItemInfo::GetWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi,
                                    int MinLineWidth) const {
  return GetWidth(Style, PSaD ? PSaD->DevicePpiX : Ppi, MinLineWidth);
}
float TCustomQXItemInfo::GetHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi,
                                     int MinLineWidth) const {
  return GetHeight(Style, PSaD ? PSaD->DevicePpiY : Ppi, MinLineWidth);
}
// An item that does not override the painting methods takes up its measured space but draws
// nothing.
void TCustomQXItemInfo::Paint(float, float, TQXFMXCanvas*, TQXItemDrawStates, const TQXDrawItem&, TCustomQXData&, bool,
                              bool) {}
void TCustomQXItemInfo::PaintAt(TQXFMXCanvas*, const TRectF&, TQXColorMode, bool, const TQXStyle&, int,
                                TCustomQuillon*, bool) {}
void TCustomQXItemInfo::Print(TQXFMXCanvas*, float, float, float, bool, bool, bool, const TQXScreenAndDevice*,
                              const TQXMultiDrawItemPart*, TQXColorMode, TCustomQXData&, const TQXDrawItem&, int, bool) {}
bool TCustomQXItemInfo::PrintToBitmap(TBitmap&, bool, TCustomQXData&, const TQXDrawItem&, const TQXMultiDrawItemPart*,
                                      TQXColorMode, bool) {
  return false;
}

// --- rectangle items ---------------------------------------------------------------------------

float TQXRectItemInfo::GetWidth(const TQXStyle& Style, int Ppi, int) const {
  // GetBorderWidth is the extra room on one side, so it counts twice: a 100 pixel picture with 2
  // pixels a side is 104 wide.
  return static_cast<float>(GetImageWidth(Style, Ppi)) + 2 * Px(Style, GetBorderWidth(), Ppi);
}
float TQXRectItemInfo::GetHeight(const TQXStyle& Style, int Ppi, int) const {
  return static_cast<float>(GetImageHeight(Style, Ppi)) + 2 * Px(Style, GetBorderHeight(), Ppi);
}
float TQXRectItemInfo::GetWidthEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi,
                                  int MinLineWidth) const {
  // Without a device this goes back to the virtual GetWidth, so overrides of that method still
  // apply.
  if (!PSaD) return GetWidth(Style, Ppi, MinLineWidth);
  return static_cast<float>(GetImageWidthEx(Style, PSaD, Ppi)) + 2 * Px(Style, GetBorderWidth(), PSaD->DevicePpiX);
}
float TQXRectItemInfo::GetHeightEx(const TQXStyle& Style, const TQXScreenAndDevice* PSaD, int Ppi,
                                   int MinLineWidth) const {
  if (!PSaD) return GetHeight(Style, Ppi, MinLineWidth);
  return static_cast<float>(GetImageHeightEx(Style, PSaD, Ppi)) + 2 * Px(Style, GetBorderHeight(), PSaD->DevicePpiY);
}

// Draws everything but the content, in a fixed order: background, selection, then border. Derived
// classes draw their content after this call, on top of the background and the selection.
void TQXRectItemInfo::PaintDef(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State,
                               const TQXDrawItem& DrawItem, TCustomQXData& Data, bool Printing,
                               const TQXScreenAndDevice* PSaD, TQXColorMode ColorMode, bool DarkMode) {
  if (!Canvas || Hidden) return;
  const TQXStyle& Style = Data.GetStyle();
  TQXGraphicInterface& GI = Style.GetGraphicInterface();
  const int Ppi = Data.GetRootProperties().GetRealDocumentPixelsPerInch();
  // The device's resolution counts only when printing; on screen lengths use the document's.
  const double RX = Printing ? PpiX(PSaD, Ppi) : Ppi, RY = Printing ? PpiY(PSaD, Ppi) : Ppi;
  TRectF Box(X, Y, X + DrawItem.Rect.Width(), Y + DrawItem.Rect.Height());
  // The spacing lies outside the border, so the box shrinks by it before anything is filled.
  Box.Inflate(-Px(Style, HSpacing, RX), -Px(Style, VSpacing, RY));
  // The same border width is converted once per direction, as the resolutions may differ.
  const float BX = Px(Style, BorderWidth, RX), BY = Px(Style, BorderWidth, RY);
  const TCustomQuillon* Control = Data.GetParentControl();
  TRectF Inner = Box;
  Inner.Inflate(-BX, -BY);
  // A colour of 0 means no background.
  if (BackgroundColor && !Inner.IsEmpty())
    GI.FillColorRect(Canvas, Inner, QX_GetBackColor(Control, BackgroundColor, ColorMode, DarkMode), 255);
  if (State.Contains(qxidsSelected))
    GI.FillColorRect(Canvas, Box, Style.GetSelectionColor(State.Contains(qxidsControlFocused), true),
                     GetPhysicalOpacity(Style.GetSelOpacity()));
  if (BorderWidth > 0 && !Box.IsEmpty()) {
    // A border colour of 0 means opaque black.
    const TAlphaColor C = QX_GetColor(Control, BorderColor ? BorderColor : TAlphaColor(0xFF000000), ColorMode, DarkMode);
    GI.FillColorRect(Canvas, {Box.Left, Box.Top, Box.Right, Box.Top + BY}, C, 255);
    GI.FillColorRect(Canvas, {Box.Left, Box.Bottom - BY, Box.Right, Box.Bottom}, C, 255);
    // The side strips run only between the top and bottom ones, so no corner is filled twice.
    GI.FillColorRect(Canvas, {Box.Left, Box.Top + BY, Box.Left + BX, Box.Bottom - BY}, C, 255);
    GI.FillColorRect(Canvas, {Box.Right - BX, Box.Top + BY, Box.Right, Box.Bottom - BY}, C, 255);
  }
}

void TQXRectItemInfo::Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State,
                            const TQXDrawItem& DrawItem, TCustomQXData& Data, bool, bool) {
  PaintDef(X, Y, Canvas, State, DrawItem, Data, false);
}

void TQXRectItemInfo::Print(TQXFMXCanvas* Canvas, float X, float Y, float, bool Printing, bool, bool,
                            const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart*, TQXColorMode ColorMode,
                            TCustomQXData& Data, const TQXDrawItem& DrawItem, int, bool) {
  // An empty state keeps the selection out of the output. A given device counts as printing even
  // if Printing is false, so its resolution is used.
  PaintDef(X, Y, Canvas, {}, DrawItem, Data, Printing || PSaD, PSaD, ColorMode, false);
}

void TQXRectItemInfo::ConvertToDifferentUnits(TQXStyle&, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits, bool) {
  // Each length in the style's units has to be listed; one left out would keep its number and so
  // change its real size.
  for (TQXStyleLength* L : {&Padding, &BorderWidth, &HSpacing, &VSpacing})
    *L = TQXStyle::GetAsDifferentUnitsEx(*L, OldUnits, NewUnits);
}

// Shared by the clones of derived classes. A new field of the rectangle item has to be added here
// or copies lose it.
void TQXRectItemInfo::CopyRectTo(TQXRectItemInfo& T) const {
  T.VAlign = VAlign;
  T.Padding = Padding;
  T.BorderWidth = BorderWidth;
  T.HSpacing = HSpacing;
  T.VSpacing = VSpacing;
  T.BorderColor = BorderColor;
  T.BackgroundColor = BackgroundColor;
  T.Hidden = Hidden;
}

// --- pictures ------------------------------------------------------------------------------------

TQXGraphicItemInfo::TQXGraphicItemInfo(std::unique_ptr<TQXGraphicFM> AGraphic)
    : TQXRectItemInfo(qxsPicture), FGraphic(std::move(AGraphic)) {}

TQXGraphicItemInfo::~TQXGraphicItemInfo() = default;

void TQXGraphicItemInfo::SetGraphic(std::unique_ptr<TQXGraphicFM> AGraphic) {
  FGraphic = std::move(AGraphic);
  // The cached bitmap and the failure mark belong to the old picture; if they stayed, the new one
  // would never be decoded.
  FDecoded.reset();
  FDecodeFailed = false;
}

TSizeF TQXGraphicItemInfo::GetImageSize(const TQXStyle& Style, float PpiX, float PpiY) const {
  const int GW = FGraphic ? FGraphic->GetWidth() : 0, GH = FGraphic ? FGraphic->GetHeight() : 0;
  // Without a set size a picture pixel counts as 1/96 inch: 192 pixels at 300 pixels per inch come
  // out 600 wide.
  float W = ImageWidth > 0 ? Px(Style, ImageWidth, PpiX) : GW * PpiX / 96.0f;
  float H = ImageHeight > 0 ? Px(Style, ImageHeight, PpiY) : GH * PpiY / 96.0f;
  // One side given: the other keeps the picture's aspect.
  if (ImageWidth > 0 && ImageHeight <= 0 && GW > 0) H = W * static_cast<float>(GH) / static_cast<float>(GW) * PpiY / PpiX;
  // For a 400 x 300 picture a height of 150 pixels gives a width of 200 at equal resolutions. The
  // last factor corrects unequal ones: at 600 across and 300 down the width becomes 400.
  if (ImageHeight > 0 && ImageWidth <= 0 && GH > 0) W = H * static_cast<float>(GW) / static_cast<float>(GH) * PpiX / PpiY;
  return {std::max(0.0f, W), std::max(0.0f, H)};
}

int TQXGraphicItemInfo::GetImageWidth(const TQXStyle& Style, int Ppi) const {
  return static_cast<int>(std::lround(GetImageSize(Style, static_cast<float>(Ppi), static_cast<float>(Ppi)).Width));
}
int TQXGraphicItemInfo::GetImageHeight(const TQXStyle& Style, int Ppi) const {
  return static_cast<int>(std::lround(GetImageSize(Style, static_cast<float>(Ppi), static_cast<float>(Ppi)).Height));
}

std::shared_ptr<TBitmap> TQXGraphicItemInfo::GetDecodedBitmap() const {
  // Decoding happens at most once per picture. After a failure, or without a picture, FDecoded is
  // null and that is what the caller gets.
  if (FDecoded || FDecodeFailed || !FGraphic) return FDecoded;
  TQXImagePixels Pixels;
  if (!FGraphic->Decode(Pixels) || Pixels.Width <= 0 || Pixels.Height <= 0) {
    // Remembered so that a picture which cannot be decoded is not tried again at every paint.
    FDecodeFailed = true;
    return nullptr;
  }
  auto B = std::make_shared<TBitmap>(Pixels.Width, Pixels.Height);
  cairo_surface_t* S = B->GetSurface();
  // Cairo requires a flush before its pixels are accessed directly and mark_dirty after they were
  // changed.
  cairo_surface_flush(S);
  unsigned char* Bytes = cairo_image_surface_get_data(S);
  // Rows of the surface may be padded, so they are found through the stride, while the decoded
  // pixels lie row after row without gaps.
  const int Stride = cairo_image_surface_get_stride(S);
  for (int y = 0; y < Pixels.Height; ++y) {
    auto* Row = reinterpret_cast<std::uint32_t*>(Bytes + static_cast<std::ptrdiff_t>(y) * Stride);
    for (int x = 0; x < Pixels.Width; ++x) {
      const std::uint32_t P = Pixels.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Pixels.Width) +
                                            static_cast<std::size_t>(x)];
      const std::uint32_t A = P >> 24;
      // Cairo stores colours multiplied by alpha, the decoded pixels do not. Adding 127 rounds to
      // the nearest value: 200 at alpha 128 gives 25727 / 255 = 100.
      auto Pre = [A](std::uint32_t C) { return (C * A + 127) / 255; };
      Row[x] = (A << 24) | (Pre((P >> 16) & 0xFF) << 16) | (Pre((P >> 8) & 0xFF) << 8) | Pre(P & 0xFF);
    }
  }
  cairo_surface_mark_dirty(S);
  // Cached only now that all pixels are in. A caller's shared pointer keeps the bitmap alive even
  // if SetGraphic drops it here.
  FDecoded = std::move(B);
  return FDecoded;
}

namespace {
// Draws Item's picture inside its frame for a draw item at (X, Y) with lengths at RX x RY.
void DrawPicture(const TQXGraphicItemInfo& Item, float X, float Y, const TQXDrawItem& DrawItem, TQXFMXCanvas* Canvas,
                 const TQXStyle& Style, double RX, double RY) {
  auto Bitmap = Item.GetDecodedBitmap();
  if (!Bitmap || !Canvas || Item.Hidden) return;
  TRectF R(X, Y, X + DrawItem.Rect.Width(), Y + DrawItem.Rect.Height());
  // Takes off the same border room that GetWidth and GetHeight add, so the picture fills just the
  // area measured for it.
  R.Inflate(-Px(Style, Item.GetBorderWidth(), RX), -Px(Style, Item.GetBorderHeight(), RY));
  if (R.IsEmpty()) return;
  TCanvas* C = Style.GetGraphicInterface().UnwrapCanvas(Canvas);
  if (C) C->DrawBitmap(*Bitmap, R);
}
}  // namespace

void TQXGraphicItemInfo::Paint(float X, float Y, TQXFMXCanvas* Canvas, TQXItemDrawStates State,
                               const TQXDrawItem& DrawItem, TCustomQXData& Data, bool, bool) {
  const double Ppi = Data.GetRootProperties().GetRealDocumentPixelsPerInch();
  // The frame comes first, as its background and selection would otherwise cover the picture.
  PaintDef(X, Y, Canvas, State, DrawItem, Data, false);
  DrawPicture(*this, X, Y, DrawItem, Canvas, Data.GetStyle(), Ppi, Ppi);
}

void TQXGraphicItemInfo::Print(TQXFMXCanvas* Canvas, float X, float Y, float, bool, bool, bool,
                               const TQXScreenAndDevice* PSaD, const TQXMultiDrawItemPart*, TQXColorMode ColorMode,
                               TCustomQXData& Data, const TQXDrawItem& DrawItem, int, bool) {
  const int Ppi = Data.GetRootProperties().GetRealDocumentPixelsPerInch();
  // Always treated as printing, unlike the base class; with no device given, the document's
  // resolution is used.
  PaintDef(X, Y, Canvas, {}, DrawItem, Data, true, PSaD, ColorMode, false);
  DrawPicture(*this, X, Y, DrawItem, Canvas, Data.GetStyle(), PpiX(PSaD, Ppi), PpiY(PSaD, Ppi));
}

void TQXGraphicItemInfo::ConvertToDifferentUnits(TQXStyle& Style, TQXStyleUnits OldUnits, TQXStyleUnits NewUnits,
                                                 bool Recursive) {
  TQXRectItemInfo::ConvertToDifferentUnits(Style, OldUnits, NewUnits, Recursive);
  for (TQXStyleLength* L : {&ImageWidth, &ImageHeight}) *L = TQXStyle::GetAsDifferentUnitsEx(*L, OldUnits, NewUnits);
}

std::unique_ptr<TCustomQXItemInfo> TQXGraphicItemInfo::CloneItem() const {
  // The decoded bitmap is not handed on; the copy decodes its own picture when it is first drawn.
  auto G = std::make_unique<TQXGraphicItemInfo>(FGraphic ? FGraphic->Clone() : nullptr);
  CopyRectTo(*G);
  G->ImageWidth = ImageWidth;
  G->ImageHeight = ImageHeight;
  return G;
}

// --- registry -----------------------------------------------------------------------------

namespace {
struct TRegisteredClass {
  String ClassName;
  TQXItemFactory Factory;
};

struct TRegistry {
  // Guards Classes; every function below that touches the map holds it.
  std::mutex Lock;
  std::map<int, TRegisteredClass> Classes;
};

TRegistry& Registry() {
  // Made at the first call, so item classes can be registered from static initialisers in any
  // order, and the language makes that first call thread-safe.
  static TRegistry R;
  return R;
}

bool IsBuiltIn(int StyleNo) {
  // Numbers from 0 up are text styles, and the named negative ones belong to the items built in
  // here.
  return StyleNo >= 0 || StyleNo == qxsBreak || StyleNo == qxsPicture || StyleNo == qxsListMarker ||
         StyleNo == qxsTab || StyleNo == qxsTable;
}
}  // namespace

void RegisterQuillonItemClass(int StyleNo, const String& ClassName, TQXItemFactory Factory) {
  if (IsBuiltIn(StyleNo))
    throw EQuillonError(u"Style number " + AsciiToString(std::to_string(StyleNo)) + u" is reserved");
  if (ClassName.empty() || !Factory) throw EQuillonError(u"Item class needs a name and a factory");
  std::lock_guard G(Registry().Lock);
  // Registering a number again replaces its earlier name and factory.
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
    // The factory is copied under the lock and called after it is released. The mutex is not
    // recursive, so a factory that itself creates or registers items would otherwise block.
    F = It->second.Factory;
  }
  auto Item = F();
  // Set here so a factory need not know the number it was registered under.
  if (Item) Item->StyleNo = StyleNo;
  return Item;
}

std::unique_ptr<TCustomQXItemInfo> CreateQuillonItemByClassName(const String& ClassName) {
  int StyleNo = 0;
  {
    std::lock_guard G(Registry().Lock);
    bool Found = false;
    // The map is ordered by number, so if several classes share a name the lowest number wins.
    for (auto& [No, C] : Registry().Classes)
      if (C.ClassName == ClassName) { StyleNo = No; Found = true; break; }
    if (!Found) return nullptr;
  }
  // Called outside the lock, which it takes itself. If the class is unregistered in between, the
  // result is simply null.
  return CreateQuillonItem(StyleNo);
}

bool IsQuillonItemClassRegistered(int StyleNo) {
  std::lock_guard G(Registry().Lock);
  return Registry().Classes.count(StyleNo) != 0;
}

std::unique_ptr<TCustomQXItemInfo> QuillonTextItemClass(int StyleNo, String Text) {
  return std::make_unique<TQXTextItemInfo>(StyleNo, std::move(Text));
}

// A generated document keeps its texts by the thousand: the text takes just the room it needs.
void TQXTextItemInfo::SetText(String Value) { FText.Assign(Value); }

// A generated document keeps its filled texts by the thousand: a short text grows to just what
// it holds (a copy costs at most ExactGrowthLimit characters), a longer one by an eighth more,
// which keeps filling an item piece by piece linear.
void TQXTextItemInfo::InsertText(std::ptrdiff_t Offset, StringView Text) {
  constexpr std::size_t ExactGrowthLimit = 256;
  const std::size_t Size = FText.size(), Need = Size + Text.size();
  // Offset counts from 1 and is limited to the text: 0 or less inserts at the start, anything past
  // the end appends.
  const std::size_t At = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(Offset, 1, static_cast<std::ptrdiff_t>(Size) + 1) - 1);
  // The last argument is the room to reserve: a text reaching 200 characters gets 200, one
  // reaching 800 gets 900.
  FText.Insert(At, Text, Need <= ExactGrowthLimit ? Need : Need + Need / 8);
}

}  // namespace qx
