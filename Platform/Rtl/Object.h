// The common root of the library's class hierarchy: TObject with a virtual destructor,
// the class name used for streaming and registries, and type tests.
#pragma once

#include <typeinfo>

#include "Rtl/Strings.h"

namespace qx {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject();

  /// The class name without namespace, e.g. "TComponent". Derived classes need not override.
  /// The text lives as long as the program (one per class).
  virtual const String& ClassName() const;

  /// True when this object is a T (or derives from it).
  template <typename T>
  bool InheritsFrom() const { return dynamic_cast<const T*>(this) != nullptr; }
};

/// Class name of a C++ type as ClassName() reports it; made once per type and kept to the
/// end of the program.
const String& ClassNameOf(const std::type_info& type);

}  // namespace qx
