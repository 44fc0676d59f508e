// String lists: TStrings and TStringList with name=value lines, sorting, delimited and
// comma texts, and optionally owned objects.
#include "Rtl/StringList.h"

#include <algorithm>
#include <string>

#include "Rtl/Lists.h"
#include "Rtl/Streams.h"

namespace qx {

// --- TStrings ----------------------------------------------------------------------

void TStrings::Error(std::ptrdiff_t Index) const { ListIndexError(Index); }

int TStrings::AddObject(const String& S, TObject* AObject) {
  const int index = Count();
  InsertObject(index, S, AObject);
  return index;
}

void TStrings::AddStrings(const TStrings& Source) {
  BeginUpdate();
  try {
    const int n = Source.Count();  // Source may be this list
    for (int i = 0; i < n; ++i) AddObject(Source.Get(i), Source.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int A, int B) {
  if (A == B) {
    Get(A);
    return;
  }
  BeginUpdate();
  try {
    String sa = Get(A);
    TObject* oa = GetObject(A);
    Put(A, Get(B));
    PutObject(A, GetObject(B));
    Put(B, sa);
    PutObject(B, oa);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= Count()) Error(NewIndex);
  BeginUpdate();
  try {
    String s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    PutObject(CurIndex, nullptr);  // keep an owning list from freeing it
    Delete(CurIndex);
    InsertObject(NewIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::CompareStrings(StringView A, StringView B) const { return AnsiCompareText(A, B); }

int TStrings::IndexOf(StringView S) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(StringView Name) const {
  for (int i = 0, n = Count(); i < n; ++i) {
    const String s = Get(i);
    const std::size_t p = s.find(FNameValueSeparator);
    if (p != String::npos && CompareStrings(StringView(s).substr(0, p), Name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

StringView TStrings::NamePart(StringView Line) const noexcept {
  const std::size_t p = Line.find(FNameValueSeparator);
  return p == StringView::npos ? StringView() : Line.substr(0, p);
}

StringView TStrings::ValuePart(StringView Line) const noexcept {
  const std::size_t p = Line.find(FNameValueSeparator);
  return p == StringView::npos ? StringView() : Line.substr(p + 1);
}

String TStrings::Names(int Index) const { return String(NamePart(Get(Index))); }

String TStrings::ValueFromIndex(int Index) const { return String(ValuePart(Get(Index))); }

String TStrings::Values(StringView Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? String() : ValueFromIndex(i);
}

void TStrings::SetValues(StringView Name, StringView Value) {
  const int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  String line = String(Name) + FNameValueSeparator + String(Value);
  if (i < 0)
    Add(line);
  else
    Put(i, line);
}

String TStrings::Text() const {
  String result;
  for (int i = 0, n = Count(); i < n; ++i) {
    result += Get(i);
    result += FLineBreak;
  }
  return result;
}

void TStrings::SetText(StringView Value) {
  BeginUpdate();
  try {
    Clear();
    std::size_t start = 0;
    const std::size_t n = Value.size();
    while (start < n) {
      std::size_t end = start;
      while (end < n && Value[end] != u'\r' && Value[end] != u'\n') ++end;
      Add(String(Value.substr(start, end - start)));
      if (end < n && Value[end] == u'\r') ++end;
      if (end < n && Value[end] == u'\n') ++end;
      start = end;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

String TStrings::DelimitedText() const {
  const int n = Count();
  if (n == 1 && Get(0).empty()) return String(2, FQuoteChar);
  String result;
  for (int i = 0; i < n; ++i) {
    String s = Get(i);
    bool quote = false;
    for (Char c : s) {
      if (c == FQuoteChar || c == FDelimiter || c == 0 || (!FStrictDelimiter && c <= u' ')) {
        quote = true;
        break;
      }
    }
    if (quote) {
      String q(1, FQuoteChar);
      for (Char c : s) {
        q += c;
        if (c == FQuoteChar) q += c;
      }
      q += FQuoteChar;
      s = std::move(q);
    }
    if (i > 0) result += FDelimiter;
    result += s;
  }
  return result;
}

void TStrings::SetDelimitedText(StringView Value) {
  BeginUpdate();
  try {
    Clear();
    const std::size_t n = Value.size();
    std::size_t p = 0;
    auto blank = [&](std::size_t i) { return i < n && Value[i] >= 1 && Value[i] <= u' '; };
    if (!FStrictDelimiter)
      while (blank(p)) ++p;
    while (p < n) {
      String s;
      if (Value[p] == FQuoteChar) {
        ++p;  // a quoted item: a doubled quote stands for one; an unclosed one runs to the end
        while (p < n) {
          if (Value[p] == FQuoteChar) {
            if (p + 1 < n && Value[p + 1] == FQuoteChar) {
              s += FQuoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += Value[p++];
        }
      } else {
        const std::size_t start = p;
        while (p < n && Value[p] != FDelimiter && (FStrictDelimiter || Value[p] > u' ')) ++p;
        s.assign(Value.substr(start, p - start));
      }
      Add(s);
      if (!FStrictDelimiter)
        while (blank(p)) ++p;
      if (p < n && Value[p] == FDelimiter) {
        if (p + 1 == n) Add(String());
        ++p;
        if (!FStrictDelimiter)
          while (blank(p)) ++p;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

String TStrings::CommaText() const {
  // The delimited form with ',' and '"' and blanks separating, whatever this list's settings.
  TStringList copy;
  for (int i = 0, n = Count(); i < n; ++i) copy.Add(Get(i));
  return copy.DelimitedText();
}

void TStrings::SetCommaText(StringView Value) {
  const Char delimiter = FDelimiter, quote = FQuoteChar;
  const bool strict = FStrictDelimiter;
  FDelimiter = u',';
  FQuoteChar = u'"';
  FStrictDelimiter = false;
  auto restore = [&] {
    FDelimiter = delimiter;
    FQuoteChar = quote;
    FStrictDelimiter = strict;
  };
  try {
    SetDelimitedText(Value);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TStrings::SaveToStream(TStream& Stream, TTextEncoding Encoding) const {
  const String text = Text();
  if (Encoding == TTextEncoding::UTF16LE) {
    std::string bytes;
    if (FWriteBOM) bytes += "\xFF\xFE";
    bytes.reserve(bytes.size() + text.size() * 2);
    for (Char c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  } else {
    std::string bytes = FWriteBOM ? "\xEF\xBB\xBF" : "";
    bytes += StringToUtf8(text);
    Stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
}

void TStrings::LoadFromStream(TStream& Stream) {
  const std::int64_t size = std::max<std::int64_t>(0, Stream.GetSize() - Stream.GetPosition());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  bytes.resize(static_cast<std::size_t>(Stream.Read(bytes.data(), size)));
  String text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<Char>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (bytes.size() % 2 != 0) text += u'\uFFFD';  // a lone trailing byte
  } else {
    std::string_view v(bytes);
    if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
    text = Utf8ToString(v);
  }
  SetText(text);
}

void TStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Assign(const TPersistent* Source) {
  const auto* source = dynamic_cast<const TStrings*>(Source);
  if (!source) {
    TPersistent::Assign(Source);
    return;
  }
  if (source == this) return;
  BeginUpdate();
  try {
    Clear();
    FNameValueSeparator = source->FNameValueSeparator;
    FDelimiter = source->FDelimiter;
    FQuoteChar = source->FQuoteChar;
    FStrictDelimiter = source->FStrictDelimiter;
    FLineBreak = source->FLineBreak;
    AddStrings(*source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TStrings::Equals(const TStrings& Other) const {
  const int n = Count();
  if (n != Other.Count()) return false;
  for (int i = 0; i < n; ++i)
    if (Get(i) != Other.Get(i)) return false;
  return true;
}

std::vector<String> TStrings::ToVector() const {
  std::vector<String> result;
  result.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0, n = Count(); i < n; ++i) result.push_back(Get(i));
  return result;
}

// --- TStringList ---------------------------------------------------------------------

namespace {
[[noreturn]] void SortedListError() { throw EListError(u"Operation not allowed on sorted list"); }
}  // namespace

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (Item& item : FList) FreeObject(std::exchange(item.Object, nullptr));
}

void TStringList::FreeObject(TObject* AObject) noexcept {
  if (FOwnsObjects) delete AObject;
}

String TStringList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) Error(Index);
  return FList[static_cast<std::size_t>(Index)].S;
}

StringView TStringList::Line(int Index) const {
  if (Index < 0 || Index >= Count()) Error(Index);
  return FList[static_cast<std::size_t>(Index)].S;
}

void TStringList::Put(int Index, const String& S) {
  if (FSorted) SortedListError();
  if (Index < 0 || Index >= Count()) Error(Index);
  Changing();
  FList[static_cast<std::size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  if (Index < 0 || Index >= Count()) Error(Index);
  return FList[static_cast<std::size_t>(Index)].Object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  if (Index < 0 || Index >= Count()) Error(Index);
  Changing();
  TObject* old = std::exchange(FList[static_cast<std::size_t>(Index)].Object, AObject);
  if (old != AObject) FreeObject(old);
  Changed();
}

void TStringList::InsertObject(int Index, const String& S, TObject* AObject) {
  if (FSorted) SortedListError();
  if (Index < 0 || Index > Count()) Error(Index);
  InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const String& S, TObject* AObject) {
  Changing();
  FList.insert(FList.begin() + Index, Item{S, AObject});
  Changed();
}

int TStringList::AddObject(const String& S, TObject* AObject) {
  int index = Count();
  if (FSorted) {
    if (Find(S, index)) {
      if (FDuplicates == TDuplicates::dupIgnore) return index;
      if (FDuplicates == TDuplicates::dupError) throw EListError(u"String list does not allow duplicates");
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) Error(Index);
  Changing();
  TObject* object = FList[static_cast<std::size_t>(Index)].Object;
  FList.erase(FList.begin() + Index);
  FreeObject(object);
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<Item> old;
  old.swap(FList);
  for (Item& item : old) FreeObject(item.Object);
  Changed();
}

void TStringList::Exchange(int A, int B) {
  if (A < 0 || A >= Count()) Error(A);
  if (B < 0 || B >= Count()) Error(B);
  if (A == B) return;
  Changing();
  std::swap(FList[static_cast<std::size_t>(A)], FList[static_cast<std::size_t>(B)]);
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex < 0 || CurIndex >= Count()) Error(CurIndex);
  if (NewIndex < 0 || NewIndex >= Count()) Error(NewIndex);
  if (CurIndex == NewIndex) return;
  Changing();
  Item item = std::move(FList[static_cast<std::size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, std::move(item));
  Changed();
}

int TStringList::CompareStrings(StringView A, StringView B) const {
  return FCaseSensitive ? AnsiCompareStr(A, B) : AnsiCompareText(A, B);
}

bool TStringList::Find(StringView S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FList[static_cast<std::size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(StringView S) const {
  if (FSorted) {
    int index = 0;
    return Find(S, index) ? index : -1;
  }
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (CompareStrings(FList[i].S, S) == 0) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfName(StringView Name) const {
  const Char separator = NameValueSeparator();
  for (std::size_t i = 0; i < FList.size(); ++i) {
    const StringView line = FList[i].S;
    const std::size_t p = line.find(separator);
    if (p != StringView::npos && CompareStrings(line.substr(0, p), Name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::SortItems(const std::function<int(const Item&, const Item&)>& Compare) {
  Changing();
  std::stable_sort(FList.begin(), FList.end(), [&](const Item& a, const Item& b) { return Compare(a, b) < 0; });
  Changed();
}

void TStringList::Sort() {
  SortItems([this](const Item& a, const Item& b) { return CompareStrings(a.S, b.S); });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& Compare) {
  if (FSorted || FList.size() < 2) return;
  // Sort a permutation so the comparison sees the list as it was.
  std::vector<int> order(FList.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(FList.size());
  for (int i : order) sorted.push_back(std::move(FList[static_cast<std::size_t>(i)]));
  FList.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace qx
