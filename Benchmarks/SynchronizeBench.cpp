// Cost of handing one call from a worker thread to the main thread and getting its answer
// back (Synchronize against CheckSynchronize), the way a generation in a worker hands over
// each progress report. The first argument is the worker's own work between two calls, in
// nanoseconds: 0 measures the bare round trip; with work between calls, the time per call
// minus that work is what a handover adds. The counter "cpu/call" is the process's processor
// time per call (both threads), so a side that spins shows there.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "Rtl/Threads.h"

using namespace qx;

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Busy for about Ns nanoseconds, as a worker generating records between two reports is.
void Work(std::int64_t Ns) {
  if (Ns <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(Ns);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// What a progress report carries, the way the generator hands it over with its data.
struct TReport {
  int* Seen;
  void* Rule;
  void* Cell;
  int Step, Level, Percent;
  bool Proceed;
};

class TCallingThread : public TThread {
 public:
  TCallingThread(std::int64_t WorkNs, const TThreadMethod* Call, int* Seen)
      : FWorkNs(WorkNs), FCall(Call), FSeen(Seen) {}
  ~TCallingThread() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    for (int i = 0; !Terminated(); ++i) {
      Work(FWorkNs);
      if (FCall) {
        Synchronize(*FCall);
        continue;
      }
      TReport report{FSeen, nullptr, nullptr, 1, 1, i % 100, true};
      qx::Synchronize(report, [](TReport& r) {
        *r.Seen += r.Percent;
        bool proceed = true;  // as a handler answers it
        if (r.Level < 0) proceed = false;
        if (!proceed) r.Proceed = false;
      });
      if (!report.Proceed) break;
    }
  }

 private:
  std::int64_t FWorkNs;
  const TThreadMethod* FCall;
  int* FSeen;
};

// Arguments: the worker's work between calls in nanoseconds, and 1 for the small-data form
// (the data travels with the call, as the generator's events do), 0 for a std::function.
void BM_SynchronizeRoundTrip(benchmark::State& state) {
  SetMainThread();
  bool proceed = true;
  int level = 0;
  // What a progress report does in the main thread: reads the report, answers it.
  const TThreadMethod call = [&] {
    ++level;
    proceed = level != -1;
  };
  TCallingThread worker(state.range(0), state.range(1) ? nullptr : &call, &level);
  worker.Start();
  while (!CheckSynchronize(20)) {
  }
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state)
    while (!CheckSynchronize(20)) {
    }
  const double cpu = ProcessCpuSeconds() - cpuStart;
  worker.Terminate();
  worker.WaitFor();
  benchmark::DoNotOptimize(proceed);
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu/call"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()) * 1e9);
}
BENCHMARK(BM_SynchronizeRoundTrip)
    ->ArgsProduct({{0, 2'000, 10'000, 300'000}, {0, 1}})
    ->ArgNames({"work", "data"})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
