#pragma once
// The progress of a run in bytes, for whoever watches it (a window's progress bar, a terminal
// line). Without a watcher it costs nothing but a test per piece.
#include <chrono>
#include <cstdint>
#include <functional>

namespace zelk {

// Called with the bytes done and the bytes in all: from the engine's own threads, at most every
// 100 ms, and once more with done == total when the run has done its work.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// A run goes through stages (a group: packing, then encrypting; decrypting, then unpacking).
// Each stage counts as `unit` bytes, whatever its own size, so the total (stages × unit) is
// known from the start and never changes.
class Progress {
 public:
  Progress(const ProgressCallback& callback, std::uint64_t unit, int stages = 1)
      : _callback(callback), _unit(unit), _stages(stages) {}

  // `done` of the `bytes` of stage `stage` (0 first).
  void advance(int stage, std::uint64_t done, std::uint64_t bytes);
  // Everything is done.
  void finish();

 private:
  void report(std::uint64_t done, bool always);
  const ProgressCallback& _callback;
  std::uint64_t _unit;
  int _stages;
  std::uint64_t _reported = 0;
  std::chrono::steady_clock::time_point _last{};
};

}  // namespace zelk
