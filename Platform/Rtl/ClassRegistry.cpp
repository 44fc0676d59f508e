// The class registry: factories by class name, grouping and unregistering.
#include "Rtl/ClassRegistry.h"

#include <algorithm>
#include <mutex>

namespace qx {

// Keeps two separate process-wide tables of class descriptions, each behind its own mutex: a
// registration list searched by name, which also carries the groupings, and a map from C++ type to
// description. Filling one does not fill the other. InheritsFrom supplies the ancestry answers
// that grouping needs and caches them under a lock per class. ClassGroupOf takes that lock while
// holding the registry's, so nothing reached from InheritsFrom may call back into the registry.
void TClassInfo::NoConstructor() const {
  throw EAbstractError(u"Class " + FName + u" has no constructor with these arguments");
}

namespace {

struct Group {
  const TClassInfo* Base;
  const TClassInfo* GroupClass;
};

struct Registry {
  std::mutex Lock;
  std::vector<const TClassInfo*> Classes;  // registration order
  std::vector<Group> Groups;               // grouping order
};

Registry& TheRegistry() {
  static Registry& registry = *new Registry;  // never destroyed: finalisation unregisters
  return registry;
}

// The caller must already hold r.Lock. The mutex is not recursive, so functions holding it use
// this instead of GetClassInfo, which would lock again.
const TClassInfo* FindLocked(Registry& r, StringView Name) {
  for (const TClassInfo* c : r.Classes)
    if (SameText(c->ClassName(), Name)) return c;
  return nullptr;
}

}  // namespace

void RegisterClass(const TClassInfo* AClass) {
  if (!AClass) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  const TClassInfo* existing = FindLocked(r, AClass->ClassName());
  // Registering the same description twice is harmless; only a different one under an equal name
  // raises.
  if (existing == AClass) return;
  if (existing) throw EFilerError(u"A class named " + AClass->ClassName() + u" already exists");
  r.Classes.push_back(AClass);
}

void UnRegisterClass(const TClassInfo* AClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  // Groupings stay in place, so a class registered again later finds its group as before.
  r.Classes.erase(std::remove(r.Classes.begin(), r.Classes.end(), AClass), r.Classes.end());
}

const TClassInfo* GetClassInfo(StringView ClassName) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  return FindLocked(r, ClassName);
}

const TClassInfo* FindClassInfo(StringView ClassName) {
  const TClassInfo* info = GetClassInfo(ClassName);
  if (!info) throw EClassNotFound(u"Class " + String(ClassName) + u" not found");
  return info;
}

void GroupDescendentsWith(const TClassInfo* Base, const TClassInfo* GroupClass) {
  if (!Base || !GroupClass) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  r.Groups.push_back({Base, GroupClass});
}

const TClassInfo* ClassGroupOf(const TClassInfo* AClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  if (std::find(r.Classes.begin(), r.Classes.end(), AClass) == r.Classes.end()) return nullptr;
  // Searched newest first, so the latest matching grouping wins: with {A, G1} then {B, G2} and B
  // descending from A, a descendant of B gets G2; grouped in the opposite order it gets G1.
  for (auto it = r.Groups.rbegin(); it != r.Groups.rend(); ++it)
    if (AClass->InheritsFrom(it->Base)) return it->GroupClass;
  return nullptr;
}

std::vector<const TClassInfo*> RegisteredClasses() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Lock);
  // Returns a copy made under the lock, so callers can iterate while others register.
  return r.Classes;
}

}  // namespace qx

namespace qx {

namespace {
struct TypeMap {
  std::mutex Lock;
  std::unordered_map<std::type_index, const TClassInfo*> Infos;
};
TypeMap& TheTypeMap() {
  static TypeMap& map = *new TypeMap;
  return map;
}
}  // namespace

void RecordClassInfo(const TClassInfo* Info) {
  TypeMap& m = TheTypeMap();
  std::lock_guard<std::mutex> lock(m.Lock);
  // The first description recorded for a type stays; emplace ignores later ones.
  m.Infos.emplace(std::type_index(Info->TypeInfo()), Info);
}

const TClassInfo* ClassInfoOf(const TObject& Instance) {
  TypeMap& m = TheTypeMap();
  std::lock_guard<std::mutex> lock(m.Lock);
  // Matches the object's exact dynamic type, so an unrecorded descendant yields null, not its
  // ancestor's description.
  auto it = m.Infos.find(std::type_index(typeid(Instance)));
  return it == m.Infos.end() ? nullptr : it->second;
}


struct TClassInfo::TAncestry {
  std::mutex Lock;
  std::unordered_map<const TClassInfo*, bool> Known;
};

// The ancestry lives as long as the info, which is never freed (like the class itself).
TClassInfo::TClassInfo() : FAncestry(new TAncestry) {}

bool TClassInfo::InheritsFrom(const TClassInfo* Base) const {
  if (!Base) return false;
  if (Base == this) return true;
  std::lock_guard<std::mutex> lock(FAncestry->Lock);
  auto it = FAncestry->Known.find(Base);
  if (it != FAncestry->Known.end()) return it->second;
  // Computed once per Base; negative answers are cached too.
  const bool result = Base->FCatches(FThrowPointer);
  FAncestry->Known.emplace(Base, result);
  return result;
}

}  // namespace qx
