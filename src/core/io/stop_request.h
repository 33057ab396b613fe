#pragma once
// A request to stop a run, set from another thread (the window as it closes) and looked at by
// the run between pieces of work; the run then ends with Cancelled and leaves nothing of its own.
#include <atomic>

#include "errors.h"

namespace zelk {

class StopRequest {
 public:
  void request() { _requested.store(true, std::memory_order_relaxed); }
  bool requested() const { return _requested.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> _requested{false};
};

// Ends the run with Cancelled when `stop` (which may be null) has been requested.
inline void stopIfRequested(const StopRequest* stop) {
  if (stop != nullptr && stop->requested()) throw Cancelled();
}

}  // namespace zelk
