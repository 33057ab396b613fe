#pragma once
// Several files at once: each file's run on a thread of its own (so each has its own service
// instance), as many at a time as the machine has cores, and never more key-derivation memory
// at a time than half of its RAM. A failing file stops no other; what each did is told at the
// end, in the order the files were given.
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "batch/memory_budget.h"
#include "io/stop_request.h"

namespace zelk {

struct BatchLimits {
  unsigned workers = 1;           // runs at the same time
  std::uint64_t memoryBytes = 0;  // key-derivation memory at the same time
  // One run per core this process may use (its affinity; the machine's count where that is
  // unknown, 1 where both are), and half of the physical memory.
  static BatchLimits ofThisMachine();
};

// One file's whole run. It takes its key-derivation memory from `memory` for as long as the
// derivation lasts.
using BatchTask = std::function<void(MemoryBudget& memory)>;

struct BatchOutcome {
  std::exception_ptr failure;  // none when the run succeeded
  bool succeeded() const { return failure == nullptr; }
};

// Runs every task, at most `limits.workers` at once, starting them in the order given. Returns
// each task's outcome at its index. Once `stop` is requested no further task starts; each of
// those ends with Cancelled (the running ones see the same request through their own runs).
std::vector<BatchOutcome> runBatch(const std::vector<BatchTask>& tasks, const BatchLimits& limits,
                                   const StopRequest* stop = nullptr);

}  // namespace zelk
