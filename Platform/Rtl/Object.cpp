// TObject: class names and type tests.
#include "Rtl/Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace qx {

TObject::~TObject() = default;

const String& TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

namespace {
String DemangledClassName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop the namespaces of the class itself, not those inside template arguments.
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<' || name[i] == '(') ++depth;
    if (name[i] == '>' || name[i] == ')') --depth;
    if (depth == 0 && name[i] == ':' && name[i + 1] == ':') start = i + 2;
  }
  return AsciiToString(name.substr(start));
}
}  // namespace

// Demangling costs thousands of instructions and writers ask for class names per object, so
// each type's name is made once and handed out by reference (the map's nodes never move).
const String& ClassNameOf(const std::type_info& type) {
  static std::shared_mutex lock;
  static auto& names = *new std::unordered_map<std::type_index, String>;  // lives to the end
  const std::type_index key(type);
  {
    std::shared_lock<std::shared_mutex> read(lock);
    auto it = names.find(key);
    if (it != names.end()) return it->second;
  }
  String name = DemangledClassName(type);
  std::unique_lock<std::shared_mutex> write(lock);
  return names.emplace(key, std::move(name)).first->second;
}

}  // namespace qx
