// Threads: TThread, Synchronize and CheckSynchronize, the main thread and its wake-up hook.
#include "Rtl/Threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>

#include "Rtl/Exceptions.h"

namespace qx {

namespace {

struct SyncRequest {
  const TThreadMethod* Method;
  std::exception_ptr Error;
  std::atomic<bool> Done{false};  // set under Lock; read without it while spinning
};

// Synchronised calls waiting for the main thread. Function-local so that no static
// constructor order matters.
struct SyncState {
  std::mutex Lock;
  std::condition_variable Arrived;    // a request was queued (or a thread ended)
  std::condition_variable Completed;  // the main thread ran a batch
  std::deque<SyncRequest*> Queue;
  std::atomic<std::size_t> Pending{0};  // Queue.size(), changed under Lock, read without it
  std::function<void()> Wake;
  std::atomic<std::thread::id> Main{};
  std::atomic<int> Running{0};  // started TThreads whose run has not ended (changed under Lock)
};

thread_local bool tInsideThread = false;  // the calling thread runs a TThread

// A handed-over call is usually answered within microseconds, and a worker that reports
// often queues the next one as soon: sleeping on a condition variable for each costs two
// wake-ups of tens of microseconds, so both sides spin this long before they block.
constexpr auto kSpinFor = std::chrono::microseconds(100);

template <class Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinFor;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

SyncState& State() {
  static SyncState& state = *new SyncState;  // never destroyed: finalisation may still use it
  return state;
}

void Nudge() {
  SyncState& s = State();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    wake = s.Wake;
  }
  s.Arrived.notify_all();
  if (wake) wake();
}

}  // namespace

std::thread::id MainThreadID() { return State().Main.load(); }

void SetMainThread() { State().Main.store(std::this_thread::get_id()); }

bool IsMainThread() { return State().Main.load() == std::this_thread::get_id(); }

void SetWakeMainThread(std::function<void()> Hook) {
  SyncState& s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Wake = std::move(Hook);
}

void Synchronize(const TThreadMethod& Method) {
  if (!Method) return;
  if (IsMainThread()) {
    Method();
    return;
  }
  SyncState& s = State();
  SyncRequest request{&Method, nullptr};
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Queue.push_back(&request);
    s.Pending.store(s.Queue.size(), std::memory_order_release);
  }
  Nudge();
  auto done = [&] { return request.Done.load(std::memory_order_acquire); };
  if (!SpinUntil(done)) {
    std::unique_lock<std::mutex> lock(s.Lock);
    s.Completed.wait(lock, done);
  }
  if (request.Error) std::rethrow_exception(request.Error);
}

bool CheckSynchronize(int TimeoutMs) {
  if (!IsMainThread()) return false;
  SyncState& s = State();
  std::deque<SyncRequest*> batch;
  // Only a running worker can queue a call soon; an idle host loop must not burn a core.
  if (TimeoutMs > 0 && s.Running.load(std::memory_order_relaxed) > 0)
    SpinUntil([&] { return s.Pending.load(std::memory_order_acquire) != 0; });
  {
    std::unique_lock<std::mutex> lock(s.Lock);
    if (s.Queue.empty() && TimeoutMs > 0)
      s.Arrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return !s.Queue.empty(); });
    batch.swap(s.Queue);
    s.Pending.store(0, std::memory_order_relaxed);
  }
  if (batch.empty()) return false;
  for (SyncRequest* r : batch) {
    try {
      (*r->Method)();
    } catch (...) {
      r->Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(s.Lock);
      r->Done.store(true, std::memory_order_release);
    }
    s.Completed.notify_all();
  }
  return true;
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
        s.Arrived.wait_for(lock, std::chrono::milliseconds(10));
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
  {
    SyncState& s = State();
    std::lock_guard<std::mutex> lock(s.Lock);
    --s.Running;
  }
  Nudge();  // a main thread waiting in WaitFor, the destructor or shut-down looks again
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
