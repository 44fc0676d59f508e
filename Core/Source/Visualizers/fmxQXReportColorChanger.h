// The base item of colour changers and value visualizers (TQXReportCustomValueVisualizerBase:
// name, value text, value range widened by the values of a generation, and a stable positive
// Id by which report cells refer to it), their collection with unique Ids
// (TQXReportCustomValueVisualizerCollection), and the colour changer (TQXReportColorChangerItem,
// a value mapped onto a two- or three-stop colour scale) with its collection. The visualizers
// themselves are in fmxQXReportValueVisualizer.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/Colors.h"
#include "Graphics/Types.h"
#include "Quillon/QXTypes.h"
#include "Rtl/Collections.h"
#include "Rtl/Variant.h"

namespace qx {

class TCanvas;
class TQXGraphicInterface;

/// Id of a visualizer or colour changer; -1 means none, assigned Ids are 1..2147483646.
using TQXValueVisualizerId = std::int32_t;

class TQXReportCustomValueVisualizerBase : public TCollectionItem {
 public:
  explicit TQXReportCustomValueVisualizerBase(TCollection* ACollection);

  String Name;
  Variant MinValue = Variant::Null();
  Variant MaxValue = Variant::Null();
  /// Evaluated per report cell to give the cell's value for this item.
  String ValueString;
  bool AutoMinValue = true;
  bool AutoMaxValue = true;

  /// The Id, drawn on first request: pseudo-random, unique in the collection and not one of
  /// its ForbiddenIds. A stored Id is kept as read.
  TQXValueVisualizerId GetId();
  /// This item's Id becomes Source's (drawn for Source first when it has none).
  void AssignIdFrom(TQXReportCustomValueVisualizerBase& Source);

  /// Widens MinValue / MaxValue (where their Auto flag is set) to include Value. Empty and
  /// null values are ignored, and so is a value that cannot be ordered against a bound (text
  /// that is no number against numeric bounds): it never raises.
  void ProcessValue(const Variant& Value);
  /// The number a value or bound stands for: text read as a number (0 when it is none),
  /// True 1 and False 0, other kinds converted (empty 0; 0 when they do not convert).
  static long double GetFloat(const Variant& V) noexcept;

  /// The default of AutoMinValue and AutoMaxValue (True; a class with a fixed range says False).
  virtual bool GetDefaultAutoRange() const { return true; }

  /// From another base item: everything but the Id. Other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;
  /// "IDProp": the Id, always.
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  TQXValueVisualizerId FId = -1;
};

class TQXReportCustomValueVisualizerCollection : public TOwnedCollection {
 public:
  using TOwnedCollection::TOwnedCollection;
  /// Index of the first item with that Id; -1 for a negative Id or none. Gives Ids to the
  /// items that have none (except for a negative Id, which touches no item).
  int FindById(TQXValueVisualizerId Id);
  /// The item with that Id, or null.
  TQXReportCustomValueVisualizerBase* FindItemById(TQXValueVisualizerId Id);
  /// Assign, then every item takes the Id of the source item at its index, so that cells
  /// pointing at the source's items point at the copies.
  void AssignWithId(TQXReportCustomValueVisualizerCollection& Source);
  /// Ids no item may be given (filled by hosts; empty by default).
  std::vector<TQXValueVisualizerId>& GetForbiddenIds() { return FForbiddenIds; }

 private:
  std::vector<TQXValueVisualizerId> FForbiddenIds;
};

/// Maps a value onto a colour scale from AlphaColorBegin (at MinValue) over AlphaColorMiddle
/// (at PercentMiddle per cent of the range; 0 for none) to AlphaColorEnd (at MaxValue), with an
/// opacity interpolated the same way.
class TQXReportColorChangerItem : public TQXReportCustomValueVisualizerBase {
 public:
  static constexpr TAlphaColor DefaultColorBegin = 0xFF63BE7B;
  static constexpr TAlphaColor DefaultColorMiddle = 0xFFFFEB84;
  static constexpr TAlphaColor DefaultColorEnd = 0xFFF8696B;

  explicit TQXReportColorChangerItem(TCollection* ACollection);

  TAlphaColor GetAlphaColorBegin() const { return FColorBegin; }
  void SetAlphaColorBegin(TAlphaColor Value) { FColorBegin = Value; }
  TAlphaColor GetAlphaColorMiddle() const { return FColorMiddle; }
  void SetAlphaColorMiddle(TAlphaColor Value) { FColorMiddle = Value; }
  TAlphaColor GetAlphaColorEnd() const { return FColorEnd; }
  void SetAlphaColorEnd(TAlphaColor Value) { FColorEnd = Value; }
  TQXOpacity OpacityBegin = QXOpaque, OpacityMiddle = QXOpaque, OpacityEnd = QXOpaque;
  float GetPercentMiddle() const { return FPercentMiddle; }
  /// Clamped to 0..100 (NaN keeps the current value).
  void SetPercentMiddle(float Value);

  /// Colour (always opaque) and opacity for Value. False, Color and Opacity untouched, when
  /// Value or a bound is null. An empty range gives the begin colour as stored.
  bool GetColor(const Variant& Value, TAlphaColor& Color, TQXOpacity& Opacity) const;
  /// Colour and opacity at fraction t (clamped to 0..1) of the scale.
  void DoGetColor(float t, TAlphaColor& Color, TQXOpacity& Opacity) const;
  /// Paints the scale into Rect of Canvas, one vertical line per pixel column, blending
  /// translucent stops over BackgroundColor; for designers that show a colour changer. A
  /// rectangle at most one pixel wide gets the begin colour only.
  void DrawGradient(TCanvas& Canvas, const TRectF& Rect, TAlphaColor BackgroundColor,
                    TQXGraphicInterface& GraphicInterface) const;

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  TAlphaColor FColorMiddle = DefaultColorMiddle;  // 0: a two-stop scale
  TAlphaColor FColorEnd = DefaultColorEnd;
  TAlphaColor FColorBegin = DefaultColorBegin;
  float FPercentMiddle = 50.0f;
};

class TQXReportColorChangers : public TQXReportCustomValueVisualizerCollection {
 public:
  explicit TQXReportColorChangers(TPersistent* AOwner);
  TQXReportColorChangerItem* Add() { return static_cast<TQXReportColorChangerItem*>(TCollection::Add()); }
  TQXReportColorChangerItem* GetItem(int Index) const { return static_cast<TQXReportColorChangerItem*>(Items(Index)); }
};

}  // namespace qx
