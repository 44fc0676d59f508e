// Persistent objects and components: TPersistent with Assign, and TComponent with an
// owner that frees its owned components and free notification, so that every
// non-owning pointer to a component can be cleared before the component dies.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "Rtl/Exceptions.h"
#include "Rtl/Object.h"

namespace qx {

class TFiler;
class TPropertyTable;

class TPersistent : public TObject {
 public:
  /// Copies Source into this object. The base asks Source to AssignTo this object and
  /// raises EConvertError ("Cannot assign a X to a Y") when neither side knows the other.
  virtual void Assign(const TPersistent* Source);
  /// Pseudo-properties written beside the published ones (see Rtl/PropertyStreaming.h).
  virtual void DefineProperties(TFiler& Filer);
  /// The published properties of this object's class (Rtl/PropertyStreaming.h). A class
  /// with published properties overrides it to return its own ClassProperties().
  virtual const TPropertyTable& PublishedProperties() const;
  /// The (empty) table of TPersistent; a descendant's table names it as its parent.
  static const TPropertyTable& ClassProperties();
  /// The object whose name prefixes this one in designers; none by default.
  virtual TPersistent* GetOwner() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

/// Source as a T, where Self is the T being assigned to: copies go between objects of one
/// class nearly always, and then a static cast does what a cast search would; null when
/// Source is no T.
template <typename T>
const T* AssignSourceAs(const TPersistent* Source, const T& Self) {
  if (Source && typeid(*Source) == typeid(Self)) return static_cast<const T*>(Source);
  return dynamic_cast<const T*>(Source);
}

/// P as a T, or null: for objects that are nearly always of exactly class T, which a type
/// compare tells at once; anything else takes the full cast.
template <typename T, typename From>
T* ObjectAs(From* P) {
  if (P && typeid(*P) == typeid(T)) return static_cast<T*>(P);
  return dynamic_cast<T*>(P);
}

enum TOperation { opInsert = 0, opRemove = 1 };

class TComponent : public TPersistent {
 public:
  /// AOwner (may be null) takes ownership: it frees this component when it dies.
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const override { return FOwner; }
  TComponent* Owner() const { return FOwner; }
  const String& GetName() const { return FName; }
  virtual void SetName(const String& NewName);
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  /// Owned component by index (0-based); raises EListError out of range.
  TComponent* Components(int Index) const;
  /// Owned component with this name (case-insensitive), or null.
  TComponent* FindComponent(StringView AName) const;

  /// Moves ownership of AComponent to this component.
  void InsertComponent(TComponent* AComponent);
  /// Releases ownership of AComponent without freeing it.
  void RemoveComponent(TComponent* AComponent);

  /// Asks to be told (Notification opRemove) before AComponent is destroyed; mutual.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  /// True while the destructor runs (the component is being destroyed).
  bool Destroying() const { return FDestroying; }

 protected:
  /// Called for owned and notified components; AOperation opRemove means AComponent is
  /// about to be destroyed and every pointer to it must be cleared.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);

 private:
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;                 // non-owning
  String FName;
  std::vector<TComponent*> FComponents;         // owned
  std::vector<TComponent*> FFreeNotifies;       // non-owning, mutual
  bool FDestroying = false;
};

}  // namespace qx
