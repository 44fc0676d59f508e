// Bindings/BindSource: bind-source adapters, which present the members of the items of a
// list as named fields holding the current item's values, and the object bind source that
// owns an adapter. Both are components, so a report provider can ask to be told when they
// are destroyed (FreeNotification).
//
// A vector of an application's own structs becomes an adapter in a few lines:
//
//   auto* adapter = new TListBindSourceAdapter<Order>(owner, &orders);
//   adapter->AddMember(u"Id", &Order::Id).AddMember(u"Total", &Order::Total)
//          .AddMember(u"Due", [](const Order& o) { return TDateValue{o.Due}; });
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Bindings/Value.h"
#include "Rtl/Classes.h"
#include "Rtl/Exceptions.h"
#include "Rtl/StringList.h"
#include "Rtl/SysUtils.h"

namespace qx {

/// One member of an adapter: its name, its declared type and the value in the current item.
class TBindSourceAdapterField {
 public:
  virtual ~TBindSourceAdapterField() = default;
  virtual const String& MemberName() const = 0;
  /// The declared type of the member (the type of an empty value of it).
  virtual const TTypeInfo* MemberType() const = 0;
  /// The member's value in the adapter's current item; raises EListError without one.
  virtual TValue GetTValue() const = 0;
};

/// Presents a list of items with a current item (ItemIndex, -1 when there is none).
class TBindSourceAdapter : public TComponent {
 public:
  using TComponent::TComponent;

  /// Fills List with the member names, in member order.
  virtual void GetMemberNames(TStrings& List) const = 0;
  /// The fields, one per member in member order.
  virtual int FieldCount() const = 0;
  virtual TBindSourceAdapterField* Fields(int Index) const = 0;
  virtual int ItemCount() const = 0;
  int ItemIndex() const { return FItemIndex; }
  /// Clamped to the items; -1 for an empty list.
  void SetItemIndex(int Value);
  /// Moves to the first item (ItemIndex 0, or -1 for an empty list).
  void First() { SetItemIndex(0); }

 protected:
  int FItemIndex = -1;
};

/// An adapter over a std::vector of records of type T, read through the members added with
/// AddMember. The vector is not owned; it must outlive the adapter or be replaced (SetList).
template <class T>
class TListBindSourceAdapter : public TBindSourceAdapter {
 public:
  explicit TListBindSourceAdapter(TComponent* AOwner = nullptr, const std::vector<T>* AList = nullptr)
      : TBindSourceAdapter(AOwner) {
    SetList(AList);
  }

  /// Replaces the list and moves to its first item.
  void SetList(const std::vector<T>* AList) {
    FList = AList;
    FItemIndex = -1;
    First();
  }
  const std::vector<T>* List() const { return FList; }

  /// A member read through a data member pointer.
  template <class M>
  TListBindSourceAdapter& AddMember(const String& Name, M T::*Member) {
    return AddMember(Name, [Member](const T& item) -> const M& { return item.*Member; });
  }
  /// A member read through a getter; the getter's result type fixes the member's type.
  template <class Getter>
    requires std::is_invocable_v<Getter, const T&>
  TListBindSourceAdapter& AddMember(const String& Name, Getter Get) {
    using R = std::remove_cvref_t<std::invoke_result_t<Getter, const T&>>;
    auto read = [Get](const T& item) { return TValue::From(Get(item)); };
    FFields.push_back(std::make_unique<TField>(this, Name, TypeOf<R>(), std::move(read)));
    return *this;
  }

  /// A member of a declared type read through a getter that makes the value itself (an
  /// enumeration of the application's own, a float of a date identity, ...).
  TListBindSourceAdapter& AddMember(const String& Name, const TTypeInfo* Type, std::function<TValue(const T&)> Get) {
    FFields.push_back(std::make_unique<TField>(this, Name, Type, std::move(Get)));
    return *this;
  }

  void GetMemberNames(TStrings& List) const override {
    List.BeginUpdate();
    List.Clear();
    for (const auto& f : FFields) List.Add(f->MemberName());
    List.EndUpdate();
  }
  int FieldCount() const override { return static_cast<int>(FFields.size()); }
  TBindSourceAdapterField* Fields(int Index) const override {
    if (Index < 0 || Index >= FieldCount()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
    return FFields[Index].get();
  }
  int ItemCount() const override { return FList ? static_cast<int>(std::min<std::size_t>(FList->size(), INT32_MAX)) : 0; }

 private:
  template <class R>
  static const TTypeInfo* TypeOf() {
    return TValue::From(R{}).TypeInfo();
  }

  class TField : public TBindSourceAdapterField {
   public:
    TField(const TListBindSourceAdapter* Owner, String Name, const TTypeInfo* Type, std::function<TValue(const T&)> Read)
        : FOwner(Owner), FName(std::move(Name)), FType(Type), FRead(std::move(Read)) {}
    const String& MemberName() const override { return FName; }
    const TTypeInfo* MemberType() const override { return FType; }
    TValue GetTValue() const override {
      const int i = FOwner->ItemIndex();
      if (i < 0 || i >= FOwner->ItemCount()) throw EListError(u"No current item");
      return FRead((*FOwner->FList)[i]);
    }

   private:
    const TListBindSourceAdapter* FOwner;
    String FName;
    const TTypeInfo* FType;
    std::function<TValue(const T&)> FRead;
  };

  const std::vector<T>* FList = nullptr;
  std::vector<std::unique_ptr<TField>> FFields;
};

/// A bind source that owns the adapter it reads (a component owned by the bind source).
class TObjectBindSource : public TComponent {
 public:
  using TComponent::TComponent;
  ~TObjectBindSource() override;

  /// The adapter in use, or null.
  TBindSourceAdapter* InternalAdapter() const { return FAdapter; }
  /// Takes the adapter (frees the one before); the adapter becomes a component of this one.
  void SetAdapter(std::unique_ptr<TBindSourceAdapter> Adapter);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TBindSourceAdapter* FAdapter = nullptr;  // owned through the component ownership
};

}  // namespace qx
