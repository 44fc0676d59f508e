// Property streaming: the published properties of a persistent class are described once,
// in a TPropertyTable (name, kind, getter, setter, default, stored-when); DefineProperties
// adds pseudo-properties with their own read and write routines through a TFiler. TWriter
// turns an object graph into our human-readable property text and TReader reads it back,
// raising EReadError with the line on bad input. The text format is in
// docs/property-streaming.md.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Rtl/ClassRegistry.h"
#include "Rtl/Classes.h"
#include "Rtl/Set.h"
#include "Rtl/Variant.h"

namespace qx {

class TCollection;
class TStream;
class TStrings;
class TReader;
class TWriter;

enum class TPropKind {
  pkBoolean = 0,
  pkInteger = 1,     // 32-bit
  pkInt64 = 2,
  pkFloat = 3,       // double
  pkEnum = 4,        // written by name
  pkSet = 5,         // written as [name, name]
  pkString = 6,
  pkVariant = 7,     // keeps the exact kind, empty and null
  pkStrings = 8,     // a TStrings owned by the object, read in place
  pkPersistent = 9,  // a TPersistent owned by the object, read in place
  pkObject = 10,     // an object made by class name on reading, handed to the setter; may be nil
  pkCollection = 11  // a TCollection owned by the object; items with their class names
};

/// One published property. Made by TPropertyBuilder; the functions take the object whose
/// table holds the property.
struct TPropInfo {
  String Name;
  TPropKind Kind = TPropKind::pkInteger;
  std::vector<String> ValueNames;  // names of the enumeration's values 0, 1, ... (enum, set)
  bool HasDefault = false;         // without a default the property is written whenever stored
  std::int64_t DefaultOrd = 0;
  double DefaultFloat = 0;
  String DefaultString;
  Variant DefaultVariant;
  const TClassInfo* ObjectBase = nullptr;  // pkObject: the class a read object must descend from

  std::function<std::int64_t(const TPersistent&)> GetOrd;  // Boolean, integers, enum, set bits
  std::function<void(TPersistent&, std::int64_t)> SetOrd;
  std::function<double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, double)> SetFloat;
  std::function<String(const TPersistent&)> GetString;
  /// Set when the getter hands out a reference to a text the object keeps: read without a copy.
  std::function<const String*(const TPersistent&)> GetStringRef;
  std::function<void(TPersistent&, const String&)> SetString;
  std::function<Variant(const TPersistent&)> GetVariant;
  std::function<void(TPersistent&, const Variant&)> SetVariant;
  std::function<TPersistent*(const TPersistent&)> GetObject;  // strings, persistent, object, collection
  /// Set when writing may read an object that GetObject would first copy (an object shared
  /// copy-on-write): the writer and the default test read this one, everything else GetObject.
  std::function<const TPersistent*(const TPersistent&)> ReadObject;
  std::function<void(TPersistent&, std::unique_ptr<TPersistent>)> SetObject;  // pkObject
  std::function<bool(const TPersistent&)> Stored;  // empty: always stored

  /// True when the value of Instance is to be written: stored and not the default.
  bool ShouldWrite(const TPersistent& Instance) const;
  /// The object to write: ReadObject's if set, else GetObject's.
  const TPersistent* ObjectToWrite(const TPersistent& Instance) const {
    return ReadObject ? ReadObject(Instance) : GetObject(Instance);
  }
};

/// The published properties of one class, after those of its parent class's table.
class TPropertyTable {
 public:
  explicit TPropertyTable(const TPropertyTable* Parent = nullptr) : FParent(Parent) {}
  TPropertyTable(const TPropertyTable&) = delete;
  TPropertyTable& operator=(const TPropertyTable&) = delete;

  /// Builds the table of T: Define receives a TPropertyBuilder<T>.
  template <typename T, typename F>
  static std::unique_ptr<TPropertyTable> Build(const TPropertyTable* Parent, F&& Define);

  const TPropertyTable* Parent() const noexcept { return FParent; }
  /// This class's own properties, in order.
  const std::vector<TPropInfo>& Own() const noexcept { return FProps; }
  /// All properties, the parent's first.
  std::vector<const TPropInfo*> All() const;
  /// The property named Name (ASCII case ignored), own first; null when there is none.
  const TPropInfo* Find(StringView Name) const;
  TPropInfo& Add(TPropInfo Info);

 private:
  const TPropertyTable* FParent;
  std::vector<TPropInfo> FProps;
};

/// Fluent definition of the properties of T. Getters and setters are member pointers or
/// callables taking a T. Each call returns a handle that can add a stored-when test.
template <typename T>
class TPropertyBuilder {
 public:
  explicit TPropertyBuilder(TPropertyTable& Table) : FTable(Table) {}

  class Handle {
   public:
    explicit Handle(TPropInfo& Info) : FInfo(Info) {}
    /// The property is written only while Pred(object) holds (and it differs from its default).
    template <typename P>
    Handle& StoredWhen(P Pred) {
      FInfo.Stored = [Pred](const TPersistent& o) { return static_cast<bool>(std::invoke(Pred, Self(o))); };
      return *this;
    }
    /// No default: written whenever stored.
    Handle& NoDefault() { FInfo.HasDefault = false; return *this; }
    /// Writing reads the object Read(object) returns instead of the getter's (see ReadObject).
    template <typename R>
    Handle& WrittenFrom(R Read) {
      FInfo.ReadObject = [Read](const TPersistent& o) -> const TPersistent* { return std::invoke(Read, Self(o)); };
      return *this;
    }

   private:
    TPropInfo& FInfo;
  };

  template <typename G, typename S>
  Handle Boolean(StringView Name, G Get, S Set, bool Default = false) {
    TPropInfo& p = Ordinal(Name, TPropKind::pkBoolean, Get, Set, Default ? 1 : 0);
    p.SetOrd = [Set](TPersistent& o, std::int64_t v) { std::invoke(Set, Self(o), v != 0); };
    return Handle(p);
  }
  template <typename G, typename S>
  Handle Integer(StringView Name, G Get, S Set, std::int32_t Default = 0) {
    TPropInfo& p = Ordinal(Name, TPropKind::pkInteger, Get, Set, Default);
    p.SetOrd = [Set](TPersistent& o, std::int64_t v) { std::invoke(Set, Self(o), static_cast<std::int32_t>(v)); };
    return Handle(p);
  }
  template <typename G, typename S>
  Handle Int64(StringView Name, G Get, S Set, std::int64_t Default = 0) {
    return Handle(Ordinal(Name, TPropKind::pkInt64, Get, Set, Default));
  }
  /// Enumeration with values 0..Names.size()-1, written by name.
  template <typename G, typename S, typename E>
  Handle Enum(StringView Name, G Get, S Set, E Default, std::initializer_list<StringView> Names) {
    static_assert(std::is_enum_v<E>);
    TPropInfo p = Base(Name, TPropKind::pkEnum);
    for (StringView n : Names) p.ValueNames.emplace_back(n);
    p.HasDefault = true;
    p.DefaultOrd = static_cast<std::int64_t>(Default);
    p.GetOrd = [Get](const TPersistent& o) { return static_cast<std::int64_t>(std::invoke(Get, Self(o))); };
    p.SetOrd = [Set](TPersistent& o, std::int64_t v) { std::invoke(Set, Self(o), static_cast<E>(v)); };
    return Handle(FTable.Add(std::move(p)));
  }
  /// Set of an enumeration with values 0..Names.size()-1, written as [name, ...].
  template <typename G, typename S, typename E>
  Handle Set(StringView Name, G Get, S Set, TSet<E> Default, std::initializer_list<StringView> Names) {
    TPropInfo p = Base(Name, TPropKind::pkSet);
    for (StringView n : Names) p.ValueNames.emplace_back(n);
    p.HasDefault = true;
    p.DefaultOrd = static_cast<std::int64_t>(Default.Bits());
    p.GetOrd = [Get](const TPersistent& o) { return static_cast<std::int64_t>(TSet<E>(std::invoke(Get, Self(o))).Bits()); };
    p.SetOrd = [Set](TPersistent& o, std::int64_t v) {
      std::invoke(Set, Self(o), TSet<E>::FromBits(static_cast<std::uint64_t>(v)));
    };
    return Handle(FTable.Add(std::move(p)));
  }
  template <typename G, typename S>
  Handle Float(StringView Name, G Get, S Set, double Default = 0) {
    TPropInfo p = Base(Name, TPropKind::pkFloat);
    p.HasDefault = true;
    p.DefaultFloat = Default;
    p.GetFloat = [Get](const TPersistent& o) { return static_cast<double>(std::invoke(Get, Self(o))); };
    p.SetFloat = [Set](TPersistent& o, double v) { std::invoke(Set, Self(o), v); };
    return Handle(FTable.Add(std::move(p)));
  }
  template <typename G, typename S>
  Handle String(StringView Name, G Get, S Set, StringView Default = {}) {
    TPropInfo p = Base(Name, TPropKind::pkString);
    p.HasDefault = true;
    p.DefaultString = qx::String(Default);
    p.GetString = [Get](const TPersistent& o) { return qx::String(std::invoke(Get, Self(o))); };
    if constexpr (std::is_same_v<std::invoke_result_t<G, const T&>, const qx::String&>)
      p.GetStringRef = [Get](const TPersistent& o) { return &std::invoke(Get, Self(o)); };
    p.SetString = [Set](TPersistent& o, const qx::String& v) { std::invoke(Set, Self(o), v); };
    return Handle(FTable.Add(std::move(p)));
  }
  /// The default is empty (unassigned) unless given, so a null value is written.
  template <typename G, typename S>
  Handle Variant(StringView Name, G Get, S Set, const qx::Variant& Default = qx::Variant()) {
    TPropInfo p = Base(Name, TPropKind::pkVariant);
    p.HasDefault = true;
    p.DefaultVariant = Default;
    p.GetVariant = [Get](const TPersistent& o) { return qx::Variant(std::invoke(Get, Self(o))); };
    p.SetVariant = [Set](TPersistent& o, const qx::Variant& v) { std::invoke(Set, Self(o), v); };
    return Handle(FTable.Add(std::move(p)));
  }
  /// A string list owned by the object; written when it has lines; read by replacing its lines.
  template <typename G>
  Handle Strings(StringView Name, G Get) { return Sub(Name, TPropKind::pkStrings, Get); }
  /// A persistent object owned by the object (never null), read in place.
  template <typename G>
  Handle Persistent(StringView Name, G Get) { return Sub(Name, TPropKind::pkPersistent, Get); }
  /// A collection owned by the object; written when it has items; read by replacing them.
  template <typename G>
  Handle Collection(StringView Name, G Get) { return Sub(Name, TPropKind::pkCollection, Get); }
  /// An object of a descendant of B, made by class name when read; Set receives a
  /// std::unique_ptr<B> (null for nil). Written when the getter returns non-null.
  template <typename B, typename G, typename S>
  Handle Object(StringView Name, G Get, S Set) {
    TPropInfo p = Base(Name, TPropKind::pkObject);
    p.ObjectBase = ClassOf<B>();
    p.GetObject = [Get](const TPersistent& o) -> TPersistent* { return std::invoke(Get, Self(o)); };
    p.SetObject = [Set](TPersistent& o, std::unique_ptr<TPersistent> v) {
      std::invoke(Set, Self(o), std::unique_ptr<B>(static_cast<B*>(v.release())));
    };
    return Handle(FTable.Add(std::move(p)));
  }

 private:
  static const T& Self(const TPersistent& o) { return static_cast<const T&>(o); }
  static T& Self(TPersistent& o) { return static_cast<T&>(o); }
  TPropInfo Base(StringView Name, TPropKind Kind) {
    TPropInfo p;
    p.Name = qx::String(Name);
    p.Kind = Kind;
    return p;
  }
  template <typename G, typename S>
  TPropInfo& Ordinal(StringView Name, TPropKind Kind, G Get, S Set, std::int64_t Default) {
    TPropInfo p = Base(Name, Kind);
    p.HasDefault = true;
    p.DefaultOrd = Default;
    p.GetOrd = [Get](const TPersistent& o) { return static_cast<std::int64_t>(std::invoke(Get, Self(o))); };
    p.SetOrd = [Set](TPersistent& o, std::int64_t v) { std::invoke(Set, Self(o), v); };
    return FTable.Add(std::move(p));
  }
  template <typename G>
  Handle Sub(StringView Name, TPropKind Kind, G Get) {
    TPropInfo p = Base(Name, Kind);
    p.GetObject = [Get](const TPersistent& o) -> TPersistent* { return std::invoke(Get, const_cast<T&>(Self(o))); };
    return Handle(FTable.Add(std::move(p)));
  }
  TPropertyTable& FTable;
};

template <typename T, typename F>
std::unique_ptr<TPropertyTable> TPropertyTable::Build(const TPropertyTable* Parent, F&& Define) {
  auto table = std::make_unique<TPropertyTable>(Parent);
  TPropertyBuilder<T> builder(*table);
  Define(builder);
  return table;
}

// --- filers --------------------------------------------------------------------------

/// Kinds of value as the reader sees them next.
enum class TValueType {
  vaNull = 0,      // end of a list or nothing more
  vaList = 1,      // ( ... )
  vaInteger = 2,
  vaFloat = 3,
  vaString = 4,
  vaIdent = 5,     // a name (enumeration value)
  vaFalse = 6,
  vaTrue = 7,
  vaSet = 8,       // [ ... ]
  vaCollection = 9,  // < ... >
  vaObject = 10,   // object ... end
  vaNil = 11,
  vaBinary = 12,   // { hex }
  vaVariant = 13,  // Empty, Null, Int64(...), Date(...)
};

/// What DefineProperties sees: a writer or a reader. A pseudo-property is written when
/// HasData is true, by WriteData, and read back by ReadData from the same value.
class TFiler {
 public:
  virtual ~TFiler() = default;
  virtual void DefineProperty(StringView Name, const std::function<void(TReader&)>& ReadData,
                              const std::function<void(TWriter&)>& WriteData, bool HasData) = 0;
  /// A pseudo-property holding bytes, written as hexadecimal.
  virtual void DefineBinaryProperty(StringView Name, const std::function<void(TStream&)>& ReadData,
                                    const std::function<void(TStream&)>& WriteData, bool HasData) = 0;
};

/// Writes property text. Each Write call writes one value; a pseudo-property's WriteData
/// must write exactly one value (a list counts as one).
class TWriter : public TFiler {
 public:
  TWriter();
  ~TWriter() override;
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void DefineProperty(StringView Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  void DefineBinaryProperty(StringView Name, const std::function<void(TStream&)>& ReadData,
                            const std::function<void(TStream&)>& WriteData, bool HasData) override;

  void WriteBoolean(bool Value);
  void WriteInteger(std::int64_t Value);
  void WriteFloat(double Value);
  void WriteString(StringView Value);
  /// An identifier (an enumeration value's name).
  void WriteIdent(StringView Value);
  void WriteVariant(const Variant& Value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteCollection(const TCollection& Value);
  /// The lines of a string list, as a list of strings.
  void WriteStrings(const TStrings& Value);
  /// A nested object with its class name and properties (nil for null).
  void WriteObject(const TPersistent* Value);

  /// "object <class>", the properties of Instance, "end".
  void WriteRootObject(const TPersistent& Instance);
  /// Only the properties of Instance, one "Name = value" line each.
  void WriteProperties(const TPersistent& Instance);

  /// The text written so far (UTF-16; StringToUtf8 for files).
  const String& Text() const noexcept;

 private:
  // The state is held in place: a writer is made for every object saved (most write nothing).
  friend String PropertiesToText(const TPersistent& Instance);  // takes the text over
  void NewLine();
  void BeginValue();
  void BeginProperty(StringView Name);
  String FOut;
  int FDepth = 0;
  int FListDepth = 0;
  int FTopValues = 0;    // values written for the current property outside lists
  int FOpenObjects = 0;  // objects whose properties are being written (pseudo-properties need one)
};

/// Reads property text. Parsing the whole text comes first, so malformed text raises
/// before any object is touched. Errors raise EReadError naming the line.
class TReader : public TFiler {
 public:
  /// Parses Text; raises EReadError when it is malformed.
  explicit TReader(StringView Text);
  ~TReader() override;

  void DefineProperty(StringView Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  void DefineBinaryProperty(StringView Name, const std::function<void(TStream&)>& ReadData,
                            const std::function<void(TStream&)>& WriteData, bool HasData) override;

  /// Kind of the next value (vaNull at the end of a list).
  TValueType NextValue() const;
  bool ReadBoolean();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadFloat();
  String ReadString();
  String ReadIdent();
  Variant ReadVariant();
  void ReadListBegin();
  bool EndOfList() const;
  void ReadListEnd();
  /// Replaces the items of Value by those read (all or nothing).
  void ReadCollection(TCollection& Value);
  void ReadStrings(TStrings& Value);
  /// A nested object made by its class name, which must descend from Base; null for nil.
  std::unique_ptr<TPersistent> ReadObject(const TClassInfo* Base);

  /// Reads "object <class> ... end" into a new object of that registered class, which must
  /// descend from Base; the caller owns it. On any error nothing is left behind.
  std::unique_ptr<TPersistent> ReadRootObject(const TClassInfo* Base);
  /// Reads "object <class> ... end" into Instance, whose class name must match.
  void ReadRootInto(TPersistent& Instance);
  /// Reads "Name = value" lines into Instance.
  void ReadProperties(TPersistent& Instance);

  /// Raises EReadError with Message and the current line.
  [[noreturn]] void Error(StringView Message) const;

  struct Impl;  // parsed text and reading state, private to the source

 private:
  std::unique_ptr<Impl> FImpl;
};

// --- convenience ---------------------------------------------------------------------

/// The text of Instance with its class name ("object <class>" ... "end").
String ObjectToText(const TPersistent& Instance);
/// A new object read from Text; its class must be registered and descend from T. Raises
/// EReadError on bad text (nothing is left behind).
template <typename T = TPersistent>
std::unique_ptr<T> TextToObject(StringView Text) {
  TReader reader(Text);
  std::unique_ptr<TPersistent> obj = reader.ReadRootObject(ClassOf<T>());
  return std::unique_ptr<T>(static_cast<T*>(obj.release()));
}
/// Reads an object text into Instance (the class names must match).
void TextToObjectInto(StringView Text, TPersistent& Instance);
/// Only the property lines of Instance.
String PropertiesToText(const TPersistent& Instance);
/// Reads property lines into Instance.
void TextToProperties(StringView Text, TPersistent& Instance);
/// The lines of a property text, split at each line feed (a final one ends the last line).
std::vector<String> PropertyTextLines(StringView Text);

}  // namespace qx
