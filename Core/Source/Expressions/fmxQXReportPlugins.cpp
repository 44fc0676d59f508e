// The plug-in manager's registries (function calculators, aggregates, field objects and
// query prefixes) and the base class of field objects.
#include "Expressions/fmxQXReportPlugins.h"

#include <algorithm>
#include <cstdlib>

namespace qx {

void TQXReportCustomFieldObject::ApplyToImageItem(TQXGraphicItemInfo*, TCustomQXData*, void*) {}

void TQXReportCustomFieldObject::FreeCustomData(void* CustomData) { std::free(CustomData); }

TQXReportPluginManager::~TQXReportPluginManager() = default;

namespace {
// The lists are sorted by the lower-cased name, compared by code units. Units unregister
// while the process ends, so no lookup may depend on objects with static lifetime (such
// as a collator).
String KeyOf(const String& Name) { return AnsiLowerCase(Name); }

template <typename E>
auto LowerBound(std::vector<E>& v, const String& Key) {
  return std::lower_bound(v.begin(), v.end(), Key, [](const E& e, const String& k) { return e.Key < k; });
}

template <typename E>
auto LowerBound(const std::vector<E>& v, StringView Key) {
  return std::lower_bound(v.begin(), v.end(), Key, [](const E& e, StringView k) { return StringView(e.Key) < k; });
}
}  // namespace

template <typename T>
bool TQXReportPluginManager::Register(NameList<T>& list, const String& Name, T* Obj) {
  if (!Obj) return false;
  if (!list) list = std::make_unique<std::vector<Entry<T>>>();
  String key = KeyOf(Name);
  auto it = LowerBound(*list, key);
  if (it != list->end() && it->Key == key) return it->Object == Obj;
  list->insert(it, Entry<T>{Name, std::move(key), Obj});
  return true;
}

template <typename T>
bool TQXReportPluginManager::UnRegister(NameList<T>& list, const String& Name, T* Obj) {
  if (!list) return false;
  const String key = KeyOf(Name);
  auto it = LowerBound(*list, key);
  if (it == list->end() || it->Key != key || it->Object != Obj) return false;
  list->erase(it);
  if (list->empty()) list.reset();
  return true;
}

template <typename T>
T* TQXReportPluginManager::Find(const NameList<T>& list, const String& Name) {
  if (!list) return nullptr;
  return QXWithLoweredName(Name, [&](StringView key) { return FindKey(list, key); });
}

template <typename T>
T* TQXReportPluginManager::FindKey(const NameList<T>& list, StringView Key) {
  if (!list) return nullptr;
  auto it = LowerBound(*list, Key);
  if (it == list->end() || it->Key != Key) return nullptr;
  return it->Object;
}

bool TQXReportPluginManager::RegisterExpressionFunctionCalculator(
    const String& Name, TQXReportCustomExpressionFunctionCalculator* Obj) {
  return Register(FExpressionFunctionCalculators, Name, Obj);
}
bool TQXReportPluginManager::RegisterAggregateFunctionCalculator(
    const String& Name, TQXReportCustomAggregateFunctionCalculator* Obj) {
  return Register(FAggregateFunctionCalculators, Name, Obj);
}
bool TQXReportPluginManager::RegisterFieldObject(const String& Name, TQXReportCustomFieldObject* Obj) {
  return Register(FFieldObjects, Name, Obj);
}
bool TQXReportPluginManager::UnRegisterExpressionFunctionCalculator(
    const String& Name, TQXReportCustomExpressionFunctionCalculator* Obj) {
  return UnRegister(FExpressionFunctionCalculators, Name, Obj);
}
bool TQXReportPluginManager::UnRegisterAggregateFunctionCalculator(
    const String& Name, TQXReportCustomAggregateFunctionCalculator* Obj) {
  return UnRegister(FAggregateFunctionCalculators, Name, Obj);
}
bool TQXReportPluginManager::UnRegisterFieldObject(const String& Name, TQXReportCustomFieldObject* Obj) {
  return UnRegister(FFieldObjects, Name, Obj);
}
TQXReportCustomExpressionFunctionCalculator* TQXReportPluginManager::GetExpressionFunctionCalculator(
    const String& Name) const {
  return Find(FExpressionFunctionCalculators, Name);
}
TQXReportCustomAggregateFunctionCalculator* TQXReportPluginManager::GetAggregateFunctionCalculator(
    const String& Name) const {
  return Find(FAggregateFunctionCalculators, Name);
}
TQXReportCustomAggregateFunctionCalculator* TQXReportPluginManager::GetAggregateFunctionCalculatorByKey(
    StringView Key) const {
  return FindKey(FAggregateFunctionCalculators, Key);
}
TQXReportCustomFieldObject* TQXReportPluginManager::GetFieldObject(const String& Name) const {
  return Find(FFieldObjects, Name);
}

int TQXReportPluginManager::GetExpressionFunctionArgCount(const String& FunctionName) const {
  auto* calc = GetExpressionFunctionCalculator(FunctionName);
  return calc ? calc->GetFunctionArgCount(FunctionName) : -1;
}

int TQXReportPluginManager::ExpressionFunctionCount() const {
  return FExpressionFunctionCalculators ? static_cast<int>(FExpressionFunctionCalculators->size()) : 0;
}

bool TQXReportPluginManager::GetExpressionFunctionInfo(int Index, String& Caption,
                                                       TQXExpressionFunctionCategory& Category) const {
  Caption.clear();
  Category = qxefcOther;
  if (Index < 0 || Index >= ExpressionFunctionCount()) return false;
  const auto& e = (*FExpressionFunctionCalculators)[static_cast<std::size_t>(Index)];
  return e.Object->GetFunctionInfo(e.Name, Category, Caption);
}

bool TQXReportPluginManager::RegisterQueryProcessor(const String& Prefix, const String& QueryProcessorClassName) {
  if (FQueryProcessors) {
    for (const auto& line : *FQueryProcessors)
      if (AnsiSameText(line.Prefix, Prefix)) return AnsiSameText(line.ClassName, QueryProcessorClassName);
  } else {
    FQueryProcessors = std::make_unique<std::vector<PrefixLine>>();
  }
  FQueryProcessors->push_back(PrefixLine{Prefix, QueryProcessorClassName});
  return true;
}

bool TQXReportPluginManager::UnRegisterQueryProcessor(const String& Prefix, const String& QueryProcessorClassName) {
  if (!FQueryProcessors) return false;
  auto& lines = *FQueryProcessors;
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const PrefixLine& l) { return AnsiSameText(l.Prefix, Prefix); });
  if (it == lines.end() || !AnsiSameText(it->ClassName, QueryProcessorClassName)) return false;
  lines.erase(it);
  if (lines.empty()) FQueryProcessors.reset();
  return true;
}

String TQXReportPluginManager::GetQueryProcessorClassName(const String& Prefix) const {
  if (FQueryProcessors)
    for (const auto& line : *FQueryProcessors)
      if (AnsiSameText(line.Prefix, Prefix)) return line.ClassName;
  return String();
}

TQXReportPluginManager* QXReportPluginManager() {
  static TQXReportPluginManager manager;
  return &manager;
}

}  // namespace qx
