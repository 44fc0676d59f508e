#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Rtl/ClassRegistry.h"
#include "Rtl/Classes.h"

using namespace qx;

namespace {

class TProcessorBase : public TPersistent {
 public:
  explicit TProcessorBase(const String& Text) : QueryText(Text) {}
  virtual String Kind() const { return u"base"; }
  String QueryText;
};
class TSqlProcessor : public TProcessorBase {
 public:
  using TProcessorBase::TProcessorBase;
  String Kind() const override { return u"sql"; }
};
class TUnrelated : public TPersistent {};
class TAbstractShape : public TPersistent {
 public:
  virtual int Corners() const = 0;
};

// Registers for the duration of a test and always unregisters.
template <typename... T>
struct Registered {
  Registered() { RegisterClasses<T...>(); }
  ~Registered() { UnRegisterClasses<T...>(); }
};

}  // namespace

namespace elsewhere {
class TUnrelated : public qx::TPersistent {};
}  // namespace elsewhere

TEST(ClassRegistry, LookupByNameCreatesThroughTheVirtualConstructor) {
  Registered<TSqlProcessor, TUnrelated> reg;
  TClassRef<TProcessorBase> cls = FindClass<TProcessorBase>(u"tsqlprocessor");
  ASSERT_TRUE(cls);
  std::unique_ptr<TProcessorBase> p = cls.Create(String(u"select 1"));
  EXPECT_EQ(p->Kind(), u"sql");
  EXPECT_EQ(p->QueryText, u"select 1");
  EXPECT_EQ(p->ClassName(), u"TSqlProcessor");
}

TEST(ClassRegistry, LookupForABaseNeverYieldsAnotherClass) {
  Registered<TSqlProcessor, TUnrelated> reg;
  EXPECT_FALSE(GetClass<TProcessorBase>(u"TUnrelated"));
  EXPECT_TRUE(GetClass<TPersistent>(u"TUnrelated"));
  EXPECT_THROW(FindClass<TProcessorBase>(u"TUnrelated"), EInvalidCast);
  EXPECT_FALSE(GetClass(u"TMissing"));
  try {
    FindClass(u"TMissing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), u"Class TMissing not found");
  }
  EXPECT_FALSE(TClassRef<TProcessorBase>::Checked(ClassOf<TUnrelated>()));
}

TEST(ClassRegistry, RegistrationIsIdempotentAndNamesAreUnique) {
  RegisterClass<TUnrelated>();
  RegisterClass<TUnrelated>();
  EXPECT_THROW(RegisterClass<elsewhere::TUnrelated>(), EFilerError);  // same name, other class
  UnRegisterClass<TUnrelated>();
  EXPECT_FALSE(GetClass(u"TUnrelated"));
  UnRegisterClass<TUnrelated>();  // not registered: nothing happens
}

TEST(ClassRegistry, MissingOrAbstractConstructorsRaise) {
  EXPECT_FALSE(ClassOf<TAbstractShape>()->CanCreate<>());
  EXPECT_THROW(ClassOf<TAbstractShape>()->Create(), EAbstractError);
  EXPECT_THROW(ClassOf<TSqlProcessor>()->Create(), EAbstractError);  // needs a text
  EXPECT_THROW(TClassRef<TPersistent>().Create(), EAbstractError);
}

TEST(ClassRegistry, GroupsFollowTheMostRecentGroupingOfABase) {
  Registered<TSqlProcessor, TUnrelated> reg;
  EXPECT_EQ(ClassGroupOf(ClassOf<TSqlProcessor>()), nullptr);
  GroupDescendentsWith<TProcessorBase, TComponent>();
  EXPECT_EQ(ClassGroupOf(ClassOf<TSqlProcessor>()), ClassOf<TComponent>());
  EXPECT_EQ(ClassGroupOf(ClassOf<TUnrelated>()), nullptr);
  EXPECT_TRUE(ClassOf<TSqlProcessor>()->InheritsFrom(ClassOf<TPersistent>()));
  EXPECT_FALSE(ClassOf<TPersistent>()->InheritsFrom(ClassOf<TSqlProcessor>()));
}

TEST(ClassRegistryThreads, LookupsAndRegistrationsFromSeveralThreads) {
  Registered<TSqlProcessor> reg;
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (GetClass<TProcessorBase>(u"TSqlProcessor")) ++found;
        if (t == 0) {
          RegisterClass<TUnrelated>();
          UnRegisterClass<TUnrelated>();
        }
        (void)ClassInfoOf(TSqlProcessor(u""));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(found.load(), 800);
}
