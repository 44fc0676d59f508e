// Property streaming: the generic writer and reader of published properties (defaults,
// stored-when, collections with their item classes, colours as pseudo-properties).
#include "Rtl/PropertyStreaming.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Rtl/AsciiBlocks.h"
#include "Rtl/Collections.h"
#include "Rtl/StringList.h"
#include "Rtl/Streams.h"


namespace qx {

// --- tables ---------------------------------------------------------------------------

namespace {


bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool TPropInfo::ShouldWrite(const TPersistent& Instance) const {
  if (Stored && !Stored(Instance)) return false;
  switch (Kind) {
    case TPropKind::pkBoolean:
    case TPropKind::pkInteger:
    case TPropKind::pkInt64:
    case TPropKind::pkEnum:
    case TPropKind::pkSet: return !HasDefault || GetOrd(Instance) != DefaultOrd;
    case TPropKind::pkFloat: return !HasDefault || !SameDouble(GetFloat(Instance), DefaultFloat);
    case TPropKind::pkString: return !HasDefault || GetString(Instance) != DefaultString;
    case TPropKind::pkVariant: return !HasDefault || !GetVariant(Instance).Identical(DefaultVariant);
    case TPropKind::pkStrings: {
      auto* s = dynamic_cast<const TStrings*>(ObjectToWrite(Instance));
      return s && s->Count() > 0;
    }
    case TPropKind::pkCollection: {
      auto* c = dynamic_cast<const TCollection*>(ObjectToWrite(Instance));
      return c && c->Count() > 0;
    }
    case TPropKind::pkPersistent:
    case TPropKind::pkObject: return ObjectToWrite(Instance) != nullptr;
  }
  return false;
}

std::vector<const TPropInfo*> TPropertyTable::All() const {
  std::vector<const TPropInfo*> result = FParent ? FParent->All() : std::vector<const TPropInfo*>{};
  for (const TPropInfo& p : FProps) result.push_back(&p);
  return result;
}

const TPropInfo* TPropertyTable::Find(StringView Name) const {
  for (const TPropertyTable* t = this; t; t = t->FParent)
    for (const TPropInfo& p : t->FProps)
      if (SameText(p.Name, Name)) return &p;
  return nullptr;
}

TPropInfo& TPropertyTable::Add(TPropInfo Info) {
  FProps.push_back(std::move(Info));
  return FProps.back();
}

// --- value text -----------------------------------------------------------------------

namespace {

String FloatText(double v) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v < 0 ? u"-Inf" : u"Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return AsciiToString(s);
}

// Appends v in decimal without a temporary.
void AppendInt(String& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

String IntText(std::int64_t v) {
  String text;
  AppendInt(text, v);
  return text;
}

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where the eight-unit blocks from j on that hold printable ASCII other than the quote end
// (property texts are long, queries above all); the caller goes on unit by unit.
std::size_t PrintableRunEnd(StringView s, std::size_t j) {
#if defined(__SSE2__)
  for (; j + 8 <= s.size(); j += 8)
    if (!AllPrintableAscii<u'\''>(LoadEightUnits(s.data() + j))) break;
#endif
  return j;
}

// 'text' with the quote doubled; control characters, DEL and unpaired surrogates as #N
// between quoted runs, so that every String survives exactly.
// Appends s as a quoted string: plain runs between quotes (a quote doubled), other
// controls and unpaired surrogates as #code outside them.
void AppendQuoted(String& out, StringView s) {
  if (s.empty()) {
    out += u"''";
    return;
  }
  bool open = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = PrintableRunEnd(s, i);
    while (j < s.size()) {
      // Printable ASCII, the common case, takes the first test.
      const Char c = s[j];
      if (c >= 0x20 && c < 0x7F) {
        if (c == u'\'') break;
      } else if (c < 0x20 || c == 0x7F || IsHighSurrogate(c) || IsLowSurrogate(c)) {
        break;
      }
      ++j;
    }
    if (j > i) {
      if (!open) out += u'\'';
      open = true;
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    const Char c = s[i];
    const bool pair = IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]);
    if (c < 0x20 || c == 0x7F || (IsHighSurrogate(c) && !pair) || IsLowSurrogate(c)) {
      if (open) out += u'\'';
      open = false;
      out += u'#';
      AppendInt(out, c);
      ++i;
      continue;
    }
    if (!open) out += u'\'';
    open = true;
    out += c;
    if (c == u'\'') out += c;
    if (pair) out += s[++i];
    ++i;
  }
  if (open) out += u'\'';
}

}  // namespace

// --- writer ---------------------------------------------------------------------------

void TWriter::NewLine() {
  const std::size_t at = FOut.size();
  FOut.resize(at + 1 + static_cast<std::size_t>(FDepth) * 2, u' ');
  FOut[at] = u'\n';
}

void TWriter::BeginValue() {
  if (FListDepth > 0)
    NewLine();
  else
    ++FTopValues;
}

// "Name = " on a line of its own (the first line of the text needs no line break).
void TWriter::BeginProperty(StringView Name) {
  // Room for a typical object's text (a table's rules run to a thousand units) at its first
  // property; the line is then filled in one go.
  const bool first = FOut.empty();
  if (first) FOut.reserve(2048);
  const std::size_t indent = static_cast<std::size_t>(FDepth) * 2, at = FOut.size();
  FOut.resize(at + (first ? 0 : 1) + indent + Name.size() + 3);
  Char* to = FOut.data() + at;
  if (!first) *to++ = u'\n';
  to = std::fill_n(to, indent, u' ');
  to = std::copy(Name.begin(), Name.end(), to);
  std::copy_n(u" = ", 3, to);
  FTopValues = 0;
}

namespace {

// Calls Fn on every property of Table, the ancestors' first, without building a list.
template <typename F>
void ForEachProperty(const TPropertyTable& Table, F&& Fn) {
  if (Table.Parent()) ForEachProperty(*Table.Parent(), Fn);
  for (const TPropInfo& p : Table.Own()) Fn(p);
}

}  // namespace

TWriter::TWriter() = default;
TWriter::~TWriter() = default;

const String& TWriter::Text() const noexcept { return FOut; }

void TWriter::WriteBoolean(bool Value) {
  BeginValue();
  FOut += Value ? u"True" : u"False";
}

void TWriter::WriteInteger(std::int64_t Value) {
  BeginValue();
  AppendInt(FOut, Value);
}

void TWriter::WriteFloat(double Value) {
  BeginValue();
  FOut += FloatText(Value);
}

void TWriter::WriteString(StringView Value) {
  BeginValue();
  AppendQuoted(FOut, Value);
}

void TWriter::WriteIdent(StringView Value) {
  bool ok = !Value.empty() && (Value[0] == u'_' || (Value[0] < 128 && std::isalpha(Value[0])));
  for (Char c : Value) ok = ok && (c == u'_' || c == u'.' || (c < 128 && std::isalnum(c)));
  if (!ok) throw EWriteError(u"Invalid identifier '" + String(Value) + u"'");
  BeginValue();
  FOut += Value;
}

void TWriter::WriteVariant(const Variant& Value) {
  BeginValue();
  String& out = FOut;
  switch (Value.VarType()) {
    case varEmpty: out += u"Empty"; break;
    case varNull: out += u"Null"; break;
    case varBoolean: out += Value.BoolValue() ? u"True" : u"False"; break;
    case varInteger: AppendInt(out, Value.Int32Value()); break;
    case varInt64: out += u"Int64(" + IntText(Value.Int64Value()) + u")"; break;
    case varDouble: out += FloatText(Value.DoubleValue()); break;
    case varUString: AppendQuoted(out, Value.StringValue()); break;
    default: out += u"Date(" + FloatText(Value.DateValue()) + u")"; break;
  }
}

void TWriter::WriteListBegin() {
  BeginValue();
  FOut += u'(';
  ++FDepth;
  ++FListDepth;
}

void TWriter::WriteListEnd() {
  if (FListDepth == 0) throw EWriteError(u"List end without a list");
  --FDepth;
  --FListDepth;
  if (FOut.back() == u'(')
    FOut += u')';
  else {
    NewLine();
    FOut += u')';
  }
}

void TWriter::WriteStrings(const TStrings& Value) {
  WriteListBegin();
  for (int i = 0, n = Value.Count(); i < n; ++i) WriteString(Value.Get(i));
  WriteListEnd();
}

void TWriter::WriteCollection(const TCollection& Value) {
  BeginValue();
  if (Value.Count() == 0) {
    FOut += u"<>";
    return;
  }
  FOut += u'<';
  const int listDepth = std::exchange(FListDepth, 0);
  const int topValues = FTopValues;  // the items' properties count their own values
  ++FDepth;
  for (int i = 0; i < Value.Count(); ++i) {
    const TCollectionItem* item = Value.Items(i);
    NewLine();
    FOut += u"item ";
    FOut += item->ClassName();
    ++FDepth;
    WriteProperties(*item);
    --FDepth;
    NewLine();
    FOut += u"end";
  }
  --FDepth;
  FListDepth = listDepth;
  FTopValues = topValues;
  NewLine();
  FOut += u'>';
}

void TWriter::WriteObject(const TPersistent* Value) {
  if (!Value) {
    BeginValue();
    FOut += u"nil";
    return;
  }
  BeginValue();
  FOut += u"object ";
  FOut += Value->ClassName();
  const int listDepth = std::exchange(FListDepth, 0);
  const int topValues = FTopValues;
  ++FDepth;
  WriteProperties(*Value);
  --FDepth;
  FListDepth = listDepth;
  FTopValues = topValues;
  NewLine();
  FOut += u"end";
}

void TWriter::WriteRootObject(const TPersistent& Instance) {
  FOut += u"object " + Instance.ClassName();
  ++FDepth;
  WriteProperties(Instance);
  --FDepth;
  NewLine();
  FOut += u"end\n";
}

void TWriter::WriteProperties(const TPersistent& Instance) {
  ForEachProperty(Instance.PublishedProperties(), [&](const TPropInfo& Prop) {
    const TPropInfo* p = &Prop;
    // Texts, numbers and lists are read once, for the default test and the value alike.
    switch (p->Kind) {
      case TPropKind::pkBoolean:
      case TPropKind::pkInteger:
      case TPropKind::pkInt64: {
        if (p->Stored && !p->Stored(Instance)) return;
        const std::int64_t v = p->GetOrd(Instance);
        if (p->HasDefault && v == p->DefaultOrd) return;
        BeginProperty(p->Name);
        if (p->Kind == TPropKind::pkBoolean)
          WriteBoolean(v != 0);
        else
          WriteInteger(v);
        return;
      }
      case TPropKind::pkString: {
        if (p->Stored && !p->Stored(Instance)) return;
        String copy;  // only for a getter that makes its text
        const String& v = p->GetStringRef ? *p->GetStringRef(Instance) : (copy = p->GetString(Instance));
        if (p->HasDefault && v == p->DefaultString) return;
        BeginProperty(p->Name);
        WriteString(v);
        return;
      }
      case TPropKind::pkStrings:
      case TPropKind::pkCollection: {
        if (p->Stored && !p->Stored(Instance)) return;
        const TPersistent* o = p->ObjectToWrite(Instance);
        if (p->Kind == TPropKind::pkStrings) {
          auto* list = dynamic_cast<const TStrings*>(o);
          if (!list || list->Count() == 0) return;
          BeginProperty(p->Name);
          WriteStrings(*list);
        } else {
          auto* items = dynamic_cast<const TCollection*>(o);
          if (!items || items->Count() == 0) return;
          BeginProperty(p->Name);
          WriteCollection(*items);
        }
        return;
      }
      default: break;
    }
    if (!p->ShouldWrite(Instance)) return;
    if (p->Kind == TPropKind::pkPersistent) {
      // A sub-object whose properties are all defaults is left out: it is written in place
      // and cut back when its properties wrote nothing.
      const std::size_t mark = FOut.size();
      const int topValues = FTopValues;
      BeginProperty(p->Name);
      const TPersistent& value = *p->ObjectToWrite(Instance);
      BeginValue();
      FOut += u"object ";
      FOut += value.ClassName();
      const std::size_t body = FOut.size();
      const int listDepth = std::exchange(FListDepth, 0);
      const int innerTopValues = FTopValues;
      ++FDepth;
      WriteProperties(value);
      --FDepth;
      FListDepth = listDepth;
      FTopValues = innerTopValues;
      if (FOut.size() == body) {
        FOut.resize(mark);
        FTopValues = topValues;
        return;
      }
      NewLine();
      FOut += u"end";
      return;
    }
    BeginProperty(p->Name);
    switch (p->Kind) {
      case TPropKind::pkBoolean: WriteBoolean(p->GetOrd(Instance) != 0); break;
      case TPropKind::pkInteger:
      case TPropKind::pkInt64: WriteInteger(p->GetOrd(Instance)); break;
      case TPropKind::pkEnum: {
        const std::int64_t v = p->GetOrd(Instance);
        if (v < 0 || v >= static_cast<std::int64_t>(p->ValueNames.size()))
          throw EWriteError(u"Value of " + p->Name + u" out of range");
        WriteIdent(p->ValueNames[static_cast<std::size_t>(v)]);
        break;
      }
      case TPropKind::pkSet: {
        const auto bits = static_cast<std::uint64_t>(p->GetOrd(Instance));
        if (p->ValueNames.size() < 64 && (bits >> p->ValueNames.size()) != 0)
          throw EWriteError(u"Value of " + p->Name + u" out of range");
        BeginValue();
        String text = u"[";
        for (std::size_t i = 0; i < p->ValueNames.size() && i < 64; ++i) {
          if (!(bits & (std::uint64_t{1} << i))) continue;
          if (text.size() > 1) text += u", ";
          text += p->ValueNames[i];
        }
        FOut += text + u"]";
        break;
      }
      case TPropKind::pkFloat: WriteFloat(p->GetFloat(Instance)); break;
      case TPropKind::pkString: WriteString(p->GetString(Instance)); break;
      case TPropKind::pkVariant: WriteVariant(p->GetVariant(Instance)); break;
      case TPropKind::pkStrings: WriteStrings(*dynamic_cast<const TStrings*>(p->ObjectToWrite(Instance))); break;
      case TPropKind::pkCollection: WriteCollection(*dynamic_cast<const TCollection*>(p->ObjectToWrite(Instance))); break;
      case TPropKind::pkPersistent:
      case TPropKind::pkObject: WriteObject(p->ObjectToWrite(Instance)); break;
    }
  });
  // Pseudo-properties: DefineProperty writes them as property lines too.
  ++FOpenObjects;
  try {
    const_cast<TPersistent&>(Instance).DefineProperties(*this);
  } catch (...) {
    --FOpenObjects;
    throw;
  }
  --FOpenObjects;
}

void TWriter::DefineProperty(StringView Name, const std::function<void(TReader&)>&,
                             const std::function<void(TWriter&)>& WriteData, bool HasData) {
  if (!HasData || !WriteData || FOpenObjects == 0) return;
  BeginProperty(Name);
  const int listDepth = std::exchange(FListDepth, 0);
  WriteData(*this);
  FListDepth = listDepth;
  if (FTopValues != 1)
    throw EWriteError(u"Property " + String(Name) + u" must write exactly one value");
}

void TWriter::DefineBinaryProperty(StringView Name, const std::function<void(TStream&)>&,
                                   const std::function<void(TStream&)>& WriteData, bool HasData) {
  if (!HasData || !WriteData || FOpenObjects == 0) return;
  BeginProperty(Name);
  TMemoryStream bytes;
  WriteData(bytes);
  static const char16_t* const hex = u"0123456789ABCDEF";
  BeginValue();
  String text = u"{";
  for (std::uint8_t b : bytes.Bytes()) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  FOut += text + u"}";
}

// --- parsing ----------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 200;

struct Prop;

struct Node {
  enum Kind { Int, Float, Str, Ident, Bool, Nil, Empty, Null, Int64Tag, DateTag, List, Set, Coll, Object, Binary };
  Kind K = Int;
  int Line = 0;
  std::int64_t I = 0;
  double D = 0;
  bool B = false;
  String Text;                      // string, identifier, class name of an object or item
  std::vector<Node> Children;       // list elements, set names, collection items
  std::vector<Prop> Props;          // object or item properties
  std::vector<std::uint8_t> Bytes;  // binary
};

struct Prop {
  String Name;
  int Line = 0;
  Node Value;
};

const char16_t* KindName(Node::Kind k) {
  switch (k) {
    case Node::Int: return u"an integer";
    case Node::Float: return u"a number";
    case Node::Str: return u"a string";
    case Node::Ident: return u"an identifier";
    case Node::Bool: return u"a Boolean";
    case Node::Nil: return u"nil";
    case Node::Empty:
    case Node::Null:
    case Node::Int64Tag:
    case Node::DateTag: return u"a variant";
    case Node::List: return u"a list";
    case Node::Set: return u"a set";
    case Node::Coll: return u"a collection";
    case Node::Object: return u"an object";
    case Node::Binary: return u"binary data";
  }
  return u"a value";
}

[[noreturn]] void Fail(int Line, StringView Message) {
  throw EReadError(u"Line " + IntText(Line) + u": " + String(Message));
}

bool IdentStart(Char c) { return c == u'_' || (c < 128 && std::isalpha(c)); }
bool IdentPart(Char c) { return c == u'_' || c == u'.' || (c < 128 && std::isalnum(c)); }

class Parser {
 public:
  explicit Parser(StringView Text) : S(Text) {}

  Node ParseRoot() {
    Skip();
    if (!Keyword(u"object")) Fail(Line, u"'object' expected");
    Node n = ObjectBody(0, true);
    Skip();
    if (P < S.size()) Fail(Line, u"text after the final 'end'");
    return n;
  }

  std::vector<Prop> ParsePropertiesOnly() {
    std::vector<Prop> props = Props(0);
    Skip();
    if (P < S.size()) Fail(Line, u"property name expected");
    return props;
  }

 private:
  StringView S;
  std::size_t P = 0;
  int Line = 1;

  void Skip() {
    while (P < S.size()) {
      const Char c = S[P];
      if (c == u'\n') {
        ++Line;
        ++P;
      } else if (c == u' ' || c == u'\t' || c == u'\r') {
        ++P;
      } else if (c == u'/' && P + 1 < S.size() && S[P + 1] == u'/') {
        while (P < S.size() && S[P] != u'\n') ++P;
      } else {
        break;
      }
    }
  }
  bool At(Char c) {
    Skip();
    return P < S.size() && S[P] == c;
  }
  void Expect(Char c, const char16_t* What) {
    if (!At(c)) Fail(Line, String(What) + u" expected");
    ++P;
  }
  String PeekIdent() {
    Skip();
    std::size_t q = P;
    if (q >= S.size() || !IdentStart(S[q])) return {};
    while (q < S.size() && IdentPart(S[q])) ++q;
    return String(S.substr(P, q - P));
  }
  String TakeIdent(const char16_t* What) {
    String id = PeekIdent();
    if (id.empty()) Fail(Line, String(What) + u" expected");
    P += id.size();
    return id;
  }
  bool Keyword(StringView Word) {
    String id = PeekIdent();
    if (id.empty() || !SameText(id, Word)) return false;
    P += id.size();
    return true;
  }
  // After an identifier: is the next non-blank character '='?
  bool FollowedByEquals(std::size_t After) {
    std::size_t q = After;
    while (q < S.size() && (S[q] == u' ' || S[q] == u'\t' || S[q] == u'\r' || S[q] == u'\n')) ++q;
    return q < S.size() && S[q] == u'=';
  }

  std::vector<Prop> Props(int Depth) {
    std::vector<Prop> props;
    for (;;) {
      String id = PeekIdent();
      if (id.empty() || SameText(id, u"end")) return props;
      Prop p;
      p.Line = Line;
      p.Name = TakeIdent(u"property name");
      Expect(u'=', u"'='");
      p.Value = Value(Depth);
      props.push_back(std::move(p));
    }
  }

  Node ObjectBody(int Depth, bool NeedClass) {
    Node n;
    n.K = Node::Object;
    n.Line = Line;
    if (NeedClass) {
      n.Text = TakeIdent(u"class name");
    } else {
      String id = PeekIdent();
      if (!id.empty() && !SameText(id, u"end") && !FollowedByEquals(P + id.size())) {
        n.Text = id;
        P += id.size();
      }
    }
    n.Props = Props(Depth + 1);
    if (!Keyword(u"end")) Fail(Line, u"'end' expected");
    return n;
  }

  Node Value(int Depth) {
    if (Depth > kMaxDepth) Fail(Line, u"values nested too deeply");
    Skip();
    Node n;
    n.Line = Line;
    if (P >= S.size()) Fail(Line, u"value expected");
    const Char c = S[P];
    if (c == u'\'' || c == u'#') {
      n.K = Node::Str;
      n.Text = StringValue();
      return n;
    }
    if ((c >= u'0' && c <= u'9') || ((c == u'-' || c == u'+') && P + 1 < S.size() && S[P + 1] >= u'0' && S[P + 1] <= u'9'))
      return Number();
    if (c == u'-' && P + 1 < S.size() && IdentStart(S[P + 1])) {
      ++P;
      String id = TakeIdent(u"value");
      if (!SameText(id, u"Inf")) Fail(n.Line, u"number expected");
      n.K = Node::Float;
      n.D = -std::numeric_limits<double>::infinity();
      return n;
    }
    if (c == u'(') {
      ++P;
      n.K = Node::List;
      while (!At(u')')) {
        if (P >= S.size()) Fail(Line, u"')' expected");
        n.Children.push_back(Value(Depth + 1));
      }
      ++P;
      return n;
    }
    if (c == u'[') {
      ++P;
      n.K = Node::Set;
      if (!At(u']')) {
        for (;;) {
          Node e;
          e.K = Node::Ident;
          e.Line = Line;
          e.Text = TakeIdent(u"set element");
          n.Children.push_back(std::move(e));
          if (At(u']')) break;
          Expect(u',', u"',' or ']'");
        }
      }
      ++P;
      return n;
    }
    if (c == u'<') {
      ++P;
      n.K = Node::Coll;
      while (!At(u'>')) {
        if (!Keyword(u"item")) Fail(Line, u"'item' or '>' expected");
        n.Children.push_back(ObjectBody(Depth + 1, false));
      }
      ++P;
      return n;
    }
    if (c == u'{') {
      ++P;
      n.K = Node::Binary;
      int half = -1;
      for (;;) {
        Skip();
        if (P >= S.size()) Fail(Line, u"'}' expected");
        const Char h = S[P++];
        if (h == u'}') break;
        int v = -1;
        if (h >= u'0' && h <= u'9') v = h - u'0';
        if (h >= u'A' && h <= u'F') v = h - u'A' + 10;
        if (h >= u'a' && h <= u'f') v = h - u'a' + 10;
        if (v < 0) Fail(Line, u"hexadecimal digit expected");
        if (half < 0) {
          half = v;
        } else {
          n.Bytes.push_back(static_cast<std::uint8_t>(half * 16 + v));
          half = -1;
        }
      }
      if (half >= 0) Fail(n.Line, u"odd number of hexadecimal digits");
      return n;
    }
    String id = PeekIdent();
    if (id.empty()) Fail(Line, u"value expected");
    if (SameText(id, u"object")) {
      P += id.size();
      return ObjectBody(Depth + 1, true);
    }
    P += id.size();
    if (SameText(id, u"True") || SameText(id, u"False")) {
      n.K = Node::Bool;
      n.B = SameText(id, u"True");
    } else if (SameText(id, u"nil")) {
      n.K = Node::Nil;
    } else if (SameText(id, u"Empty")) {
      n.K = Node::Empty;
    } else if (SameText(id, u"Null")) {
      n.K = Node::Null;
    } else if (SameText(id, u"Inf") || SameText(id, u"NaN")) {
      n.K = Node::Float;
      n.D = SameText(id, u"Inf") ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else if ((SameText(id, u"Int64") || SameText(id, u"Date")) && At(u'(')) {
      const bool isInt = SameText(id, u"Int64");
      ++P;
      Node inner = Value(Depth + 1);
      Expect(u')', u"')'");
      if (isInt) {
        if (inner.K != Node::Int) Fail(n.Line, u"integer expected in Int64(...)");
        n.K = Node::Int64Tag;
        n.I = inner.I;
      } else {
        if (inner.K != Node::Int && inner.K != Node::Float) Fail(n.Line, u"number expected in Date(...)");
        n.K = Node::DateTag;
        n.D = inner.K == Node::Int ? static_cast<double>(inner.I) : inner.D;
      }
    } else {
      n.K = Node::Ident;
      n.Text = id;
    }
    return n;
  }

  Node Number() {
    Node n;
    n.Line = Line;
    const std::size_t start = P;
    if (S[P] == u'-' || S[P] == u'+') ++P;
    bool isFloat = false;
    while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') ++P;
    if (P < S.size() && S[P] == u'.') {
      isFloat = true;
      ++P;
      while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') ++P;
    }
    if (P < S.size() && (S[P] == u'e' || S[P] == u'E')) {
      isFloat = true;
      ++P;
      if (P < S.size() && (S[P] == u'+' || S[P] == u'-')) ++P;
      while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') ++P;
    }
    if (P < S.size() && IdentPart(S[P])) Fail(Line, u"malformed number");
    std::string text;
    for (std::size_t i = start; i < P; ++i) text += static_cast<char>(S[i]);
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    if (isFloat) {
      n.K = Node::Float;
      auto r = std::from_chars(first, last, n.D);
      if (r.ec != std::errc() || r.ptr != last) Fail(n.Line, u"malformed number");
    } else {
      n.K = Node::Int;
      auto r = std::from_chars(first, last, n.I);
      if (r.ec == std::errc::result_out_of_range) Fail(n.Line, u"integer out of range");
      if (r.ec != std::errc() || r.ptr != last) Fail(n.Line, u"malformed number");
    }
    return n;
  }

  // 'quoted' runs and #N characters, touching one another.
  String StringValue() {
    String out;
    while (P < S.size() && (S[P] == u'\'' || S[P] == u'#')) {
      if (S[P] == u'#') {
        ++P;
        std::uint32_t v = 0;
        std::size_t digits = 0;
        while (P < S.size() && S[P] >= u'0' && S[P] <= u'9') {
          v = v * 10 + static_cast<std::uint32_t>(S[P++] - u'0');
          if (++digits > 5 || v > 0xFFFF) Fail(Line, u"character code out of range");
        }
        if (digits == 0) Fail(Line, u"character code expected after '#'");
        out += static_cast<Char>(v);
        continue;
      }
      ++P;
      for (;;) {
        if (P >= S.size() || S[P] == u'\n') Fail(Line, u"unterminated string");
        if (S[P] == u'\'') {
          if (P + 1 < S.size() && S[P + 1] == u'\'') {
            out += u'\'';
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        out += S[P++];
      }
    }
    return out;
  }
};

}  // namespace

// --- reader -----------------------------------------------------------------------------

struct TReader::Impl {
  struct Frame {
    const Node* Items;  // Count values in a row
    std::size_t Count;
    std::size_t Index;
    int Line;
  };
  struct Defined {
    String Name;
    std::function<void(TReader&)> Read;
    std::function<void(TStream&)> ReadBinary;
  };

  bool IsObjectText = false;
  Node Root;                    // the object text
  std::vector<Prop> RootProps;  // a properties-only text
  std::vector<Frame> Frames;    // values a pseudo-property reader consumes
  std::vector<Defined>* Collect = nullptr;
  int Line = 1;
};

TReader::TReader(StringView Text) : FImpl(std::make_unique<Impl>()) {
  // An object text starts with "object"; anything else is a list of properties.
  std::size_t p = 0;
  while (p < Text.size()) {
    if (Text[p] == u' ' || Text[p] == u'\t' || Text[p] == u'\r' || Text[p] == u'\n') {
      ++p;
    } else if (Text[p] == u'/' && p + 1 < Text.size() && Text[p + 1] == u'/') {
      while (p < Text.size() && Text[p] != u'\n') ++p;
    } else {
      break;
    }
  }
  StringView rest = Text.substr(p);
  FImpl->IsObjectText = rest.size() >= 6 && SameText(rest.substr(0, 6), u"object") &&
                        (rest.size() == 6 || !IdentPart(rest[6]));
  Parser parser(Text);
  if (FImpl->IsObjectText)
    FImpl->Root = parser.ParseRoot();
  else
    FImpl->RootProps = parser.ParsePropertiesOnly();
}

TReader::~TReader() = default;

void TReader::Error(StringView Message) const { Fail(FImpl->Line, Message); }

namespace {

// Applies parsed values to objects. Shared by TReader's public entry points.
class Applier {
 public:
  Applier(TReader& R, TReader::Impl& I) : Reader(R), State(I) {}

  void Properties(TPersistent& Obj, const std::vector<Prop>& Props);
  std::unique_ptr<TPersistent> NewObject(const Node& N, const TClassInfo* Base);
  void Collection(TCollection& C, const Node& N);

  TReader& Reader;
  TReader::Impl& State;

 private:
  void Published(TPersistent& Obj, const TPropInfo& P, const Node& V);
  [[noreturn]] void WrongKind(const Node& V, const char16_t* Wanted, const String& Name) {
    Fail(V.Line, u"property " + Name + u" needs " + Wanted + u", not " + KindName(V.K));
  }
};

Variant VariantOf(const Node& V, const String& Name) {
  switch (V.K) {
    case Node::Empty: return Variant();
    case Node::Null: return Variant::Null();
    case Node::Bool: return Variant(V.B);
    case Node::Int:
      if (V.I >= std::numeric_limits<std::int32_t>::min() && V.I <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(V.I));
      return Variant(V.I);
    case Node::Int64Tag: return Variant(V.I);
    case Node::Float: return Variant(V.D);
    case Node::Str: return Variant(V.Text);
    case Node::DateTag: return Variant::FromDateTime(V.D);
    default: Fail(V.Line, u"property " + Name + u" needs a variant value, not " + KindName(V.K));
  }
}

// Replaces the lines of Target by the strings of List (checked first), keeping its settings.
void ReplaceLines(TStrings& Target, const Node& List, const String& Name) {
  for (const Node& e : List.Children)
    if (e.K != Node::Str) Fail(e.Line, u"property " + Name + u" needs a string, not " + KindName(e.K));
  Target.BeginUpdate();
  try {
    Target.Clear();
    for (const Node& e : List.Children) Target.Add(e.Text);
  } catch (...) {
    Target.EndUpdate();
    throw;
  }
  Target.EndUpdate();
}

const TClassInfo* ResolveClass(const Node& N, const TClassInfo* Base) {
  const TClassInfo* cls = GetClassInfo(N.Text);
  if (!cls) Fail(N.Line, u"class " + N.Text + u" is not registered");
  if (Base && !cls->InheritsFrom(Base)) Fail(N.Line, u"class " + N.Text + u" is not a " + Base->ClassName());
  return cls;
}

void Applier::Properties(TPersistent& Obj, const std::vector<Prop>& Props) {
  std::vector<TReader::Impl::Defined> defined;
  auto* saved = std::exchange(State.Collect, &defined);
  try {
    Obj.DefineProperties(Reader);
  } catch (...) {
    State.Collect = saved;
    throw;
  }
  State.Collect = saved;

  const TPropertyTable& table = Obj.PublishedProperties();
  for (const Prop& p : Props) {
    State.Line = p.Line;
    if (const TPropInfo* info = table.Find(p.Name)) {
      Published(Obj, *info, p.Value);
      continue;
    }
    const TReader::Impl::Defined* d = nullptr;
    for (const auto& x : defined)
      if (SameText(x.Name, p.Name)) d = &x;
    if (!d) Fail(p.Line, u"property " + p.Name + u" does not exist in " + Obj.ClassName());
    if (d->ReadBinary) {
      if (p.Value.K != Node::Binary) WrongKind(p.Value, u"binary data", p.Name);
      TMemoryStream bytes;
      if (!p.Value.Bytes.empty()) bytes.WriteBuffer(p.Value.Bytes.data(), static_cast<std::int64_t>(p.Value.Bytes.size()));
      bytes.SetPosition(0);
      d->ReadBinary(bytes);
      continue;
    }
    State.Frames.push_back({&p.Value, 1, 0, p.Line});
    const std::size_t depth = State.Frames.size();
    try {
      d->Read(Reader);
    } catch (...) {
      State.Frames.resize(depth - 1);
      throw;
    }
    const bool consumed = State.Frames.size() == depth && State.Frames.back().Index == 1;
    State.Frames.resize(depth - 1);
    if (!consumed) Fail(p.Line, u"property " + p.Name + u" was not read completely");
  }
}

void Applier::Published(TPersistent& Obj, const TPropInfo& P, const Node& V) {
  switch (P.Kind) {
    case TPropKind::pkBoolean:
      if (V.K != Node::Bool) WrongKind(V, u"True or False", P.Name);
      P.SetOrd(Obj, V.B ? 1 : 0);
      return;
    case TPropKind::pkInteger:
      if (V.K != Node::Int) WrongKind(V, u"an integer", P.Name);
      if (V.I < std::numeric_limits<std::int32_t>::min() || V.I > std::numeric_limits<std::int32_t>::max())
        Fail(V.Line, u"value of " + P.Name + u" out of range");
      P.SetOrd(Obj, V.I);
      return;
    case TPropKind::pkInt64:
      if (V.K != Node::Int && V.K != Node::Int64Tag) WrongKind(V, u"an integer", P.Name);
      P.SetOrd(Obj, V.I);
      return;
    case TPropKind::pkFloat:
      if (V.K == Node::Int)
        P.SetFloat(Obj, static_cast<double>(V.I));
      else if (V.K == Node::Float)
        P.SetFloat(Obj, V.D);
      else
        WrongKind(V, u"a number", P.Name);
      return;
    case TPropKind::pkEnum: {
      if (V.K != Node::Ident) WrongKind(V, u"an identifier", P.Name);
      for (std::size_t i = 0; i < P.ValueNames.size(); ++i)
        if (SameText(P.ValueNames[i], V.Text)) {
          P.SetOrd(Obj, static_cast<std::int64_t>(i));
          return;
        }
      Fail(V.Line, u"'" + V.Text + u"' is no value of " + P.Name);
    }
    case TPropKind::pkSet: {
      if (V.K != Node::Set) WrongKind(V, u"a set", P.Name);
      std::uint64_t bits = 0;
      for (const Node& e : V.Children) {
        std::size_t i = 0;
        while (i < P.ValueNames.size() && !SameText(P.ValueNames[i], e.Text)) ++i;
        if (i == P.ValueNames.size() || i >= 64) Fail(e.Line, u"'" + e.Text + u"' is no element of " + P.Name);
        bits |= std::uint64_t{1} << i;
      }
      P.SetOrd(Obj, static_cast<std::int64_t>(bits));
      return;
    }
    case TPropKind::pkString:
      if (V.K != Node::Str) WrongKind(V, u"a string", P.Name);
      P.SetString(Obj, V.Text);
      return;
    case TPropKind::pkVariant: P.SetVariant(Obj, VariantOf(V, P.Name)); return;
    case TPropKind::pkStrings: {
      if (V.K != Node::List) WrongKind(V, u"a list of strings", P.Name);
      auto* target = dynamic_cast<TStrings*>(P.GetObject(Obj));
      if (!target) Fail(V.Line, u"property " + P.Name + u" has no string list");
      ReplaceLines(*target, V, P.Name);
      return;
    }
    case TPropKind::pkPersistent: {
      if (V.K != Node::Object) WrongKind(V, u"an object", P.Name);
      TPersistent* target = P.GetObject(Obj);
      if (!target) Fail(V.Line, u"property " + P.Name + u" has no object");
      if (!SameText(target->ClassName(), V.Text))
        Fail(V.Line, u"property " + P.Name + u" holds a " + target->ClassName() + u", not a " + V.Text);
      Properties(*target, V.Props);
      return;
    }
    case TPropKind::pkObject:
      if (V.K == Node::Nil) {
        P.SetObject(Obj, nullptr);
        return;
      }
      if (V.K != Node::Object) WrongKind(V, u"an object or nil", P.Name);
      P.SetObject(Obj, NewObject(V, P.ObjectBase));
      return;
    case TPropKind::pkCollection: {
      if (V.K != Node::Coll) WrongKind(V, u"a collection", P.Name);
      auto* target = dynamic_cast<TCollection*>(P.GetObject(Obj));
      if (!target) Fail(V.Line, u"property " + P.Name + u" has no collection");
      Collection(*target, V);
      return;
    }
  }
}

std::unique_ptr<TPersistent> Applier::NewObject(const Node& N, const TClassInfo* Base) {
  const TClassInfo* cls = ResolveClass(N, Base);
  if (!cls->InheritsFrom<TPersistent>()) Fail(N.Line, u"class " + N.Text + u" is not persistent");
  std::unique_ptr<TObject> made;
  if (cls->CanCreate<>())
    made = cls->Create();
  else if (cls->CanCreate<TComponent*>())
    made = cls->Create(static_cast<TComponent*>(nullptr));
  else
    Fail(N.Line, u"class " + N.Text + u" cannot be created");
  std::unique_ptr<TPersistent> obj(dynamic_cast<TPersistent*>(made.release()));
  Properties(*obj, N.Props);
  return obj;
}

void Applier::Collection(TCollection& C, const Node& N) {
  // Resolve every item class before touching the collection.
  std::vector<const TClassInfo*> classes;
  const TClassInfo* itemClass = C.ItemClass().Info();
  for (const Node& item : N.Children) {
    const TClassInfo* cls = itemClass;
    if (!item.Text.empty() && !(itemClass && SameText(item.Text, itemClass->ClassName()))) {
      cls = ResolveClass(item, itemClass);
      if (!cls->CanCreate<TCollection*>()) Fail(item.Line, u"class " + item.Text + u" cannot be created as an item");
    }
    if (!cls) Fail(item.Line, u"the collection has no item class");
    classes.push_back(cls);
  }
  C.ReplaceItemsWith([&] {
    for (std::size_t i = 0; i < classes.size(); ++i) {
      TCollectionItem* item = C.Add(classes[i]);
      Properties(*item, N.Children[i].Props);
    }
  });
}

}  // namespace

void TReader::DefineProperty(StringView Name, const std::function<void(TReader&)>& ReadData,
                             const std::function<void(TWriter&)>&, bool) {
  if (FImpl->Collect && ReadData) FImpl->Collect->push_back({String(Name), ReadData, nullptr});
}

void TReader::DefineBinaryProperty(StringView Name, const std::function<void(TStream&)>& ReadData,
                                   const std::function<void(TStream&)>&, bool) {
  if (FImpl->Collect && ReadData) FImpl->Collect->push_back({String(Name), nullptr, ReadData});
}

namespace {
const Node* Peek(const TReader::Impl& I) {
  if (I.Frames.empty()) return nullptr;
  const auto& f = I.Frames.back();
  return f.Index < f.Count ? &f.Items[f.Index] : nullptr;
}

const Node& Take(TReader::Impl& I, const char16_t* Wanted) {
  const Node* n = Peek(I);
  if (!n) Fail(I.Frames.empty() ? I.Line : I.Frames.back().Line, String(Wanted) + u" expected");
  ++I.Frames.back().Index;
  I.Line = n->Line;
  return *n;
}

[[noreturn]] void Wrong(const Node& N, const char16_t* Wanted) {
  Fail(N.Line, String(Wanted) + u" expected, not " + KindName(N.K));
}
}  // namespace

TValueType TReader::NextValue() const {
  const Node* n = Peek(*FImpl);
  if (!n) return TValueType::vaNull;
  switch (n->K) {
    case Node::Int: return TValueType::vaInteger;
    case Node::Float: return TValueType::vaFloat;
    case Node::Str: return TValueType::vaString;
    case Node::Ident: return TValueType::vaIdent;
    case Node::Bool: return n->B ? TValueType::vaTrue : TValueType::vaFalse;
    case Node::Nil: return TValueType::vaNil;
    case Node::List: return TValueType::vaList;
    case Node::Set: return TValueType::vaSet;
    case Node::Coll: return TValueType::vaCollection;
    case Node::Object: return TValueType::vaObject;
    case Node::Binary: return TValueType::vaBinary;
    default: return TValueType::vaVariant;
  }
}

bool TReader::ReadBoolean() {
  const Node& n = Take(*FImpl, u"a Boolean");
  if (n.K != Node::Bool) Wrong(n, u"a Boolean");
  return n.B;
}

std::int32_t TReader::ReadInteger() {
  const Node& n = Take(*FImpl, u"an integer");
  if (n.K != Node::Int) Wrong(n, u"an integer");
  if (n.I < std::numeric_limits<std::int32_t>::min() || n.I > std::numeric_limits<std::int32_t>::max())
    Fail(n.Line, u"integer out of range");
  return static_cast<std::int32_t>(n.I);
}

std::int64_t TReader::ReadInt64() {
  const Node& n = Take(*FImpl, u"an integer");
  if (n.K != Node::Int && n.K != Node::Int64Tag) Wrong(n, u"an integer");
  return n.I;
}

double TReader::ReadFloat() {
  const Node& n = Take(*FImpl, u"a number");
  if (n.K == Node::Int) return static_cast<double>(n.I);
  if (n.K != Node::Float) Wrong(n, u"a number");
  return n.D;
}

String TReader::ReadString() {
  const Node& n = Take(*FImpl, u"a string");
  if (n.K != Node::Str) Wrong(n, u"a string");
  return n.Text;
}

String TReader::ReadIdent() {
  const Node& n = Take(*FImpl, u"an identifier");
  if (n.K == Node::Bool) return n.B ? u"True" : u"False";
  if (n.K != Node::Ident) Wrong(n, u"an identifier");
  return n.Text;
}

Variant TReader::ReadVariant() {
  const Node& n = Take(*FImpl, u"a variant");
  return VariantOf(n, u"value");
}

void TReader::ReadListBegin() {
  const Node& n = Take(*FImpl, u"a list");
  if (n.K != Node::List) Wrong(n, u"a list");
  FImpl->Frames.push_back({n.Children.data(), n.Children.size(), 0, n.Line});
}

bool TReader::EndOfList() const { return Peek(*FImpl) == nullptr; }

void TReader::ReadListEnd() {
  if (FImpl->Frames.size() < 2) Error(u"no list to end");
  if (!EndOfList()) Fail(Peek(*FImpl)->Line, u"end of list expected");
  FImpl->Frames.pop_back();
}

void TReader::ReadCollection(TCollection& Value) {
  const Node& n = Take(*FImpl, u"a collection");
  if (n.K != Node::Coll) Wrong(n, u"a collection");
  Applier(*this, *FImpl).Collection(Value, n);
}

void TReader::ReadStrings(TStrings& Value) {
  const Node& n = Take(*FImpl, u"a list of strings");
  if (n.K != Node::List) Wrong(n, u"a list of strings");
  ReplaceLines(Value, n, u"value");
}

std::unique_ptr<TPersistent> TReader::ReadObject(const TClassInfo* Base) {
  const Node& n = Take(*FImpl, u"an object");
  if (n.K == Node::Nil) return nullptr;
  if (n.K != Node::Object) Wrong(n, u"an object");
  return Applier(*this, *FImpl).NewObject(n, Base);
}

std::unique_ptr<TPersistent> TReader::ReadRootObject(const TClassInfo* Base) {
  if (!FImpl->IsObjectText) Fail(1, u"'object' expected");
  return Applier(*this, *FImpl).NewObject(FImpl->Root, Base);
}

void TReader::ReadRootInto(TPersistent& Instance) {
  if (!FImpl->IsObjectText) Fail(1, u"'object' expected");
  if (!SameText(FImpl->Root.Text, Instance.ClassName()))
    Fail(FImpl->Root.Line, u"text of a " + FImpl->Root.Text + u", not of a " + Instance.ClassName());
  Applier(*this, *FImpl).Properties(Instance, FImpl->Root.Props);
}

void TReader::ReadProperties(TPersistent& Instance) {
  if (FImpl->IsObjectText) Fail(1, u"property name expected");
  Applier(*this, *FImpl).Properties(Instance, FImpl->RootProps);
}

// --- convenience --------------------------------------------------------------------

String ObjectToText(const TPersistent& Instance) {
  TWriter writer;
  writer.WriteRootObject(Instance);
  return writer.Text();
}

void TextToObjectInto(StringView Text, TPersistent& Instance) {
  TReader reader(Text);
  reader.ReadRootInto(Instance);
}

String PropertiesToText(const TPersistent& Instance) {
  TWriter writer;
  writer.WriteProperties(Instance);
  String text = std::move(writer.FOut);
  if (!text.empty()) text += u'\n';
  return text;
}

void TextToProperties(StringView Text, TPersistent& Instance) {
  TReader reader(Text);
  reader.ReadProperties(Instance);
}

std::vector<String> PropertyTextLines(StringView Text) {
  std::vector<String> lines;
  const Char* p = Text.data();
  const Char* const end = p + Text.size();
  while (p < end) {
    const Char* e = p;
#if defined(__SSE2__)
    // Lines of property text run to dozens of units: eight a step to the line feed.
    const __m128i lf = _mm_set1_epi16(u'\n');
    while (end - e >= 8 &&
           _mm_movemask_epi8(_mm_cmpeq_epi16(LoadEightUnits(e), lf)) == 0)
      e += 8;
#endif
    while (e < end && *e != u'\n') ++e;
    lines.emplace_back(p, e);
    p = e + 1;
  }
  return lines;
}

}  // namespace qx
