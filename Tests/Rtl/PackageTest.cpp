#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Rtl/Threads.h"
#include "fmxQXReportPackage.h"

using namespace qx;

namespace {

std::vector<std::string>* gTrace = nullptr;
bool gFailC = false;

void InitA() { gTrace->push_back("+A"); }
void FinalA() { gTrace->push_back("-A"); }
void InitB() { gTrace->push_back("+B"); }
void FinalB() { gTrace->push_back("-B"); }
void InitC() {
  if (gFailC) throw std::runtime_error("C failed");
  gTrace->push_back("+C");
}
void FinalC() { gTrace->push_back("-C"); }

constexpr TQXPackageUnit kTable[] = {{"A", InitA, FinalA}, {"B", InitB, FinalB}, {"C", InitC, FinalC}};

struct PackageUnits : ::testing::Test {
  std::vector<std::string> trace;
  void SetUp() override {
    gTrace = &trace;
    gFailC = false;
  }
  void TearDown() override { gTrace = nullptr; }
};

}  // namespace

TEST_F(PackageUnits, InitialiseInOrderOnceAndFinaliseInReverseOnce) {
  TQXPackageUnits units(kTable);
  units.Initialize();
  units.Initialize();
  EXPECT_EQ(units.Counter(1), 1);
  units.Finalize();
  units.Finalize();
  EXPECT_EQ(trace, (std::vector<std::string>{"+A", "+B", "+C", "-C", "-B", "-A"}));
  EXPECT_EQ(units.Counter(1), 0);
  units.Initialize();  // a new round after a full shut-down
  EXPECT_EQ(trace.back(), "+C");
  units.Finalize();
}

TEST_F(PackageUnits, FailedInitialisationUndoesTheUnitsBeforeIt) {
  gFailC = true;
  TQXPackageUnits units(kTable);
  EXPECT_THROW(units.Initialize(), std::runtime_error);
  EXPECT_FALSE(units.Initialized());
  EXPECT_EQ(trace, (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
  units.Finalize();  // nothing is left to finalise
  EXPECT_EQ(trace.size(), 4u);
}

TEST_F(PackageUnits, EmptyTableIsSafe) {
  TQXPackageUnits units(std::span<const TQXPackageUnit>{});
  units.Finalize();
  units.Initialize();
  EXPECT_TRUE(units.Initialized());
  units.Finalize();
  EXPECT_FALSE(units.Initialized());
}

TEST(Package, LinkedIntoATestItIsInitialisedAtStartAndCanCycle) {
  EXPECT_TRUE(QXReportIsInitialized());
  QXReportFinalize();
  QXReportFinalize();
  EXPECT_FALSE(QXReportIsInitialized());
  QXReportInitialize();
  QXReportInitialize();
  EXPECT_TRUE(QXReportIsInitialized());
  for (const TQXPackageUnit& unit : QXReportUnits()) {
    EXPECT_NE(unit.Initialize, nullptr) << unit.Name;
    EXPECT_NE(unit.Finalize, nullptr) << unit.Name;
  }
}

TEST(Package, LoadingTheSharedLibraryInitialisesItAndUnloadingFinalises) {
  const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const auto lib = dir / "libqxreport.so";
  if (!std::filesystem::exists(lib)) GTEST_SKIP() << "no shared library beside the test";
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    FAIL() << dlerror();
  }
  auto isInit = reinterpret_cast<bool (*)()>(dlsym(handle, "QXReportIsInitialized"));
  auto finalize = reinterpret_cast<void (*)()>(dlsym(handle, "QXReportFinalize"));
  auto initialize = reinterpret_cast<void (*)()>(dlsym(handle, "QXReportInitialize"));
  ASSERT_TRUE(isInit && finalize && initialize);
  EXPECT_NE(reinterpret_cast<void*>(isInit), reinterpret_cast<void*>(&QXReportIsInitialized));
  EXPECT_TRUE(isInit());
  finalize();
  EXPECT_FALSE(isInit());
  initialize();
  EXPECT_TRUE(isInit());
  EXPECT_EQ(dlclose(handle), 0);  // its loader finalises on unload
  EXPECT_TRUE(QXReportIsInitialized());  // the test's own copy is untouched
}

namespace {
class TSlowWorker : public TThread {
 public:
  std::atomic<bool> Synced{false};

 protected:
  void Execute() override {
    Sleep(30);
    Synchronize([this] { Synced = true; });
  }
};
}  // namespace

TEST(PackageThreads, FinalisationWaitsForRunningWorkers) {
  auto* worker = new TSlowWorker;
  std::atomic<bool> ended{false};
  worker->SetFreeOnTerminate(true);
  worker->OnTerminate = [&](TObject* Sender) { ended = static_cast<TSlowWorker*>(Sender)->Synced.load(); };
  worker->Start();
  QXReportFinalize();  // runs the worker's synchronised calls while it waits
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(RunningThreadCount(), 0);
  EXPECT_FALSE(QXReportIsInitialized());
  QXReportInitialize();
  EXPECT_TRUE(QXReportIsInitialized());
}
