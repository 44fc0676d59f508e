// Fuzzes the property text reader: any input must give an object or EReadError, never a
// crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "Rtl/Collections.h"
#include "Rtl/PropertyStreaming.h"
#include "Rtl/StringList.h"

using namespace qx;

namespace {

enum TFuzzKind { fkA = 0, fkB = 1 };

class TFuzzItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  Variant Value;
  static const TPropertyTable& ClassProperties() {
    static auto table = TPropertyTable::Build<TFuzzItem>(&TCollectionItem::ClassProperties(), [](auto& b) {
      b.Variant(u"Value", [](const TFuzzItem& o) { return o.Value; }, [](TFuzzItem& o, const Variant& v) { o.Value = v; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
};

class TFuzzThing : public TPersistent {
 public:
  TFuzzThing() : Items(this, TCollectionItemClass::Of<TFuzzItem>()) {}
  int Count = 0;
  double Ratio = 0;
  TFuzzKind Kind = fkA;
  TSet<TFuzzKind> Kinds;
  String Caption;
  TStringList Lines;
  std::unique_ptr<TFuzzThing> Child;
  TOwnedCollection Items;
  std::int64_t Extra = 0;

  static const TPropertyTable& ClassProperties() {
    using T = TFuzzThing;
    static auto table = TPropertyTable::Build<T>(&TPersistent::ClassProperties(), [](auto& b) {
      b.Integer(u"Count", [](const T& o) { return o.Count; }, [](T& o, int v) { o.Count = v; });
      b.Float(u"Ratio", [](const T& o) { return o.Ratio; }, [](T& o, double v) { o.Ratio = v; });
      b.Enum(u"Kind", [](const T& o) { return o.Kind; }, [](T& o, TFuzzKind v) { o.Kind = v; }, fkA, {u"fkA", u"fkB"});
      b.Set(u"Kinds", [](const T& o) { return o.Kinds; }, [](T& o, TSet<TFuzzKind> v) { o.Kinds = v; },
            TSet<TFuzzKind>{}, {u"fkA", u"fkB"});
      b.String(u"Caption", [](const T& o) { return o.Caption; }, [](T& o, const String& v) { o.Caption = v; });
      b.Strings(u"Lines", [](T& o) { return &o.Lines; });
      b.template Object<TFuzzThing>(u"Child", [](const T& o) { return o.Child.get(); },
                                    [](T& o, std::unique_ptr<TFuzzThing> v) { o.Child = std::move(v); });
      b.Collection(u"Items", [](T& o) { return &o.Items; });
    });
    return *table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty(
        u"Extra",
        [this](TReader& r) {
          r.ReadListBegin();
          while (!r.EndOfList())
            Extra = static_cast<std::int64_t>(static_cast<std::uint64_t>(Extra) + static_cast<std::uint64_t>(r.ReadInt64()));
          r.ReadListEnd();
        },
        [](TWriter&) {}, false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const bool registered = [] {
    RegisterClasses<TFuzzThing, TFuzzItem>();
    return true;
  }();
  (void)registered;
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(Data), Size));
  try {
    std::unique_ptr<TFuzzThing> thing = TextToObject<TFuzzThing>(text);
    // What was read must write and read back.
    const String again = ObjectToText(*thing);
    TextToObject<TFuzzThing>(again);
  } catch (const EReadError&) {
  }
  return 0;
}
