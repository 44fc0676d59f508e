// Class references, virtual constructors and the class registry. TClassInfo describes one
// class (its name, how to test that it descends from another class, and the constructors
// that can make it); TClassRef<Base> is a class reference that can only ever hold a
// descendant of Base. The registry maps class names to classes so that readers and
// plug-ins can create objects by name; a lookup for a base yields only its descendants.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Rtl/Exceptions.h"
#include "Rtl/Object.h"

namespace qx {

class TCollection;
class TComponent;

class TClassInfo;
/// The description of the dynamic class of Instance when one was made (by ClassOf,
/// a class reference or registration), otherwise null.
const TClassInfo* ClassInfoOf(const TObject& Instance);
/// Records Info as the description of its type (done by TClassInfo::Of).
void RecordClassInfo(const TClassInfo* Info);

/// Run-time description of one class. Obtain it with ClassOf<T>(); there is one per class.
class TClassInfo {
 public:
  const String& ClassName() const noexcept { return FName; }
  const std::type_info& TypeInfo() const noexcept { return *FType; }

  /// True when this class is B or derives (publicly) from B.
  template <typename B>
  bool InheritsFrom() const {
    if (typeid(B) == *FType) return true;
    return InheritsFrom(&Of<B>());
  }

  /// True when this class is Base or derives from it. The answer is remembered per base:
  /// the test itself throws and catches a pointer, which is far too slow for every item
  /// a collection creates.
  bool InheritsFrom(const TClassInfo* Base) const;

  /// True when a constructor taking Args (after decay) was recorded (see Of).
  template <typename... Args>
  bool CanCreate() const {
    return FFactories.count(Key<Args...>()) != 0;
  }
  /// Makes a new object with the constructor whose parameter types are the decayed Args
  /// exactly (pass a TCollection* for an item, a TComponent* for a component, a String for
  /// a text); the caller owns the result. Raises EAbstractError when there is none.
  template <typename... Args>
  std::unique_ptr<TObject> Create(Args&&... args) const {
    auto it = FFactories.find(Key<Args...>());
    if (it == FFactories.end()) NoConstructor();
    auto make = reinterpret_cast<Factory<Args...>>(it->second);
    return std::unique_ptr<TObject>(make(args...));
  }

  /// Records one more constructor (for signatures Of does not find by itself).
  template <typename T, typename... Args>
  void AddConstructor() {
    static_assert(std::is_constructible_v<T, const std::decay_t<Args>&...>);
    FFactories[Key<Args...>()] = reinterpret_cast<void (*)()>(
        static_cast<Factory<Args...>>(&Construct<T, std::decay_t<Args>...>));
  }

  /// The description of T, made on first use. Records the constructors T(),
  /// T(TCollection*), T(TComponent*) and T(const String&) that T has (and is not abstract).
  template <typename T>
  static TClassInfo& Of();

 private:
  TClassInfo();
  template <typename... Args>
  using Factory = TObject* (*)(const std::decay_t<Args>&...);
  template <typename... Args>
  static std::type_index Key() { return std::type_index(typeid(void (*)(std::decay_t<Args>...))); }
  template <typename T, typename... Args>
  static TObject* Construct(const Args&... args) { return new T(args...); }
  [[noreturn]] void NoConstructor() const;

  String FName;
  const std::type_info* FType = nullptr;
  void (*FThrowPointer)() = nullptr;
  bool (*FCatches)(void (*Thrower)()) = nullptr;
  std::unordered_map<std::type_index, void (*)()> FFactories;
  struct TAncestry;
  TAncestry* FAncestry = nullptr;  // the remembered answers of InheritsFrom
};

template <typename T>
TClassInfo& TClassInfo::Of() {
  static_assert(std::is_base_of_v<TObject, T>, "classes of the registry derive from TObject");
  static TClassInfo* info = [] {
    auto* i = new TClassInfo;  // lives as long as the program, like the class itself
    i->FName = ClassNameOf(typeid(T));
    i->FType = &typeid(T);
    i->FThrowPointer = [] { throw static_cast<T*>(nullptr); };
    i->FCatches = [](void (*thrower)()) {
      try {
        thrower();
      } catch (const T*) {
        return true;
      } catch (...) {
      }
      return false;
    };
    if constexpr (!std::is_abstract_v<T>) {
      if constexpr (std::is_default_constructible_v<T>) i->template AddConstructor<T>();
      if constexpr (std::is_constructible_v<T, TCollection*>) i->template AddConstructor<T, TCollection*>();
      if constexpr (std::is_constructible_v<T, TComponent*>) i->template AddConstructor<T, TComponent*>();
      if constexpr (std::is_constructible_v<T, const String&>) i->template AddConstructor<T, String>();
    }
    RecordClassInfo(i);
    return i;
  }();
  return *info;
}

/// The description of T.
template <typename T>
const TClassInfo* ClassOf() { return &TClassInfo::Of<T>(); }

/// A class reference ("class of Base"): null or a class that descends from Base.
template <typename Base>
class TClassRef {
 public:
  constexpr TClassRef() noexcept = default;
  constexpr TClassRef(std::nullptr_t) noexcept {}
  /// The class reference of T, which must derive from Base.
  template <typename T>
  static TClassRef Of() {
    static_assert(std::is_base_of_v<Base, T>, "class reference of an unrelated class");
    return TClassRef(ClassOf<T>());
  }
  /// Info when it describes a descendant of Base, otherwise null.
  static TClassRef Checked(const TClassInfo* Info) {
    return Info && Info->InheritsFrom<Base>() ? TClassRef(Info) : TClassRef();
  }

  explicit operator bool() const noexcept { return FInfo != nullptr; }
  const TClassInfo* Info() const noexcept { return FInfo; }
  String ClassName() const { return FInfo ? FInfo->ClassName() : String(); }
  template <typename B>
  bool InheritsFrom() const { return FInfo && FInfo->InheritsFrom<B>(); }
  bool operator==(const TClassRef& o) const noexcept { return FInfo == o.FInfo; }

  /// The virtual constructor: a new Base-derived object of this class, owned by the caller.
  /// Raises EAbstractError for a null reference or a class without that constructor.
  template <typename... Args>
  std::unique_ptr<Base> Create(Args&&... args) const {
    if (!FInfo) throw EAbstractError(u"Cannot create an object of a nil class");
    std::unique_ptr<TObject> obj = FInfo->Create(std::forward<Args>(args)...);
    return std::unique_ptr<Base>(dynamic_cast<Base*>(obj.release()));
  }

 private:
  explicit TClassRef(const TClassInfo* Info) noexcept : FInfo(Info) {}
  const TClassInfo* FInfo = nullptr;
};

/// A reference to any persistent class.
class TPersistent;
using TPersistentClass = TClassRef<TPersistent>;

// --- the registry ---------------------------------------------------------------------
// Names compare without regard to ASCII case. The registry is safe to use from several
// threads; classes are normally registered by unit initialisation.

/// Registers AClass under its class name. Registering the same class again does nothing;
/// another class with the same name raises EFilerError ("A class named X already exists").
void RegisterClass(const TClassInfo* AClass);
template <typename T>
void RegisterClass() { RegisterClass(ClassOf<T>()); }
/// Registers several classes, in order.
template <typename... T>
void RegisterClasses() { (RegisterClass<T>(), ...); }
/// Removes AClass from the registry (nothing when it is not registered).
void UnRegisterClass(const TClassInfo* AClass);
template <typename T>
void UnRegisterClass() { UnRegisterClass(ClassOf<T>()); }
template <typename... T>
void UnRegisterClasses() { (UnRegisterClass<T>(), ...); }

/// The registered class named ClassName, or null.
const TClassInfo* GetClassInfo(StringView ClassName);
/// The registered class named ClassName; raises EClassNotFound ("Class X not found").
const TClassInfo* FindClassInfo(StringView ClassName);

/// The registered class named ClassName when it descends from Base, otherwise null.
template <typename Base = TPersistent>
TClassRef<Base> GetClass(StringView ClassName) {
  return TClassRef<Base>::Checked(GetClassInfo(ClassName));
}
/// The registered class named ClassName; raises EClassNotFound when there is none and
/// EInvalidCast when it does not descend from Base.
template <typename Base = TPersistent>
TClassRef<Base> FindClass(StringView ClassName) {
  const TClassInfo* info = FindClassInfo(ClassName);
  TClassRef<Base> ref = TClassRef<Base>::Checked(info);
  if (!ref) throw EInvalidCast(u"Class " + String(ClassName) + u" is not a " + ClassOf<Base>()->ClassName());
  return ref;
}

/// Puts the classes that descend from Base (registered now or later) into the group of
/// GroupClass. Groups keep framework classes apart; lookups by name see every group.
void GroupDescendentsWith(const TClassInfo* Base, const TClassInfo* GroupClass);
template <typename Base, typename GroupClass>
void GroupDescendentsWith() { GroupDescendentsWith(ClassOf<Base>(), ClassOf<GroupClass>()); }
/// The group class of a registered class: the GroupClass of the most recent grouping whose
/// base it descends from, or null when it is in no group (or not registered).
const TClassInfo* ClassGroupOf(const TClassInfo* AClass);
/// Registered classes in registration order.
std::vector<const TClassInfo*> RegisteredClasses();

}  // namespace qx
