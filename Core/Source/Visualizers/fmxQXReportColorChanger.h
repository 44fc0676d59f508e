// The base item of colour changers and value visualizers (TQXReportCustomValueVisualizerBase:
// name, value text, value range, and a stable positive Id by which report cells refer to
// it), their collection with unique Ids (TQXReportCustomValueVisualizerCollection), and the
// colour changer item with its collection, as far as a report table stores them. Turning
// values into colours and drawing come with the visualizer units.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics/Colors.h"
#include "Quillon/QXTypes.h"
#include "Rtl/Collections.h"
#include "Rtl/Variant.h"

namespace qx {

/// Id of a visualizer or colour changer; -1 means none, assigned Ids are 1..2147483646.
using TQXValueVisualizerId = std::int32_t;

class TQXReportCustomValueVisualizerBase : public TCollectionItem {
 public:
  explicit TQXReportCustomValueVisualizerBase(TCollection* ACollection);

  String Name;
  Variant MinValue = Variant::Null();
  Variant MaxValue = Variant::Null();
  String ValueString;
  bool AutoMinValue = true;
  bool AutoMaxValue = true;

  /// The Id, drawn on first request: pseudo-random, unique in the collection and not one of
  /// its ForbiddenIds. A stored Id is kept as read.
  TQXValueVisualizerId GetId();
  /// This item's Id becomes Source's (drawn for Source first when it has none).
  void AssignIdFrom(TQXReportCustomValueVisualizerBase& Source);

  /// From another base item: everything but the Id.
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
  /// Index of the first item with that Id; -1 for a negative Id or none.
  int FindById(TQXValueVisualizerId Id);
  /// The item with that Id, or null.
  TQXReportCustomValueVisualizerBase* FindItemById(TQXValueVisualizerId Id);
  /// Assign, then every item takes the Id of the source item at its index.
  void AssignWithId(TQXReportCustomValueVisualizerCollection& Source);
  /// Ids no item may be given (filled by hosts; empty by default).
  std::vector<TQXValueVisualizerId>& GetForbiddenIds() { return FForbiddenIds; }

 private:
  std::vector<TQXValueVisualizerId> FForbiddenIds;
};

class TQXReportColorChangerItem : public TQXReportCustomValueVisualizerBase {
 public:
  explicit TQXReportColorChangerItem(TCollection* ACollection);

  TAlphaColor ColorBegin = 0xFF63BE7B;
  TAlphaColor ColorMiddle = 0xFFFFEB84;  // 0: a two-stop scale
  TAlphaColor ColorEnd = 0xFFF8696B;
  TQXOpacity OpacityBegin = QXOpaque, OpacityMiddle = QXOpaque, OpacityEnd = QXOpaque;
  float GetPercentMiddle() const { return FPercentMiddle; }
  /// Clamped to 0..100.
  void SetPercentMiddle(float Value);

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  static const TPropertyTable& ClassProperties();

 private:
  float FPercentMiddle = 50.0f;
};

class TQXReportColorChangers : public TQXReportCustomValueVisualizerCollection {
 public:
  explicit TQXReportColorChangers(TPersistent* AOwner);
  TQXReportColorChangerItem* Add() { return static_cast<TQXReportColorChangerItem*>(TCollection::Add()); }
  TQXReportColorChangerItem* GetItem(int Index) const { return static_cast<TQXReportColorChangerItem*>(Items(Index)); }
};

/// Base of the background value visualizers; the visualizer kinds derive from it.
class TQXReportCustomValueVisualizer : public TQXReportCustomValueVisualizerBase {
 public:
  using TQXReportCustomValueVisualizerBase::TQXReportCustomValueVisualizerBase;
};

/// The background visualizers of a table; items keep their own classes when copied.
class TQXReportValueVisualizers : public TQXReportCustomValueVisualizerCollection {
 public:
  explicit TQXReportValueVisualizers(TPersistent* AOwner);
  TQXReportCustomValueVisualizer* GetItem(int Index) const {
    return static_cast<TQXReportCustomValueVisualizer*>(Items(Index));
  }
};

}  // namespace qx
