// Threads: TThread, Synchronize and CheckSynchronize, the main thread and its wake-up hook.
#include "Rtl/Threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The processor the calling thread runs on, -1 when the system does not say.
inline int CurrentCpu() {
#if defined(__linux__)
  return sched_getcpu();
#else
  return -1;
#endif
}

// Notes the processor the calling side runs on where the other side reads it (written only
// when it changed, so that the line stays shared).
inline int PublishCpu(std::atomic<int>& Cpu) {
  const int cpu = CurrentCpu();
  if (Cpu.load(std::memory_order_relaxed) != cpu) Cpu.store(cpu, std::memory_order_relaxed);
  return cpu;
}

// Spinning helps only when the other side runs on another processor at the same time.
bool CanSpin() {
  static const bool multi = [] {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 1;
#endif
    return std::thread::hardware_concurrency() != 1;
  }();
  return multi;
}

// How a thread waits for the other side of a handover: a call is usually answered within a
// microsecond, and a worker that reports often hands over its next call a few microseconds
// later, while going to sleep and being woken costs tens to hundreds of microseconds. So a
// waiting side spins first, then sleeps.
// - It spins at most kMaxSpin (a few wake-ups' worth). While its waits keep lasting longer
//   (the other side is slow), each one halves the spin down to kMinSpin; a wait that ends
//   sooner restores it.
// - It does not spin while the other side last ran on the same processor: the other side
//   cannot go on before this one stops.
// - A spin that finds itself descheduled (the clock jumps between two looks) means the
//   processors are oversubscribed: spinning then takes processor time from the other side,
//   which a sleeper woken by the kernel gets back at once. The thread then sleeps without
//   spinning for a number of waits that doubles each time this repeats, and halves after
//   each stretch of spinning undisturbed.
class TSpinWait {
 public:
  // Waits until Ready holds: spins when it may (and Spin allows), otherwise or then calls
  // Sleep, which returns once Ready holds or it gives up.
  template <class Ready, class Sleep>
  void Wait(bool Spin, Ready ready, Sleep sleep) {
    // Most answers come within a microsecond: look that long before reading the clock.
    if (Spin && FSkip == 0 && CanSpin()) {
      for (int i = 0; i < 32; ++i) {
        if (ready()) {
          FBudget = kMaxSpin;
          if (++FQuick % 1024 == 0) Calm(Clock::now());
          return;
        }
        CpuRelax();
      }
    }
    const auto start = Clock::now();
    bool got = false;
    if (Spin && CanSpin()) {
      if (FSkip > 0)
        --FSkip;
      else
        got = SpinUntil(start, ready);
    }
    if (!got) sleep();
    if (Spin) FBudget = Clock::now() - start <= kMaxSpin ? kMaxSpin : std::max(kMinSpin, FBudget / 2);
  }

 private:
  static constexpr nanoseconds kMinSpin{1'000};
  static constexpr nanoseconds kMaxSpin{100'000};
  // Longer than a look at the clock ever takes unless the thread lost its processor.
  static constexpr nanoseconds kDescheduled{50'000};
  // Spinning undisturbed this long halves the number of waits left unspun after a deschedule.
  static constexpr nanoseconds kCalmFor{20'000'000};
  static constexpr int kMinBackoff = 8, kMaxBackoff = 4096;

  template <class Ready>
  bool SpinUntil(Clock::time_point Start, Ready ready) {
    const auto until = Start + FBudget;
    auto last = Start;
    for (;;) {
      for (int i = 0; i < 16; ++i) {
        if (ready()) {
          Calm(Clock::now());
          return true;
        }
        CpuRelax();
      }
      const auto now = Clock::now();
      if (now - last > kDescheduled) {
        FSkip = FBackoff;
        FBackoff = std::min(FBackoff * 2, kMaxBackoff);
        FCalmSince = now;
        return ready();
      }
      if (now >= until) {
        Calm(now);
        return ready();
      }
      last = now;
    }
  }

  void Calm(Clock::time_point Now) {
    if (Now - FCalmSince < kCalmFor) return;
    FBackoff = std::max(FBackoff / 2, kMinBackoff);
    FCalmSince = Now;
  }

  nanoseconds FBudget = kMaxSpin;
  int FSkip = 0;
  int FBackoff = kMinBackoff;
  unsigned FQuick = 0;  // waits that ended before the clock was read
  Clock::time_point FCalmSince{};
};

// A word a thread sleeps on until another changes it: one system call to sleep and one to
// wake (a futex on Linux; a mutex and a condition variable elsewhere). Callers read the word,
// check their own condition, and sleep only while the word still holds what they read, so a
// change between the two is never missed; a spurious return only costs another look.
class TWaitWord {
 public:
  std::uint32_t Load() const { return FValue.load(std::memory_order_seq_cst); }

  // Sleeps while the word holds Seen, up to Timeout (nanoseconds::max(): no bound).
  void WaitWhile(std::uint32_t Seen, nanoseconds Timeout) {
    if (Timeout <= nanoseconds::zero()) return;
    const bool bounded = Timeout != nanoseconds::max();
#if defined(__linux__)
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Timeout);
    timespec t{};
    t.tv_sec = static_cast<time_t>(std::min<std::int64_t>(seconds.count(), INT_MAX));
    t.tv_nsec = static_cast<long>((Timeout - seconds).count());
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&FValue), FUTEX_WAIT_PRIVATE, Seen, bounded ? &t : nullptr,
            nullptr, 0);
#else
    std::unique_lock<std::mutex> lock(FLock);
    auto changed = [&] { return FValue.load() != Seen; };
    if (bounded)
      FChanged.wait_for(lock, Timeout, changed);
    else
      FChanged.wait(lock, changed);
#endif
  }

  // Changes the word and wakes every sleeper.
  void Bump() {
#if defined(__linux__)
    FValue.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&FValue), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    {
      std::lock_guard<std::mutex> lock(FLock);
      FValue.fetch_add(1, std::memory_order_seq_cst);
    }
    FChanged.notify_all();
#endif
  }

 private:
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  std::atomic<std::uint32_t> FValue{0};
#if !defined(__linux__)
  std::mutex FLock;
  std::condition_variable FChanged;
#endif
};

// Sleeps on Word until Ready holds or Timeout has passed.
template <class Ready>
void SleepUntil(TWaitWord& Word, Ready ready, nanoseconds Timeout) {
  const bool bounded = Timeout != nanoseconds::max();
  const auto deadline = bounded ? Clock::now() + Timeout : Clock::time_point::max();
  for (;;) {
    const std::uint32_t seen = Word.Load();
    if (ready()) return;
    const nanoseconds left = bounded ? deadline - Clock::now() : nanoseconds::max();
    if (left <= nanoseconds::zero()) return;
    Word.WaitWhile(seen, left);
  }
}

// One call handed to the main thread. The call, its data and its answer share one cache line,
// and each side writes it once per call: the worker posts the call, the main thread reads it
// and writes the answer, the worker reads that back. An exception goes onto a second line.
struct alignas(64) SyncRequest {
  enum : std::uint32_t { kIdle, kPosted, kAnswered, kFailed };
  std::atomic<std::uint32_t> State{kIdle};
  void (*Call)(void* Data) = nullptr;
  SyncRequest* Next = nullptr;  // in the list: pushed before this one; once taken, the one to run after it
  alignas(8) unsigned char Data[SynchronizeDataSize];
  alignas(64) std::exception_ptr Error;
};
static_assert(sizeof(SyncRequest) == 128, "call, data and answer fill the first line");

// Function-local so that no static constructor order matters.
struct SyncState {
  // Pending requests, newest first: a worker pushes with one compare-and-swap, the main thread
  // takes them all with one exchange. No lock and no allocation on this path. On a line of
  // its own, as both sides write it.
  alignas(64) std::atomic<SyncRequest*> Pending{nullptr};
  // The request that one worker at a time uses instead, so that the main thread finds the
  // call in the line it polls. A worker that finds it taken uses the list with a request on
  // its own stack.
  SyncRequest Slot;
  // The slot's owner flag, on a line of its own that only workers touch: with one worker
  // it stays in that worker's cache, and the slot's line is written once per call by each side.
  alignas(64) std::atomic<bool> SlotTaken{false};
  // Read on every handover, written rarely.
  alignas(64) std::atomic<std::thread::id> Main{};
  std::atomic<bool> MainAsleep{false};  // the main thread sleeps on CallWord
  std::atomic<int> WorkersAsleep{0};    // workers sleeping on AnswerWord
  std::atomic<bool> HasWake{false};     // Wake is set; spares the lock when it is not
  std::atomic<int> Running{0};  // started TThreads whose run has not ended (changed under Lock)
  std::atomic<unsigned> Ended{0};  // TThread runs that have ended (changed under Lock)
  // Where each side last ran: a side that shares its processor with the other must not spin,
  // since the other cannot run until it stops.
  std::atomic<int> MainCpu{-1};
  std::atomic<int> WorkerCpu{-1};
  alignas(64) std::mutex Lock;
  std::condition_variable ThreadEnded;  // for threads other than the main one waiting for all
  std::function<void()> Wake;           // under Lock
  // The slow path: a side that is done spinning sleeps on one of these.
  // Changed when a request is pushed while the main thread sleeps, or a thread ended.
  alignas(64) TWaitWord CallWord;
  // Changed when a request is completed while a worker sleeps.
  alignas(64) TWaitWord AnswerWord;
};

thread_local bool tInsideThread = false;  // the calling thread runs a TThread
thread_local TSpinWait tAnswerWait;       // a worker waiting for the answer to its call
thread_local TSpinWait tCallWait;         // the main thread waiting for a call
thread_local bool tRunningSlot = false;   // the main thread runs the call in the slot

SyncState& State() {
  static SyncState& state = *new SyncState;  // never destroyed: finalisation may still use it
  return state;
}

void CallWakeHook(SyncState& s) {
  if (!s.HasWake.load(std::memory_order_acquire)) return;
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    wake = s.Wake;
  }
  if (wake) wake();
}

void Complete(SyncState& s, SyncRequest* r) {
  // The worker may return as soon as it sees the answer: r is not touched after that store.
  // With the worker's increment of WorkersAsleep before its own look at State (both
  // sequentially consistent), either it sees the answer or this sees it asleep.
  try {
    r->Call(r->Data);
    r->State.store(SyncRequest::kAnswered, std::memory_order_seq_cst);
  } catch (...) {
    r->Error = std::current_exception();
    r->State.store(SyncRequest::kFailed, std::memory_order_seq_cst);
  }
  if (s.WorkersAsleep.load(std::memory_order_seq_cst) > 0) s.AnswerWord.Bump();
}

// A call is waiting in the slot (not counting the one the main thread is running there).
bool SlotPosted(SyncState& s) {
  return !tRunningSlot && s.Slot.State.load(std::memory_order_seq_cst) == SyncRequest::kPosted;
}

bool AnyPending(SyncState& s) {
  return SlotPosted(s) || s.Pending.load(std::memory_order_seq_cst) != nullptr;
}

// Runs the slot's call, then the list's, oldest first. Calls of different workers have no
// order of their own: each worker has at most one call outstanding.
bool RunPending(SyncState& s) {
  bool ran = false;
  if (SlotPosted(s)) {
    tRunningSlot = true;
    Complete(s, &s.Slot);
    tRunningSlot = false;
    ran = true;
  }
  // Looked at before it is taken, so that the main thread writes the line only with a call.
  if (s.Pending.load(std::memory_order_relaxed) == nullptr) return ran;
  SyncRequest* batch = s.Pending.exchange(nullptr, std::memory_order_acquire);
  if (!batch) return ran;
  // Oldest first. The requests' workers are blocked until answered, so relinking is safe.
  if (batch->Next) {
    SyncRequest* first = nullptr;
    while (batch) {
      SyncRequest* older = batch->Next;
      batch->Next = first;
      first = batch;
      batch = older;
    }
    batch = first;
  }
  // A call may pump again (CheckSynchronize inside a handler): it takes only what was pushed
  // since, and this batch goes on where it was.
  while (batch) {
    SyncRequest* next = batch->Next;
    Complete(s, batch);
    batch = next;
  }
  return true;
}

}  // namespace

std::thread::id MainThreadID() { return State().Main.load(); }

void SetMainThread() { State().Main.store(std::this_thread::get_id()); }

bool IsMainThread() { return State().Main.load() == std::this_thread::get_id(); }

void SetWakeMainThread(std::function<void()> Hook) {
  SyncState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Wake = std::move(Hook);
  s.HasWake.store(static_cast<bool>(s.Wake), std::memory_order_release);
}

void Synchronize(const TThreadMethod& Method) {
  if (!Method) return;
  const TThreadMethod* method = &Method;
  detail::SynchronizeCall([](void* Data) { (**static_cast<const TThreadMethod**>(Data))(); }, &method,
                          sizeof method);
}

void detail::SynchronizeCall(void (*Call)(void* Data), void* Data, std::size_t Size) {
  if (IsMainThread()) {
    Call(Data);
    return;
  }
  SyncState& s = State();
  // Acquire: the slot's previous user has read its answer.
  bool expected = false;
  const bool inSlot =
      s.SlotTaken.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed);
  SyncRequest own;  // only when another worker's call is in the slot
  SyncRequest& r = inSlot ? s.Slot : own;
  r.Call = Call;
  std::memcpy(r.Data, Data, Size);
  if (inSlot) {
    // Paired with the main thread's store of MainAsleep before its look for calls.
    r.State.store(SyncRequest::kPosted, std::memory_order_seq_cst);
  } else {
    r.State.store(SyncRequest::kPosted, std::memory_order_relaxed);
    r.Next = s.Pending.load(std::memory_order_relaxed);
    while (!s.Pending.compare_exchange_weak(r.Next, &r, std::memory_order_seq_cst, std::memory_order_relaxed)) {
    }
  }
  const bool mainAsleep = s.MainAsleep.load(std::memory_order_seq_cst);
  const int cpu = PublishCpu(s.WorkerCpu);
  const bool apart = cpu < 0 || cpu != s.MainCpu.load(std::memory_order_relaxed);
  if (mainAsleep) s.CallWord.Bump();
  CallWakeHook(s);

  auto answered = [&] { return r.State.load(std::memory_order_seq_cst) >= SyncRequest::kAnswered; };
  tAnswerWait.Wait(
      apart, answered,
      [&] {
        s.WorkersAsleep.fetch_add(1, std::memory_order_seq_cst);
        SleepUntil(s.AnswerWord, answered, nanoseconds::max());
        s.WorkersAsleep.fetch_sub(1, std::memory_order_relaxed);
      });
  std::memcpy(Data, r.Data, Size);
  std::exception_ptr error;
  if (r.State.load(std::memory_order_relaxed) == SyncRequest::kFailed) error = std::move(r.Error);
  if (inSlot) s.SlotTaken.store(false, std::memory_order_release);
  if (error) std::rethrow_exception(error);
}

bool CheckSynchronize(int TimeoutMs) {
  if (!IsMainThread()) return false;
  SyncState& s = State();
  if (!AnyPending(s) && TimeoutMs > 0) {
    const unsigned ended = s.Ended.load(std::memory_order_relaxed);
    const int cpu = PublishCpu(s.MainCpu);
    const bool apart = cpu < 0 || cpu != s.WorkerCpu.load(std::memory_order_relaxed);
    // Stops waiting early when a thread ends, so that WaitFor and the like look again at once.
    auto ready = [&] { return AnyPending(s) || s.Ended.load(std::memory_order_relaxed) != ended; };
    // Only a running worker can push a call soon; an idle host loop must not burn a core.
    tCallWait.Wait(
        apart && s.Running.load(std::memory_order_relaxed) > 0, ready,
        [&] {
          s.MainAsleep.store(true, std::memory_order_seq_cst);
          SleepUntil(s.CallWord, ready, std::chrono::milliseconds(TimeoutMs));
          s.MainAsleep.store(false, std::memory_order_relaxed);
        });
  }
  return RunPending(s);
}

void QXInit_RtlThreads() {
  if (MainThreadID() == std::thread::id()) SetMainThread();
}

void QXFinal_RtlThreads() { SetWakeMainThread(nullptr); }

int RunningThreadCount() {
  SyncState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  return s.Running;
}

void WaitForRunningThreads() {
  const int own = tInsideThread ? 1 : 0;
  SyncState& s = State();
  const bool pump = IsMainThread();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s.Lock);
      if (s.Running <= own) return;
      if (!pump) {
        s.ThreadEnded.wait_for(lock, std::chrono::milliseconds(10));
        continue;
      }
    }
    CheckSynchronize(10);
  }
}

void Sleep(int Milliseconds) {
  if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// --- TThread ---------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread() {
  if (!FHandle.joinable()) return;
  if (FHandle.get_id() == std::this_thread::get_id()) {
    FHandle.detach();  // a thread freeing itself
    return;
  }
  Terminate();
  while (!Finished()) CheckSynchronize(5);
  FHandle.join();
}

void TThread::Start() {
  std::lock_guard<std::mutex> lock(FStartLock);
  if (FStarted) throw EInvalidOperation(u"Cannot call Start on a running or terminated thread");
  {
    SyncState& s = State();
    std::lock_guard<std::mutex> running(s.Lock);
    ++s.Running;
  }
  try {
    FHandle = std::thread(&TThread::Run, this);
  } catch (...) {
    SyncState& s = State();
    std::lock_guard<std::mutex> running(s.Lock);
    --s.Running;
    throw;
  }
  FStarted = true;
}

void TThread::Run(TThread* Self) {
  { std::lock_guard<std::mutex> lock(Self->FStartLock); }  // Start has stored FHandle
  tInsideThread = true;
  auto keep = [Self](String message) {
    std::lock_guard<std::mutex> lock(Self->FFatalLock);
    if (Self->FFatalMessage.empty()) Self->FFatalMessage = std::move(message);
  };
  try {
    Self->Execute();
  } catch (const Exception& e) {
    keep(e.Message().empty() ? String(u"Exception") : e.Message());
  } catch (const std::exception& e) {
    keep(Utf8ToString(e.what()));
  } catch (...) {
    keep(u"Unknown exception");
  }
  try {
    Self->DoTerminate();
  } catch (const Exception& e) {
    keep(e.Message());
  } catch (...) {
    keep(u"Unknown exception in OnTerminate");
  }
  const bool selfFree = Self->FreeOnTerminate();
  Self->FFinished.store(true);
  if (selfFree) delete Self;
  // A main thread waiting in WaitFor, the destructor or shut-down looks again.
  SyncState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    --s.Running;
    s.Ended.fetch_add(1, std::memory_order_relaxed);
  }
  s.ThreadEnded.notify_all();
  s.CallWord.Bump();
  CallWakeHook(s);
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

int TThread::WaitFor() {
  if (FreeOnTerminate()) throw EInvalidOperation(u"Cannot wait for a thread that frees itself");
  if (!FStarted) throw EInvalidOperation(u"Cannot wait for a thread that was not started");
  if (FHandle.get_id() == std::this_thread::get_id())
    throw EInvalidOperation(u"A thread cannot wait for itself");
  if (IsMainThread())
    while (!Finished()) CheckSynchronize(5);
  if (FHandle.joinable()) FHandle.join();
  return ReturnValue();
}

void TThread::TerminateAndWait() {
  Terminate();
  if (FStarted && FHandle.joinable()) WaitFor();
}

String TThread::FatalExceptionMessage() const {
  std::lock_guard<std::mutex> lock(FFatalLock);
  return FFatalMessage;
}

}  // namespace qx
