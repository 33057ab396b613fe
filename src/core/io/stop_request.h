#pragma once
// A request to stop a run, set from another thread (the window as it closes) and looked at by
// the run at its stop points; the run then ends with Cancelled and leaves nothing of its own.
#include <atomic>
#include <functional>
#include <utility>

#include "errors.h"

namespace zelk {

// Where a run looks at its request. None of them is inside a piece of work that cannot be
// undone: at each, ending the run leaves no output, no temporary file and nothing changed.
enum class StopPoint {
  beforePacking,        // a group's members chosen, its archive not begun
  waitingForMemory,     // in a batch, while a key derivation waits for its memory
  beforeKeyDerivation,  // nothing derived yet (an Argon2 run holds its memory by now)
  // PBKDF2's blocks: between one and the next; where they run side by side, once all are done.
  betweenKeyBlocks,
  afterKeyDerivation,  // the keys derived, the payload not begun
  betweenPieces,       // the payload, a group's archive or its unpacking, piece by piece
  beforeOutput,        // all written, the output not yet under its name
};

class StopRequest {
 public:
  void request() { _requested.store(true, std::memory_order_relaxed); }
  bool requested() const { return _requested.load(std::memory_order_relaxed); }

  // Whoever wants to know where a run looks (how far it got when it stopped) is told each point
  // just before the run looks there, on the thread that looks. Set before the run starts.
  void setWatcher(std::function<void(StopPoint)> watcher) { _watcher = std::move(watcher); }
  bool requestedAt(StopPoint point) const {
    if (_watcher) _watcher(point);
    return requested();
  }

 private:
  std::atomic<bool> _requested{false};
  std::function<void(StopPoint)> _watcher;
};

// Ends the run with Cancelled when `stop` (which may be null) has been requested.
inline void stopIfRequested(const StopRequest* stop, StopPoint point) {
  if (stop != nullptr && stop->requestedAt(point)) throw Cancelled();
}

}  // namespace zelk
