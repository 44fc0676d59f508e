#include "Generator/fmxQXReportCrossTab.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "Rtl/Exceptions.h"

namespace qx {

namespace {
using P = TQXReportQueryProcessor;

// A hash of a key value that every equal value (by IsEqual) shares: texts fold their case,
// integers and Booleans hash their number; floats and dates, equal within a tolerance,
// all share one bucket, and so do empty values (which the caller matches linearly).
constexpr std::size_t kSharedBucket = 0x9E3779B97F4A7C15ull;

constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
constexpr std::uint64_t kLanes = 0x0001000100010001ull;  // one in each 16-bit lane

// FNV-1a steps over the text with ASCII capitals folded, four code units at a time (one
// unit at a time for the rest). False, and H undefined, when a unit is not ASCII and StopAtOther.
bool HashAsciiFolded(const String& S, bool StopAtOther, std::uint64_t& H) {
  H = kFnvOffset;
  const char16_t* p = S.data();
  std::size_t n = S.size();
  for (; n >= 4; p += 4, n -= 4) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    std::uint64_t Caps = 0;  // bit 7 of each lane that holds 'A' to 'Z'
    if ((w & (0xFF80 * kLanes)) == 0) {
      // Four ASCII units: a capital's lane has bit 7 set in w + (0x80 - 'A') and clear in
      // w + (0x80 - 'Z' - 1); no lane carries into the next.
      Caps = (w + (0x80 - u'A') * kLanes) & ~(w + (0x80 - u'Z' - 1) * kLanes) & (0x80 * kLanes);
    } else {
      if (StopAtOther) return false;
      for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char16_t>(w >> (16 * i));
        if (c >= u'A' && c <= u'Z') Caps |= std::uint64_t{0x80} << (16 * i);
      }
    }
    H = (H ^ (w | (Caps >> 2))) * kFnvPrime;
  }
  for (; n > 0; ++p, --n) {
    char16_t c = *p;
    if (StopAtOther && c >= 0x80) return false;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    H = (H ^ static_cast<std::uint64_t>(c)) * kFnvPrime;
  }
  return true;
}

// The hash of the case-folded text: ASCII capitals are folded on the way (no folded copy);
// a text with other characters is hashed from its AnsiFoldCase the same way, so that texts
// whose foldings are equal hash alike either way.
std::size_t HashText(const String& S) {
  std::uint64_t H;
  if (!HashAsciiFolded(S, true, H)) HashAsciiFolded(AnsiFoldCase(S), false, H);
  // The product of whole words carries only upwards: the high bits are folded into the low
  // ones that pick a bucket.
  H ^= H >> 33;
  H *= 0xFF51AFD7ED558CCDull;
  H ^= H >> 33;
  return static_cast<std::size_t>(H);
}

void Combine(std::size_t& H, std::size_t V) { H ^= V + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2); }

// The hash of the current record's key values; Linear is set when a key field is empty
// (an empty field may equal a present stored value, so only a full search is exact). The
// text, integer and Boolean values read for the hash go to Values (empty elsewhere), or to
// Kept for texts the processor keeps; both are left empty when Linear.
std::size_t RecordKeyHash(const TQXReportIntegerArray& KeyFieldIndexes, P& QP, bool& Linear,
                          TQXReportVariantArray& Values, std::vector<const String*>& Kept) {
  std::size_t H = 0;
  Linear = false;
  Values.assign(KeyFieldIndexes.size(), Variant());
  Kept.assign(KeyFieldIndexes.size(), nullptr);
  for (std::size_t k = 0; k < KeyFieldIndexes.size(); ++k) {
    if (KeyFieldIndexes[k] < 0) continue;
    TQXReportFieldHandle F = QP.GetField(KeyFieldIndexes[k]);
    if (!F) continue;
    if (QP.IsFieldEmpty(F)) {
      Linear = true;
      Values.clear();
      Kept.clear();
      return 0;
    }
    switch (QP.GetFieldType(F)) {
      case qxrftText:
        // A kept text is copied only for a new row.
        if ((Kept[k] = QP.PeekAsString(F)) == nullptr) Values[k] = Variant(QP.GetAsString(F));
        Combine(H, HashText(Kept[k] ? *Kept[k] : Values[k].StringValue()));
        break;
      case qxrftInteger:
        Values[k] = Variant(QP.GetAsInteger(F));
        Combine(H, std::hash<std::int64_t>()(Values[k].OrdinalValue()));
        break;
      case qxrftBoolean:
        Values[k] = Variant(QP.GetAsBoolean(F));
        Combine(H, Values[k].BoolValue() ? 1 : 0);
        break;
      default: Combine(H, kSharedBucket); break;
    }
  }
  return H;
}

bool RowMatches(const TQXCrossTabRowInfo& Row, const TQXReportIntegerArray& KeyFieldIndexes, P& QP,
                bool CaseSensitive) {
  for (std::size_t k = 0; k < KeyFieldIndexes.size(); ++k) {
    if (KeyFieldIndexes[k] < 0) continue;
    if (!QP.IsEqual(QP.GetField(KeyFieldIndexes[k]), Row.KeyFieldValues[k], CaseSensitive)) return false;
  }
  return true;
}

// RowMatches for a record whose keys are all present, with the values RecordKeyHash read:
// what IsEqual would answer for them without reading them again. The rows compared hold
// present values too (rows with an empty key are never filed in a bucket).
bool RowMatchesRead(const TQXCrossTabRowInfo& Row, const TQXReportIntegerArray& KeyFieldIndexes,
                    const TQXCrossTabRowList::TRecordKey& Read, P& QP, bool CaseSensitive) {
  for (std::size_t k = 0; k < KeyFieldIndexes.size(); ++k) {
    if (KeyFieldIndexes[k] < 0) continue;
    const Variant& V = Read.Values[k];
    const String* Text = Read.Kept[k] ? Read.Kept[k] : (V.IsString() ? &V.StringValue() : nullptr);
    const Variant& Stored = Row.KeyFieldValues[k];
    if ((!Text && V.IsEmpty()) || Stored.IsEmpty()) {
      if (!QP.IsEqual(QP.GetField(KeyFieldIndexes[k]), Stored, CaseSensitive)) return false;
    } else if (Stored.IsNull()) {
      return false;  // a null value equals an empty field only
    } else if (Text) {
      // Identical texts are equal either way; only others go to the comparison.
      if (Stored.IsString() && Stored.StringValue() == *Text) continue;
      if (Read.Kept[k] ? !QP.IsEqual(QP.GetField(KeyFieldIndexes[k]), Stored, CaseSensitive)
                       : !P::AreEqualVariants(qxrftText, V, Stored, CaseSensitive))
        return false;
    } else if (V.IsOrdinal() && Stored.IsOrdinal()) {
      if (V.OrdinalValue() != Stored.OrdinalValue()) return false;
    } else if (!P::AreEqualVariants(qxrftInteger, V, Stored, false)) {
      return false;  // integers and Booleans compare as numbers
    }
  }
  return true;
}
}  // namespace

// --- rows ------------------------------------------------------------------------------------

TQXCrossTabRowInfo::TQXCrossTabRowInfo(int KeyFieldCount, int CrossTabColCount)
    : KeyFieldValues(static_cast<std::size_t>(std::max(0, KeyFieldCount))),
      CrossTabRecordMap(static_cast<std::size_t>(std::max(0, CrossTabColCount)), -1) {}

TQXCrossTabRowList::TQXCrossTabRowList() { FInlineHeads.fill(-1); }
TQXCrossTabRowList::~TQXCrossTabRowList() = default;

void TQXCrossTabRowList::File(int Index) {
  // Twice as many buckets once the rows outnumber them; the chains are made again.
  if (FHashed + 1 > static_cast<int>(FBucketCount)) {
    FBucketCount *= 2;
    FHeapHeads.assign(FBucketCount, -1);
    FHeads = FHeapHeads.data();
    // Refiled from the last row to the first, each chain keeps its rows in ascending order.
    for (int i = Index - 1; i >= 0; --i) {
      TQXCrossTabRowInfo& R = FItems[static_cast<std::size_t>(i)];
      if (R.FNextInBucket == -2) continue;  // not filed
      int& Head = FHeads[R.FHash & (FBucketCount - 1)];
      R.FNextInBucket = Head;
      Head = i;
    }
  }
  // Appended at the end of its chain, so that a chain is walked in row order (the first
  // matching row is the one a linear search finds).
  TQXCrossTabRowInfo& Row = FItems[static_cast<std::size_t>(Index)];
  Row.FNextInBucket = -1;
  int* Link = &FHeads[Row.FHash & (FBucketCount - 1)];
  while (*Link >= 0) Link = &FItems[static_cast<std::size_t>(*Link)].FNextInBucket;
  *Link = Index;
  ++FHashed;
}

void TQXCrossTabRowList::AddItem(const TQXReportIntegerArray& KeyFieldIndexes, TQXReportQueryProcessor& QueryProcessor,
                                 int CrossTabColCount, int FirstRecord, TRecordKey* Key) {
  if (FItems.empty()) FItems.reserve(4);
  TQXCrossTabRowInfo Row(static_cast<int>(KeyFieldIndexes.size()), CrossTabColCount);
  const bool Read = Key && Key->Known && !Key->Linear && Key->Values.size() == KeyFieldIndexes.size();
  for (std::size_t k = 0; k < KeyFieldIndexes.size(); ++k) {
    if (KeyFieldIndexes[k] < 0) continue;
    if (Read && !Key->Values[k].IsEmpty()) Row.KeyFieldValues[k] = std::move(Key->Values[k]);
    else Row.KeyFieldValues[k] = QueryProcessor.GetAsVariant(QueryProcessor.GetField(KeyFieldIndexes[k]), true);
  }
  Row.FirstRecord = FirstRecord;
  bool Linear = false;
  if (Key && Key->Known) {
    Linear = Key->Linear;
    Row.FHash = Key->Hash;
  } else {
    TQXReportVariantArray Values;
    std::vector<const String*> Kept;
    Row.FHash = RecordKeyHash(KeyFieldIndexes, QueryProcessor, Linear, Values, Kept);
  }
  // A row with an empty key matches only empty fields, which are searched linearly.
  Row.FNextInBucket = Linear ? -2 : -1;
  FItems.push_back(std::move(Row));
  if (!Linear) File(Count() - 1);
}

int TQXCrossTabRowList::GetIndexOfRecord(const TQXReportIntegerArray& KeyFieldIndexes,
                                         TQXReportQueryProcessor& QueryProcessor, bool CaseSensitive,
                                         TRecordKey* Key) {
  if (KeyFieldIndexes.empty()) return FItems.empty() ? -1 : 0;
  TRecordKey Local;
  TRecordKey& K = Key ? *Key : Local;
  K.Hash = RecordKeyHash(KeyFieldIndexes, QueryProcessor, K.Linear, K.Values, K.Kept);
  K.Known = true;
  if (K.Linear) {
    for (int i = 0; i < Count(); ++i)
      if (RowMatches(FItems[static_cast<std::size_t>(i)], KeyFieldIndexes, QueryProcessor, CaseSensitive)) return i;
    return -1;
  }
  for (int i = FirstInBucket(K.Hash); i >= 0; i = FItems[static_cast<std::size_t>(i)].FNextInBucket) {
    const TQXCrossTabRowInfo& Row = FItems[static_cast<std::size_t>(i)];
    if (Row.FHash == K.Hash && RowMatchesRead(Row, KeyFieldIndexes, K, QueryProcessor, CaseSensitive)) return i;
  }
  // A new row will take the texts read in place: copied while they are valid.
  for (std::size_t k = 0; k < K.Kept.size(); ++k)
    if (K.Kept[k]) {
      K.Values[k] = Variant(*K.Kept[k]);
      K.Kept[k] = nullptr;
    }
  return -1;
}

TQXCrossTabRowInfo* TQXCrossTabRowList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"Cross-tab row index out of bounds");
  return &FItems[static_cast<std::size_t>(Index)];
}

void TQXCrossTabRowList::SetItem(int Index, std::unique_ptr<TQXCrossTabRowInfo> Item) {
  if (Index < 0 || Index >= Count() || !Item) throw EListError(u"Cross-tab row index out of bounds");
  // The slot keeps its place in the index.
  TQXCrossTabRowInfo& Row = FItems[static_cast<std::size_t>(Index)];
  Row.KeyFieldValues = std::move(Item->KeyFieldValues);
  Row.CrossTabRecordMap = std::move(Item->CrossTabRecordMap);
  Row.FirstRecord = Item->FirstRecord;
}

// --- column lists -------------------------------------------------------------------------------

TQXCrossTabColumn* TQXCrossTabColumns::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"Cross-tab column index out of bounds");
  return FItems[static_cast<std::size_t>(Index)].get();
}

void TQXCrossTabColumns::SetItem(int Index, std::unique_ptr<TQXCrossTabColumn> Item) {
  if (Index < 0 || Index >= Count()) throw EListError(u"Cross-tab column index out of bounds");
  FItems[static_cast<std::size_t>(Index)] = std::move(Item);
}

TQXCrossTabColumn* TQXCrossTabColumns::Add(std::unique_ptr<TQXCrossTabColumn> Item) {
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

TQXCrossTabColumn* TQXCrossTabColumns::Insert(int Index, std::unique_ptr<TQXCrossTabColumn> Item) {
  if (Index < 0 || Index > Count()) throw EListError(u"Cross-tab column index out of bounds");
  return FItems.insert(FItems.begin() + Index, std::move(Item))->get();
}

void TQXCrossTabColumns::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(u"Cross-tab column index out of bounds");
  FItems.erase(FItems.begin() + Index);
}

void TQXCrossTabColumns::Exchange(int A, int B) {
  std::swap(FItems[static_cast<std::size_t>(A)], FItems[static_cast<std::size_t>(B)]);
}

// --- column nodes -----------------------------------------------------------------------------

TQXCrossTabColumn::TQXCrossTabColumn(TQXCrossTabLevel* ALevel, TQXCrossTabColumn* AParent)
    : CrossTab(ALevel), Parent(AParent) {}

TQXCrossTabColumn::~TQXCrossTabColumn() = default;

TQXCrossTabColumn* TQXCrossTabColumn::GetChildrenSource() {
  TQXCrossTabColumn* N = this;
  while (N->ChildrenSource && N->ChildrenSource != N) N = N->ChildrenSource;
  return N;
}

const TQXCrossTabColumn* TQXCrossTabColumn::GetChildrenSource() const {
  return const_cast<TQXCrossTabColumn*>(this)->GetChildrenSource();
}

TQXCrossTabColumns& TQXCrossTabColumn::GetChildren() {
  TQXCrossTabColumn* Src = GetChildrenSource();
  if (!Src->FChildren) Src->FChildren = std::make_unique<TQXCrossTabColumns>();
  return *Src->FChildren;
}

bool TQXCrossTabColumn::HasChildren() const {
  const TQXCrossTabColumn* Src = GetChildrenSource();
  return Src->FChildren && Src->FChildren->Count() > 0;
}

int TQXCrossTabColumn::GetFinalDescendantCount() const {
  const TQXCrossTabColumn* Src = GetChildrenSource();
  if (!HasChildren()) return static_cast<int>(Src->FieldValues.size());
  std::int64_t Sum = 0;
  for (int i = 0; i < Src->FChildren->Count(); ++i) {
    Sum += Src->FChildren->GetItem(i)->GetFinalDescendantCount();
    if (Sum > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(Sum);
}

int TQXCrossTabColumn::GetValueInsertionIndex(TQXReportFieldType FieldType, const Variant& V,
                                              TQXReportSortType SortType, bool CaseSensitive, bool ForInsertionOnly,
                                              bool& Insertion) const {
  Insertion = true;
  const int n = static_cast<int>(FieldValues.size());
  if (n == 0) return 0;
  auto Existing = [&](int i) {
    if (ForInsertionOnly) return -1;
    Insertion = false;
    return i;
  };
  auto Compare = [&](const Variant& A, const Variant& B) { return P::CompareVariants(FieldType, A, B, CaseSensitive); };
  switch (SortType) {
    case qxrstNoSort:
      for (int i = 0; i < n; ++i)
        if (P::AreEqualVariants(FieldType, V, FieldValues[static_cast<std::size_t>(i)], CaseSensitive))
          return Existing(i);
      return n;
    case qxrstAscending:
    case qxrstCaptionsAscending:
    case qxrstDescending:
    case qxrstCaptionsDescending: {
      const bool Desc = SortType == qxrstDescending || SortType == qxrstCaptionsDescending;
      int lo = 0, hi = n - 1;
      while (hi - lo >= 2) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(FieldValues[static_cast<std::size_t>(mid)], V);
        if (Desc ? c >= 0 : c <= 0) lo = mid;
        else hi = mid;
      }
      const int a = Compare(V, FieldValues[static_cast<std::size_t>(lo)]);
      const int b = Compare(V, FieldValues[static_cast<std::size_t>(hi)]);
      if (a == 0) return Existing(lo);
      if (b == 0) return Existing(hi);
      if (Desc) return a > 0 ? lo : (b <= 0 ? hi + 1 : hi);
      return a < 0 ? lo : (b >= 0 ? hi + 1 : hi);
    }
  }
  return -1;
}

void TQXCrossTabColumn::InsertValue(int Index, const Variant& V, bool InsertCaption) {
  Index = std::clamp(Index, 0, static_cast<int>(FieldValues.size()));
  FieldValues.insert(FieldValues.begin() + Index, V);
  if (InsertCaption) {
    const auto At = std::min<std::size_t>(static_cast<std::size_t>(Index), FieldCaptions.size());
    FieldCaptions.insert(FieldCaptions.begin() + static_cast<std::ptrdiff_t>(At), String());
  }
}

int TQXCrossTabColumn::CompareCaptions(const String& A, const String& B) const {
  int Res;
  if (CrossTab && CrossTab->CaseSensitive) {
    const std::size_t n = std::min(A.size(), B.size());
    Res = 0;
    for (std::size_t i = 0; i < n && Res == 0; ++i) Res = static_cast<int>(A[i]) - static_cast<int>(B[i]);
    if (Res == 0) Res = A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
  } else {
    Res = AnsiCompareText(A, B);
  }
  return CrossTab && CrossTab->SortType == qxrstCaptionsDescending ? -Res : Res;
}

void TQXCrossTabColumn::SortByCaptions(bool SortChildren) {
  const int n = static_cast<int>(FieldCaptions.size());
  if (n == 0 || n != static_cast<int>(FieldValues.size())) return;
  // Children move with their values only where this node has its own entry per value.
  TQXCrossTabColumns* Kids = SortChildren && !ChildrenSource && FChildren && FChildren->Count() == n
                                 ? FChildren.get()
                                 : nullptr;
  auto Exchange = [&](int i, int j) {
    std::swap(FieldCaptions[static_cast<std::size_t>(i)], FieldCaptions[static_cast<std::size_t>(j)]);
    std::swap(FieldValues[static_cast<std::size_t>(i)], FieldValues[static_cast<std::size_t>(j)]);
    if (Kids) Kids->Exchange(i, j);
  };
  // Hoare partition; the pivot is a copy, since exchanges move the caption it came from.
  std::function<void(int, int)> Sort = [&](int L, int R) {
    int I;
    do {
      I = L;
      int J = R;
      const String Pivot = FieldCaptions[static_cast<std::size_t>((L + R) / 2)];
      do {
        while (CompareCaptions(FieldCaptions[static_cast<std::size_t>(I)], Pivot) < 0) ++I;
        while (CompareCaptions(FieldCaptions[static_cast<std::size_t>(J)], Pivot) > 0) --J;
        if (I <= J) {
          if (I != J) Exchange(I, J);
          ++I;
          --J;
        }
      } while (I <= J);
      if (L < J) Sort(L, J);
      L = I;
    } while (I < R);
  };
  if (n > 1) Sort(0, n - 1);
}

void TQXCrossTabColumn::SetCurrentValueIndex(int Index) {
  CurrentValueIndex = Index;
  for (TQXCrossTabColumn* N = ChildrenSource; N && N != this; N = N->ChildrenSource) {
    N->CurrentValueIndex = Index;
    if (N->ChildrenSource == N) break;
  }
}

bool QXReportGetCrossTabColumnField(TQXCrossTabColumn* Column, const String& FieldName, Variant& Res) {
  Res.Clear();
  for (TQXCrossTabColumn* C = Column; C; C = C->Parent) {
    if (!C->CrossTab) continue;
    const TQXCrossTabColumn* Src = C->GetChildrenSource();
    const int i = C->CurrentValueIndex;
    if (AnsiSameText(FieldName, C->CrossTab->FieldName)) {
      if (i < 0 || i >= static_cast<int>(Src->FieldValues.size())) return false;
      Res = Src->FieldValues[static_cast<std::size_t>(i)];
      return true;
    }
    if (!C->CrossTab->CaptionFieldName.empty() && AnsiSameText(FieldName, C->CrossTab->CaptionFieldName)) {
      if (i < 0 || i >= static_cast<int>(Src->FieldCaptions.size())) return false;
      Res = Src->FieldCaptions[static_cast<std::size_t>(i)];
      return true;
    }
  }
  return false;
}

String QXReportGetCrossTabColumnLevelFieldName(TQXCrossTabColumn* Column) {
  return Column && Column->CrossTab ? Column->CrossTab->FieldName : String();
}

// --- the value matrix -------------------------------------------------------------------------

void TQXCrossTabValues::AllocateValuesArray(int RecordCount) {
  // Each array made in place (assigning copies of one would make a spare one first).
  FieldValues.clear();
  FieldValues.resize(FieldNames.size());
  for (TQXReportVariantArray& Values : FieldValues) Values.resize(static_cast<std::size_t>(std::max(0, RecordCount)));
}

void TQXCrossTabValues::FillRecord(TQXReportQueryProcessor& QueryProcessor, int RecNo) {
  for (std::size_t f = 0; f < FieldValues.size() && f < FieldIndexes.size(); ++f) {
    TQXReportVariantArray& Values = FieldValues[f];
    if (RecNo < 0 || static_cast<std::size_t>(RecNo) >= Values.size()) continue;
    Values[static_cast<std::size_t>(RecNo)] = QueryProcessor.GetAsVariant(QueryProcessor.GetField(FieldIndexes[f]), true);
  }
}

void TQXCrossTabValues::GetRange(int& R1, int& R2, int& C1, int& C2) {
  if (RowIndex >= 0) {
    R1 = R2 = RowIndex;
  } else {
    R1 = 0;
    R2 = (Rows ? Rows->Count() : 0) - 1;
  }
  C1 = RangeStart;
  C2 = RangeEnd;
}

const TQXReportIntegerArray& TQXCrossTabValues::GetIndexes(int R) {
  static const TQXReportIntegerArray None;
  if (!Rows || R < 0 || R >= Rows->Count()) return None;
  return Rows->GetItem(R)->CrossTabRecordMap;
}

const TQXReportVariantArray& TQXCrossTabValues::GetValues(int ValueID) {
  static const TQXReportVariantArray None;
  if (ValueID < 0 || static_cast<std::size_t>(ValueID) >= FieldValues.size()) return None;
  return FieldValues[static_cast<std::size_t>(ValueID)];
}

TQXReportFieldType TQXCrossTabValues::GetFieldType(int ValueID) {
  if (ValueID < 0 || static_cast<std::size_t>(ValueID) >= FieldTypes.size()) return qxrftUnknown;
  return FieldTypes[static_cast<std::size_t>(ValueID)];
}

int TQXCrossTabValues::GetValueID(const String& ValueName) {
  // Collation is asked only where it can say equal: names that are the same text are equal,
  // and names that differ even when case-folded are not.
  for (std::size_t i = 0; i < FieldNames.size(); ++i) {
    const String& Name = FieldNames[i];
    if (Name == ValueName || (AnsiSameText(Name, ValueName) && AnsiCompareText(Name, ValueName) == 0))
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace qx
