// fmxQXReportMemDataProvider: a named-dataset provider whose query texts may carry
// conditions: "Orders, Country='USA', Paid=true". The text before the first comma names
// the dataset; the rest is parsed into typed TQXReportCondition objects and handed, with
// the dataset, to a processor of GetCondQueryProcessorClass. Whether a dataset takes
// conditions is DoesDataSetSupportConditions; this class says no for every dataset, so
// descendants for a kind of in-memory dataset answer yes and apply the conditions.
#pragma once

#include <memory>

#include "Data/fmxQXReportDBDataProvider.h"
#include "Rtl/Lists.h"

namespace qx {

/// One field=value condition. Value is a string (quoted in the text), a Boolean (true or
/// false), a 32-bit integer or a double.
class TQXReportCondition : public TObject {
 public:
  String FieldName;
  Variant Value;
};

/// The owning list of conditions, in the order written.
using TQXReportConditionList = TObjectList<TQXReportCondition>;

/// A dataset processor that holds the conditions of its query text (in the order written)
/// and owns them; this class keeps them without applying them.
class TQXReportDBQueryProcessorWithConditions : public TQXReportDBQueryProcessor {
 public:
  /// Takes ownership of AConditions (null stands for no conditions).
  TQXReportDBQueryProcessorWithConditions(TDataSet* ADataSet, bool ADestroyAfterUse,
                                          TQXReportRecordCountMode AUseRecordCount,
                                          std::unique_ptr<TQXReportConditionList> AConditions);
  ~TQXReportDBQueryProcessorWithConditions() override;
  const TQXReportConditionList& GetConditions() const { return *FConditions; }
  /// The condition at Index.
  const TQXReportCondition& Condition(int Index) const {
    return *FConditions->Items(Index);
  }

 protected:
  std::unique_ptr<TQXReportConditionList> FConditions;
};

/// Class reference of a processor with conditions: its virtual constructor.
struct TQXReportCondDBQueryProcessorClass {
  using TCreate = std::unique_ptr<TQXReportDBQueryProcessorWithConditions> (*)(
      TDataSet* ADataSet, bool ADestroyAfterUse, TQXReportRecordCountMode AUseRecordCount,
      std::unique_ptr<TQXReportConditionList> AConditions);
  TCreate Create = nullptr;

  /// The class reference of T.
  template <typename T>
  static TQXReportCondDBQueryProcessorClass Of() {
    static_assert(std::is_base_of_v<TQXReportDBQueryProcessorWithConditions, T>);
    return {[](TDataSet* ds, bool destroy, TQXReportRecordCountMode mode, std::unique_ptr<TQXReportConditionList> conditions)
                -> std::unique_ptr<TQXReportDBQueryProcessorWithConditions> {
      return std::make_unique<T>(ds, destroy, mode, std::move(conditions));
    }};
  }
};

/// States of the condition parser.
enum TParseState {
  psBeforeField, psField, psBeforeOperation, psOperation, psBeforeValue, psString, psValue, psQuote, psBeforeDelim
};

class TQXReportDBMemDataProvider : public TQXReportDBDataProvider {
 public:
  using TQXReportDBDataProvider::TQXReportDBDataProvider;
  using TQXReportDBDataProvider::CreateQueryProcessor;

  /// False: the query texts are names with conditions of this provider's own syntax, which
  /// take values only as written.
  bool SupportsQueryParameters() override { return false; }
  /// Without a comma, as TQXReportDBDataProvider. With one: the dataset named by the text
  /// before the first comma (as written, not trimmed) and the conditions after it; null when
  /// there is no such dataset, it does not support conditions, or the conditions do not
  /// parse. A dataset the provider owns is freed on each of those paths.
  std::unique_ptr<TQXReportQueryProcessor> CreateQueryProcessor(const String& DataQuery) override;

 protected:
  virtual TQXReportCondDBQueryProcessorClass GetCondQueryProcessorClass();
  virtual bool DoesDataSetSupportConditions(TDataSet* DataSet);
  /// Parses S (comma-separated name=value conditions; values quoted with apostrophes, two
  /// apostrophes standing for one, or unquoted: true, false, an integer or a decimal number)
  /// and appends the conditions to List. False for an empty or malformed text; conditions
  /// parsed before the fault stay in List.
  bool ParseConditions(const String& S, TQXReportConditionList& List);
};

}  // namespace qx
