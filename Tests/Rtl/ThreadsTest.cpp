#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "Rtl/Exceptions.h"
#include "Rtl/Threads.h"

using namespace qx;

namespace {

// A thread whose work is a callable.
class TLambdaThread : public TThread {
 public:
  explicit TLambdaThread(std::function<void(TLambdaThread&)> Work) : FWork(std::move(Work)) {}
  std::atomic<bool>* Destroyed = nullptr;
  ~TLambdaThread() override {
    if (!FreeOnTerminate()) TerminateAndWait();  // Execute uses FWork
    if (Destroyed) Destroyed->store(true);
  }
  using TThread::SetReturnValue;

 protected:
  void Execute() override { FWork(*this); }

 private:
  std::function<void(TLambdaThread&)> FWork;
};

// Pumps synchronised calls until Done holds or two seconds passed.
template <typename F>
bool PumpUntil(F Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

}  // namespace

TEST(ThreadSync, WorkerCallRunsInTheMainThreadWhileItPumps) {
  ASSERT_TRUE(IsMainThread());
  std::thread::id ranIn;
  std::atomic<int> afterSync{0};
  TLambdaThread worker([&](TLambdaThread& self) {
    self.Synchronize([&] { ranIn = std::this_thread::get_id(); });
    afterSync = 1;  // only after the main thread ran the call
    self.SetReturnValue(42);
  });
  worker.Start();
  EXPECT_EQ(worker.WaitFor(), 42);  // pumps meanwhile
  EXPECT_EQ(ranIn, MainThreadID());
  EXPECT_EQ(afterSync.load(), 1);
  EXPECT_THROW(worker.Start(), EInvalidOperation);
}

TEST(ThreadSync, ExceptionsTravelBackToTheCallerOfSynchronize) {
  String caught;
  TLambdaThread worker([&](TLambdaThread&) {
    try {
      Synchronize([] { throw EConvertError(u"bad value"); });
    } catch (const EConvertError& e) {
      caught = e.Message();
    }
    throw EListError(u"worker failed");
  });
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(caught, u"bad value");
  EXPECT_EQ(worker.FatalExceptionMessage(), u"worker failed");
}

TEST(ThreadSync, SelfFreeingThreadAnnouncesItsEndOnceInTheMainThread) {
  std::atomic<bool> destroyed{false};
  int announcements = 0;
  std::thread::id announcedIn;
  auto* worker = new TLambdaThread([](TLambdaThread&) { Sleep(5); });
  worker->Destroyed = &destroyed;
  worker->SetFreeOnTerminate(true);
  worker->OnTerminate = [&](TObject* Sender) {
    ++announcements;
    announcedIn = std::this_thread::get_id();
    EXPECT_EQ(Sender, worker);
  };
  worker->Start();
  ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
  CheckSynchronize(20);
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(announcedIn, MainThreadID());
}

TEST(ThreadSync, DestroyingARunningThreadTerminatesAndWaits) {
  std::atomic<bool> sawTerminate{false};
  {
    TLambdaThread worker([&](TLambdaThread& self) {
      while (!self.Terminated()) Sleep(1);
      sawTerminate = true;
    });
    worker.Start();
  }
  EXPECT_TRUE(sawTerminate.load());
  TLambdaThread never([](TLambdaThread&) {});
  EXPECT_THROW(never.WaitFor(), EInvalidOperation);  // not started
}

TEST(ThreadSync, MainThreadCallsRunAtOnceAndPumpingElsewhereDoesNothing) {
  int calls = 0;
  Synchronize([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(CheckSynchronize(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CheckSynchronize(30));  // waits for the time-out when nothing comes
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  std::atomic<bool> pumped{true};
  std::thread other([&] { pumped = CheckSynchronize(0); });
  other.join();
  EXPECT_FALSE(pumped.load());
}

TEST(ThreadSync, WakeHookAnnouncesPendingCalls) {
  std::atomic<int> wakes{0};
  SetWakeMainThread([&] { ++wakes; });
  TLambdaThread worker([](TLambdaThread& self) { self.Synchronize([] {}); });
  worker.Start();
  ASSERT_TRUE(PumpUntil([&] { return wakes.load() > 0; }));
  worker.WaitFor();
  SetWakeMainThread(nullptr);
  EXPECT_GE(wakes.load(), 1);
}

TEST(ThreadSync, CallsOfManyWorkersAllRunInTheMainThreadInTheirOrder) {
  constexpr int kWorkers = 4, kCalls = 50;
  std::vector<std::vector<int>> seen(kWorkers);  // touched only in the main thread
  std::atomic<int> done{0};
  std::vector<std::unique_ptr<TLambdaThread>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(std::make_unique<TLambdaThread>([&, w](TLambdaThread& self) {
      for (int i = 0; i < kCalls; ++i)
        self.Synchronize([&, w, i] {
          EXPECT_TRUE(IsMainThread());
          seen[w].push_back(i);
        });
      ++done;
    }));
    workers.back()->Start();
  }
  ASSERT_TRUE(PumpUntil([&] { return done.load() == kWorkers; }));
  for (auto& w : workers) w->WaitFor();
  for (const auto& calls : seen) {
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(calls[i], i);
  }
}

// A worker waits briefly by spinning, then sleeps: the answer and the exception of a call
// must reach it on both paths, whether the main thread answers at once or late.
TEST(ThreadSync, WorkerSeesEachAnswerWhetherTheMainThreadIsQuickOrSlow) {
  for (const int delayMs : {0, 3}) {
    SCOPED_TRACE(delayMs);
    constexpr int kCalls = 20;
    int answers = 0, thrown = 0;
    TLambdaThread worker([&](TLambdaThread& self) {
      for (int i = 0; i < kCalls; ++i) {
        int answer = -1;
        try {
          self.Synchronize([&, i] {
            Sleep(delayMs);
            answer = i;
            if (i % 2) throw EConvertError(u"odd");
          });
        } catch (const EConvertError&) {
          ++thrown;
        }
        if (answer == i) ++answers;  // read only after the main thread has written it
      }
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(answers, kCalls);
    EXPECT_EQ(thrown, kCalls / 2);
  }
}

// A long run of calls whose answers come at once, then late, then at once again: the worker
// and the main thread move between spinning and sleeping, and every answer and exception
// must still reach the worker, in order.
TEST(ThreadSync, LongRunsOfQuickAndSlowAnswersKeepTheirOrder) {
  constexpr int kCalls = 20000;
  std::vector<int> ranInMain;  // touched only in the main thread
  int wrong = 0, thrown = 0;
  TLambdaThread worker([&](TLambdaThread& self) {
    for (int i = 0; i < kCalls; ++i) {
      int answer = -1;
      try {
        self.Synchronize([&, i] {
          ranInMain.push_back(i);
          if (i % 5000 >= 4990) Sleep(1);  // a few slow answers in each stretch
          answer = i * 2;
          if (i % 97 == 0) throw EConvertError(u"every 97th");
        });
      } catch (const EConvertError&) {
        ++thrown;
      }
      if (answer != i * 2) ++wrong;
      if (i % 4000 == 3999) Sleep(2);  // and a worker that goes quiet for a while
    }
  });
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(thrown, (kCalls + 96) / 97);
  ASSERT_EQ(ranInMain.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(ranInMain[i], i);
}

// A handler may pump again: the nested CheckSynchronize runs the calls that arrived since
// (here another worker's) and never the one being run.
TEST(ThreadSync, HandlerThatPumpsAgainRunsOnlyNewerCalls) {
  std::atomic<bool> secondMayCall{false};
  std::vector<String> order;  // touched only in the main thread
  TLambdaThread second([&](TLambdaThread& self) {
    while (!secondMayCall.load()) Sleep(1);
    self.Synchronize([&] { order.push_back(u"second"); });
  });
  TLambdaThread first([&](TLambdaThread& self) {
    self.Synchronize([&] {
      order.push_back(u"first begins");
      EXPECT_FALSE(CheckSynchronize(0));  // nothing else pending: its own call is not run again
      secondMayCall = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (order.size() < 2 && std::chrono::steady_clock::now() < deadline) CheckSynchronize(10);
      order.push_back(u"first ends");
    });
  });
  second.Start();
  first.Start();
  first.WaitFor();
  second.WaitFor();
  EXPECT_EQ(order, (std::vector<String>{u"first begins", u"second", u"first ends"}));
}

// The main thread waiting for a call looks again as soon as a thread ends, so that a caller
// waiting for the worker's end is not held up by the time-out.
TEST(ThreadSync, WaitingMainThreadReturnsWhenAWorkerEnds) {
  std::atomic<bool> go{false};
  TLambdaThread worker([&](TLambdaThread&) {
    while (!go.load()) Sleep(1);
    Sleep(50);  // ends while the main thread is waiting
  });
  worker.Start();
  go = true;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CheckSynchronize(20000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  worker.WaitFor();
}

// The small-data form: the data goes to the main thread with the call and the answer comes
// back in it, also while several workers compete for the one line the main thread polls
// first (the others' calls then take the list), and with exceptions among the answers.
TEST(ThreadSync, SmallDataCallsCarryTheirDataThereAndBack) {
  struct TCall {
    int Worker, Index, Answer;
    std::vector<std::vector<int>>* Seen;
  };
  constexpr int kWorkers = 3, kCalls = 3000;
  std::vector<std::vector<int>> seen(kWorkers);  // touched only in the main thread
  std::atomic<int> wrong{0}, thrown{0};
  std::vector<std::unique_ptr<TLambdaThread>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(std::make_unique<TLambdaThread>([&, w](TLambdaThread&) {
      for (int i = 0; i < kCalls; ++i) {
        TCall call{w, i, -1, &seen};
        try {
          Synchronize(call, [](TCall& c) {
            if (!IsMainThread()) return;
            (*c.Seen)[c.Worker].push_back(c.Index);
            c.Answer = c.Worker * 100000 + c.Index * 2;
            if (c.Index % 50 == 7) throw EConvertError(u"every 50th");
          });
        } catch (const EConvertError&) {
          ++thrown;
        }
        if (call.Answer != w * 100000 + i * 2 || call.Index != i) ++wrong;
      }
    }));
    workers.back()->Start();
  }
  for (auto& w : workers) w->WaitFor();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(thrown.load(), kWorkers * (kCalls / 50));
  for (const auto& calls : seen) {
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(calls[i], i);
  }
  // In the main thread the call runs at once on the caller's own data.
  TCall own{0, 5, -1, &seen};
  Synchronize(own, [](TCall& c) { c.Answer = c.Index; });
  EXPECT_EQ(own.Answer, 5);
}
