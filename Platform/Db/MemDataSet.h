// TMemDataSet: a dataset held in memory that an application fills in code. Define the
// fields in FieldDefs, Open (or CreateDataSet), then Append/Post or AppendRecord; the
// records survive Close and reopening. A memory dataset can follow a master dataset
// (MasterSource with MasterFields and DetailFields) and gives nested-dataset fields.
#pragma once

#include <unordered_map>

#include "Db/DB.h"

namespace qx {

class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TMemDataSet() override;

  /// Opens the dataset with the fields of FieldDefs (the records stay when the fields
  /// did not change).
  void CreateDataSet() { Open(); }
  /// Drops every record; the dataset stays open.
  void EmptyDataSet();

  /// Master-detail link: while set, only the records whose DetailFields equal the master's
  /// current MasterFields are visible, and the dataset follows the master's cursor. Field
  /// lists are names separated by ";"; DetailFields defaults to MasterFields. A link that
  /// names fields that do not exist (or lists of different lengths) shows no records. A
  /// master value matches a detail value when it converts to the detail field's kind and
  /// is then the same value.
  TDataSource* GetMasterSource() const override { return FMasterSource; }
  void SetMasterSource(TDataSource* Value);
  const String& GetMasterFields() const { return FMasterFields; }
  void SetMasterFields(const String& Value);
  const String& GetDetailFields() const { return FDetailFields; }
  void SetDetailFields(const String& Value);

 protected:
  std::unique_ptr<TDataSet> CreateNestedDataSet(const TFieldDef& Def) override;
  void RecordsChanged() override;
  void RecordAppended(int Index) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void MasterChanged();
  void RebuildView();
  /// The detail fields of the link, or false when the link names fields that do not exist.
  bool LinkFields(std::vector<const TField*>& Master, std::vector<const TField*>& Detail) const;
  void IndexRecord(int Index);

  TDataSource* FMasterSource = nullptr;  // non-owning
  String FMasterFields;
  String FDetailFields;
  bool FFiltered = false;
  std::vector<int> FView;
  // Records by the encoded values of their detail fields, so following the master costs
  // only the matching records; rebuilt after changes other than appends.
  std::unordered_map<String, std::vector<int>> FIndex;
  std::vector<const TField*> FIndexFields;
  bool FIndexValid = false;
};

}  // namespace qx
