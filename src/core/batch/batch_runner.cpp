#include "batch/batch_runner.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelk {

BatchLimits BatchLimits::ofThisMachine() {
  BatchLimits limits;
  // The cores this process may run on (taskset, a container's cpuset), which may be fewer than
  // the machine's: more workers than those would only take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int usable =
      ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  limits.workers = usable > 0 ? static_cast<unsigned>(usable)
                              : std::max(1U, std::thread::hardware_concurrency());
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  limits.memoryBytes = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                       static_cast<std::uint64_t>(pageSize) / 2
                                                 : 0;
  return limits;
}

std::vector<BatchOutcome> runBatch(const std::vector<BatchTask>& tasks, const BatchLimits& limits,
                                   const StopRequest* stop) {
  std::vector<BatchOutcome> outcomes(tasks.size());
  MemoryBudget memory(limits.memoryBytes);
  const unsigned workers = std::max(1U, limits.workers);
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;
  std::vector<std::thread> threads;
  threads.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // A stop request comes without a notification (from a signal, say): looked at now and then.
      while (running >= workers && !(stop != nullptr && stop->requested())) {
        ended.wait_for(lock, std::chrono::milliseconds(100));
      }
      if (stop != nullptr && stop->requested()) {
        outcomes[i].failure = std::make_exception_ptr(Cancelled());
        continue;
      }
      ++running;
    }
    // Each outcome is written by its own thread only, and read after all have been joined.
    auto run = [&, i] {
      try {
        tasks[i](memory);
      } catch (...) {
        outcomes[i].failure = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        --running;
      }
      ended.notify_all();
    };
    try {
      threads.emplace_back(run);
    } catch (...) {
      // No thread for it: that file fails, the others go on.
      outcomes[i].failure = std::current_exception();
      const std::lock_guard<std::mutex> lock(mutex);
      --running;
    }
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

}  // namespace zelk
