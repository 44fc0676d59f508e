#include <gtest/gtest.h>

#include "Rtl/Classes.h"

using namespace qx;

namespace {

// Holds a non-owning pointer to another component and clears it when told.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  ~TWatcher() override { SetTarget(nullptr); }
  void SetTarget(TComponent* Value) {
    if (FTarget) FTarget->RemoveFreeNotification(this);
    FTarget = Value;
    if (FTarget) FTarget->FreeNotification(this);
  }
  TComponent* Target() const { return FTarget; }
  int Removals = 0;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == opRemove && AComponent == FTarget) {
      FTarget = nullptr;
      ++Removals;
    }
  }

 private:
  TComponent* FTarget = nullptr;
};

class TCounted : public TComponent {
 public:
  TCounted(TComponent* AOwner, int& Alive) : TComponent(AOwner), FAlive(Alive) { ++FAlive; }
  ~TCounted() override { --FAlive; }

 private:
  int& FAlive;
};

class TPoint : public TPersistent {
 public:
  int X = 0;
  void Assign(const TPersistent* Source) override {
    if (auto* p = dynamic_cast<const TPoint*>(Source)) {
      X = p->X;
      return;
    }
    TPersistent::Assign(Source);
  }
};
class TOther : public TPersistent {};

}  // namespace

TEST(Components, OwnerFreesOwnedComponentsAndOwnedOnesLeaveTheirOwner) {
  int alive = 0;
  {
    TComponent owner;
    auto* a = new TCounted(&owner, alive);
    new TCounted(a, alive);  // grandchild
    auto* b = new TCounted(&owner, alive);
    b->SetName(u"Second");
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent(u"second"), b);
    delete a;  // with its grandchild; the owner forgets it
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_THROW(owner.Components(1), EListError);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Components, NonOwningPointerIsClearedWhicheverDiesFirst) {
  {  // target dies first
    TWatcher watcher;
    auto* target = new TComponent;
    watcher.SetTarget(target);
    delete target;
    EXPECT_EQ(watcher.Target(), nullptr);
    EXPECT_EQ(watcher.Removals, 1);
  }
  {  // watcher dies first: the target must not notify a dead watcher later
    TComponent target;
    auto* watcher = new TWatcher;
    watcher->SetTarget(&target);
    delete watcher;
  }
  {  // both owned by the same owner, destroyed in the owner's order
    TComponent owner;
    auto* watcher = new TWatcher(&owner);
    auto* target = new TComponent(&owner);
    watcher->SetTarget(target);
    auto* late = new TWatcher(&owner);
    late->SetTarget(target);
  }
}

TEST(Persistent, AssignCopiesKnownSourcesAndRejectsOthers) {
  TPoint a, b;
  b.X = 7;
  a.Assign(&b);
  EXPECT_EQ(a.X, 7);
  TOther other;
  try {
    a.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a TOther to a TPoint");
  }
  EXPECT_THROW(a.Assign(nullptr), EConvertError);
}

namespace {
template <typename T>
class TBox : public TObject {};
}  // namespace

TEST(Objects, ClassNamesDropNamespacesButKeepTemplateArguments) {
  EXPECT_EQ(TComponent().ClassName(), u"TComponent");
  EXPECT_EQ(TPoint().ClassName(), u"TPoint");  // in an anonymous namespace
  const String boxed = TBox<TPoint>().ClassName();
  EXPECT_EQ(boxed.substr(0, 5), u"TBox<");
  EXPECT_NE(boxed.find(u"TPoint>"), String::npos);
  EXPECT_TRUE(TPoint().InheritsFrom<TPersistent>());
  EXPECT_FALSE(TPoint().InheritsFrom<TComponent>());
}
