#include <gtest/gtest.h>

#include "Rtl/Collections.h"

using namespace qx;

namespace {

class TRuleItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  String Name;
  void Assign(const TPersistent* Source) override {
    if (auto* r = dynamic_cast<const TRuleItem*>(Source)) {
      Name = r->Name;
      return;
    }
    TCollectionItem::Assign(Source);
  }

 protected:
  String GetDisplayName() const override { return Name.empty() ? TCollectionItem::GetDisplayName() : Name; }
};

class TNestedRuleItem : public TRuleItem {
 public:
  using TRuleItem::TRuleItem;
  int Depth = 0;
  void Assign(const TPersistent* Source) override {
    TRuleItem::Assign(Source);
    if (auto* r = dynamic_cast<const TNestedRuleItem*>(Source)) Depth = r->Depth;
  }
};

class TFailingItem : public TRuleItem {
 public:
  using TRuleItem::TRuleItem;
  void Assign(const TPersistent*) override { throw EConvertError(u"refused"); }
};

// Counts the change reports the collection makes.
class TRules : public TOwnedCollection {
 public:
  explicit TRules(TPersistent* AOwner) : TOwnedCollection(AOwner, TCollectionItemClass::Of<TRuleItem>()) {}
  int Updates = 0;

 protected:
  void Update(TCollectionItem*) override { ++Updates; }
};

}  // namespace

TEST(Collections, AddInsertDeleteKeepIndexesAndIds) {
  TPersistent owner;
  TRules rules(&owner);
  EXPECT_EQ(rules.GetOwner(), &owner);
  auto* a = rules.Add();
  auto* b = rules.Add();
  auto* c = rules.Insert(0);
  EXPECT_EQ(c->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(b->ID(), 1);
  EXPECT_EQ(c->ID(), 2);
  EXPECT_EQ(rules.FindItemID(1), b);
  EXPECT_EQ(c->GetOwner(), &rules);
  c->SetIndex(2);
  EXPECT_EQ(rules.Items(2), c);
  rules.Delete(0);  // a
  EXPECT_EQ(rules.Count(), 2);
  EXPECT_EQ(rules.Items(0), b);
  EXPECT_THROW(rules.Items(2), EListError);
  EXPECT_THROW(rules.Insert(5), EListError);
  delete b;  // an item freed directly leaves its collection
  EXPECT_EQ(rules.Count(), 1);
  EXPECT_EQ(rules.Items(0)->DisplayName(), u"TRuleItem");
}

TEST(Collections, UpdateBracketReportsOneChange) {
  TRules rules(nullptr);
  rules.BeginUpdate();
  rules.Add();
  rules.Add();
  rules.BeginUpdate();
  rules.Delete(0);
  rules.EndUpdate();
  EXPECT_EQ(rules.Updates, 0);
  rules.EndUpdate();
  EXPECT_EQ(rules.Updates, 1);
  rules.Add();
  EXPECT_EQ(rules.Updates, 2);
}

TEST(Collections, AssignKeepsTheSourceItemClasses) {
  TRules source(nullptr);
  static_cast<TRuleItem*>(source.Add())->Name = u"top";
  auto* nested = source.Add<TNestedRuleItem>();
  nested->Name = u"inner";
  nested->Depth = 3;

  TRules copy(nullptr);
  copy.Add();  // replaced
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->ClassName(), u"TRuleItem");
  EXPECT_EQ(copy.Items(0)->DisplayName(), u"top");
  auto* n = dynamic_cast<TNestedRuleItem*>(copy.Items(1));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Name, u"inner");
  EXPECT_EQ(n->Depth, 3);
  EXPECT_EQ(n->Collection(), &copy);
}

TEST(Collections, FailedAssignLeavesTheOldItems) {
  TRules source(nullptr);
  source.Add();
  source.Add<TFailingItem>();
  TRules target(nullptr);
  static_cast<TRuleItem*>(target.Add())->Name = u"kept";
  EXPECT_THROW(target.Assign(&source), EConvertError);
  ASSERT_EQ(target.Count(), 1);
  EXPECT_EQ(target.Items(0)->DisplayName(), u"kept");
  TRules empty(nullptr);  // the items made before the failure go again
  EXPECT_THROW(empty.Assign(&source), EConvertError);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.Updates, 1);
  TPersistent unrelated;
  EXPECT_THROW(target.Assign(&unrelated), EConvertError);
}

TEST(Collections, ItemsOfAnUnrelatedClassAreRefused) {
  class TPlainItem : public TCollectionItem {
   public:
    using TCollectionItem::TCollectionItem;
  };
  TRules rules(nullptr);
  EXPECT_THROW(rules.Add(ClassOf<TPlainItem>()), EInvalidCast);
  EXPECT_EQ(rules.Count(), 0);
}

TEST(Collections, ItemMovesBetweenCollections) {
  TRules a(nullptr), b(nullptr);
  auto* item = a.Add();
  item->SetCollection(&b);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(item->Collection(), &b);
  item->SetCollection(nullptr);
  EXPECT_EQ(b.Count(), 0);
  delete item;
}
