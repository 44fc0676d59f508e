// Datasets for the dataset-provider tests: a memory dataset that reports its
// destruction, and a dataset that produces its rows lazily, counts its openings and can be
// told to fail at a row (so a move to the last record raises).
#pragma once

#include "Db/MemDataSet.h"

namespace qx::test {

class WatchedMemDataSet : public TMemDataSet {
 public:
  explicit WatchedMemDataSet(bool* destroyed = nullptr, TComponent* owner = nullptr)
      : TMemDataSet(owner), FDestroyed(destroyed) {}
  ~WatchedMemDataSet() override {
    if (FDestroyed) *FDestroyed = true;
  }

 private:
  bool* FDestroyed;
};

/// Rows N = 0..Rows-1 with B = (N is odd), made as the cursor needs them; the count is
/// unknown (-1) until all were made.
class LazyDataSet : public TDataSet {
 public:
  int Rows = 3;
  int FailAt = -1;  // making this row raises EDatabaseError
  int Opens = 0;
  bool UniDirectional = false;

  LazyDataSet() {
    FieldDefs().Add(u"N", ftInteger);
    FieldDefs().Add(u"B", ftBoolean);
  }
  ~LazyDataSet() override { CloseForDestruction(); }
  bool IsUniDirectional() const override { return UniDirectional; }

 protected:
  void InternalOpen() override {
    ++Opens;
    FNext = 0;
    SetAllFetched(false);
  }
  bool KeepsRecordsOnClose() const override { return false; }
  bool FetchNext() override {
    if (FNext >= Rows) return false;
    if (FNext == FailAt) throw EDatabaseError(u"row cannot be read");
    TDataRecord rec = NewRecord();
    RecordValue(rec, Fields(0)) = FNext;
    RecordValue(rec, Fields(1)) = FNext % 2 == 1;
    Store().Records.push_back(std::move(rec));
    ++FNext;
    return true;
  }

 private:
  int FNext = 0;
};

/// A memory dataset of Rows records with one integer field N = 0..Rows-1.
inline void FillNumbers(TMemDataSet& ds, int Rows) {
  ds.FieldDefs().Add(u"N", ftInteger);
  ds.CreateDataSet();
  for (int i = 0; i < Rows; ++i) ds.AppendRecord({i});
}

}  // namespace qx::test
