// Threads and main-thread synchronisation: TThread (created suspended, started with Start,
// optionally freeing itself, its end announced in the main thread through OnTerminate),
// Synchronize (a worker hands a call to the main thread and waits for it), CheckSynchronize
// (the main thread runs the pending calls), Sleep, and the main-thread identity with a
// wake-up hook for hosts that run their own event loop. Rules in docs/rtl-objects.md.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "Rtl/Object.h"

namespace qx {

using TThreadMethod = std::function<void()>;

/// The main thread: the one that loaded the library, unless SetMainThread named another.
std::thread::id MainThreadID();
/// Makes the calling thread the main thread (the one CheckSynchronize serves).
void SetMainThread();
bool IsMainThread();

/// Called (from any thread) whenever a synchronised call becomes pending, so that a host
/// event loop can schedule CheckSynchronize. Empty by default. Replaces the previous hook.
void SetWakeMainThread(std::function<void()> Hook);

/// From a thread other than the main thread: queues Method for the main thread and blocks
/// until CheckSynchronize ran it there; an exception it raises is raised again here.
/// From the main thread: runs Method at once.
void Synchronize(const TThreadMethod& Method);

/// Bytes of data that Synchronize(Data, Call) carries with the call.
inline constexpr std::size_t SynchronizeDataSize = 40;

namespace detail {
void SynchronizeCall(void (*Call)(void* Data), void* Data, std::size_t Size);
}

/// Synchronize for a call whose data is small: Data (trivially copyable, at most
/// SynchronizeDataSize bytes) travels to the main thread with the call, Call (a lambda
/// without captures) runs there on that copy, and the copy comes back into Data. The whole
/// round trip then touches one cache line. Otherwise as Synchronize(Method).
template <class T, class F>
void Synchronize(T& Data, F Call) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= SynchronizeDataSize && alignof(T) <= 8,
                "the data must be small and trivially copyable");
  static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>, "the call must not capture");
  static_cast<void>(Call);
  detail::SynchronizeCall([](void* D) { F{}(*static_cast<T*>(D)); }, &Data, sizeof(T));
}

/// In the main thread: runs the pending synchronised calls, oldest first, waiting up to
/// TimeoutMs milliseconds for one to arrive when none is pending (0: no wait; a TThread that
/// ends meanwhile ends the wait too). True when it ran at least one. Called from another
/// thread it does nothing and returns false.
bool CheckSynchronize(int TimeoutMs = 0);
/// Suspends the calling thread for Milliseconds (nothing for 0 or less).
void Sleep(int Milliseconds);

/// Number of started TThread objects whose run has not yet ended.
int RunningThreadCount();
/// Blocks until every started TThread (other than the calling one) has ended, running
/// synchronised calls meanwhile when called in the main thread. Library shut-down uses it
/// so that no unit is finalised under a running worker.
void WaitForRunningThreads();

/// Start-up of this unit: the loading thread becomes the main thread unless one was named.
void QXInit_RtlThreads();
/// Shut-down: forgets the wake-up hook.
void QXFinal_RtlThreads();

class TThread : public TObject {
 public:
  /// The thread is created suspended: Execute runs once Start is called.
  TThread();
  /// Joins a thread that has finished. A class whose Execute may still be running when
  /// it is destroyed calls TerminateAndWait in its own destructor: by the time this base
  /// destructor runs, the members Execute uses are gone (it still waits, as a last resort).
  /// Never delete a FreeOnTerminate thread that was started: it frees itself.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Starts the thread; raises EInvalidOperation when it was started before.
  void Start();
  /// Sets Terminated; Execute is expected to check it and return.
  void Terminate() noexcept { FTerminated.store(true); }
  bool Terminated() const noexcept { return FTerminated.load(); }
  /// True once Execute and OnTerminate are done.
  bool Finished() const noexcept { return FFinished.load(); }
  bool Started() const noexcept { return FStarted; }

  /// Blocks until the thread has ended (in the main thread, running synchronised calls
  /// meanwhile); returns ReturnValue. Raises EInvalidOperation for a thread that frees itself,
  /// was not started, or when called from the thread itself.
  int WaitFor();
  int ReturnValue() const noexcept { return FReturnValue.load(); }
  /// Terminate, then wait as WaitFor does; nothing for a thread that was never started.
  void TerminateAndWait();

  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  /// When set, the thread object deletes itself after Execute and OnTerminate.
  void SetFreeOnTerminate(bool Value) noexcept { FFreeOnTerminate.store(Value); }

  /// Runs in the main thread (by Synchronize) after Execute returned, once. Set it before Start.
  std::function<void(TObject* Sender)> OnTerminate;

  /// The message of an exception that escaped Execute, "" when none did.
  String FatalExceptionMessage() const;

  /// Synchronize, called by the thread's own code.
  void Synchronize(const TThreadMethod& Method) { qx::Synchronize(Method); }

 protected:
  /// The thread's work. Exceptions escaping it are caught and kept (FatalExceptionMessage).
  virtual void Execute() = 0;
  void SetReturnValue(int Value) noexcept { FReturnValue.store(Value); }
  /// Calls OnTerminate through Synchronize.
  virtual void DoTerminate();

 private:
  static void Run(TThread* Self);

  std::thread FHandle;
  std::mutex FStartLock;  // held by Start while FHandle is being set
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<int> FReturnValue{0};
  bool FStarted = false;
  mutable std::mutex FFatalLock;
  String FFatalMessage;
};

}  // namespace qx
