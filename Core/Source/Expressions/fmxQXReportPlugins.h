// The plug-in manager: the one registry of expression-function calculators, aggregate
// calculators, field objects (converters named by a field's type word) and data-query
// prefixes (each naming a query-processor class), plus the base class of field objects.
// The registries never own what is registered: each registering unit creates its object
// at start-up, registers it, and unregisters and frees it at shut-down.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Data/fmxQXReportDataProvider.h"
#include "Expressions/fmxQXReportExprFunctions.h"
#include "Rtl/Object.h"
#include "Rtl/Streams.h"

namespace qx {

/// Calls Use with Name lower-cased as the registries key it. A short ASCII name (as every
/// field's aggregate name) is lowered on the stack, since lookups run per field; others take
/// the full mapping, which may map them onto ASCII.
template <typename F>
inline auto QXWithLoweredName(StringView Name, F&& Use) {
  Char buf[32];
  if (Name.size() <= std::size(buf) && std::all_of(Name.begin(), Name.end(), [](Char c) { return c < 0x80; })) {
    std::transform(Name.begin(), Name.end(), buf, [](Char c) { return c >= u'A' && c <= u'Z' ? Char(c + 32) : c; });
    return Use(StringView(buf, Name.size()));
  }
  const String key = AnsiLowerCase(Name);
  return Use(StringView(key));
}

class TCustomQXData;
class TQXGraphicItemInfo;
class TQXReportCustomAggregateFunctionCalculator;

/// Base of field objects: plug-ins that turn a field value into another value, a
/// picture or a document, chosen by the type word written in the field.
class TQXReportCustomFieldObject : public TObject {
 public:
  /// The kind of value made from a field of kind InputFieldType; qxrftUnknown refuses the
  /// field. AllowBlobs tells whether the field's place can take pictures and documents.
  virtual TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                          bool AllowBlobs) = 0;
  /// Converts Value in place, or creates Stream with picture or document data (the caller
  /// owns it). May change FormatStr, choose StyleNo and attach CustomData (released by
  /// FreeCustomData). False means failure.
  virtual bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value,
                        std::unique_ptr<TStream>& Stream, int& StyleNo, void*& CustomData,
                        bool AllowBlobs) = 0;
  /// Called after a picture from GetValue was inserted; the base does nothing.
  virtual void ApplyToImageItem(TQXGraphicItemInfo* Item, TCustomQXData* QXData, void* CustomData);
  /// Releases CustomData; the base frees it as a memory block from std::malloc.
  virtual void FreeCustomData(void* CustomData);
};

class TQXReportPluginManager : public TObject {
 public:
  TQXReportPluginManager() = default;
  ~TQXReportPluginManager() override;
  TQXReportPluginManager(const TQXReportPluginManager&) = delete;
  TQXReportPluginManager& operator=(const TQXReportPluginManager&) = delete;

  // Registration by name (case-insensitive). True when the name was free (the pair is
  // added) or already holds this very object; False, with nothing changed, when another
  // object holds the name or Obj is null.
  bool RegisterExpressionFunctionCalculator(const String& Name, TQXReportCustomExpressionFunctionCalculator* Obj);
  bool RegisterAggregateFunctionCalculator(const String& Name, TQXReportCustomAggregateFunctionCalculator* Obj);
  bool RegisterFieldObject(const String& Name, TQXReportCustomFieldObject* Obj);
  // True, and the entry removed, only when Name is registered with this very object.
  bool UnRegisterExpressionFunctionCalculator(const String& Name, TQXReportCustomExpressionFunctionCalculator* Obj);
  bool UnRegisterAggregateFunctionCalculator(const String& Name, TQXReportCustomAggregateFunctionCalculator* Obj);
  bool UnRegisterFieldObject(const String& Name, TQXReportCustomFieldObject* Obj);
  // The object registered under Name, or null.
  TQXReportCustomExpressionFunctionCalculator* GetExpressionFunctionCalculator(const String& Name) const;
  TQXReportCustomAggregateFunctionCalculator* GetAggregateFunctionCalculator(const String& Name) const;
  /// The same for a name already lowered as QXWithLoweredName lowers it.
  TQXReportCustomAggregateFunctionCalculator* GetAggregateFunctionCalculatorByKey(StringView Key) const;
  TQXReportCustomFieldObject* GetFieldObject(const String& Name) const;

  /// The argument count of the plug-in function FunctionName, or -1 when none is registered.
  int GetExpressionFunctionArgCount(const String& FunctionName) const;
  /// For designers: the Index-th registered function name in sorted order. False for an
  /// index out of range; otherwise the calculator's GetFunctionInfo for that name.
  bool GetExpressionFunctionInfo(int Index, String& Caption, TQXExpressionFunctionCategory& Category) const;
  /// Number of registered expression-function names (for iterating GetExpressionFunctionInfo).
  int ExpressionFunctionCount() const;

  /// Adds Prefix=ClassName when no line names Prefix (True); when one does, True only
  /// when its class name equals ClassName ignoring case, and nothing changes.
  bool RegisterQueryProcessor(const String& Prefix, const String& QueryProcessorClassName);
  /// Removes the line of Prefix only when it names ClassName (ignoring case).
  bool UnRegisterQueryProcessor(const String& Prefix, const String& QueryProcessorClassName);
  /// The class name registered for Prefix, or "".
  String GetQueryProcessorClassName(const String& Prefix) const;

 private:
  template <typename T>
  struct Entry {
    String Name;
    String Key;  // the name lower-cased: the sort and lookup key
    T* Object;
  };
  template <typename T>
  using NameList = std::unique_ptr<std::vector<Entry<T>>>;  // sorted by name; null when empty

  template <typename T>
  static bool Register(NameList<T>& list, const String& Name, T* Obj);
  template <typename T>
  static bool UnRegister(NameList<T>& list, const String& Name, T* Obj);
  template <typename T>
  static T* Find(const NameList<T>& list, const String& Name);
  template <typename T>
  static T* FindKey(const NameList<T>& list, StringView Key);

  NameList<TQXReportCustomAggregateFunctionCalculator> FAggregateFunctionCalculators;
  NameList<TQXReportCustomExpressionFunctionCalculator> FExpressionFunctionCalculators;
  struct PrefixLine {
    String Prefix;
    String ClassName;
  };
  std::unique_ptr<std::vector<PrefixLine>> FQueryProcessors;  // in registration order; null when empty
  NameList<TQXReportCustomFieldObject> FFieldObjects;
};

/// The one plug-in manager; it lives for the whole process, so registering units may
/// use it at start-up and shut-down in any order.
TQXReportPluginManager* QXReportPluginManager();

}  // namespace qx
