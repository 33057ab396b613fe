#include "io/progress.h"

#include <algorithm>

namespace zelk {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

void Progress::advance(int stage, std::uint64_t done, std::uint64_t bytes) {
  if (!_callback) return;
  // unit × done / bytes without overflow for any file size: long double holds 64 bits exactly.
  const long double share =
      bytes == 0 ? 1.0L : static_cast<long double>(std::min(done, bytes)) / bytes;
  const auto within = static_cast<std::uint64_t>(share * static_cast<long double>(_unit));
  report(static_cast<std::uint64_t>(stage) * _unit + within, false);
}

void Progress::finish() {
  if (_callback) report(static_cast<std::uint64_t>(_stages) * _unit, true);
}

void Progress::report(std::uint64_t done, bool always) {
  const auto now = std::chrono::steady_clock::now();
  if (!always && now - _last < kInterval) return;
  // Never backwards: a watcher may show a rate or a time left.
  _reported = std::max(_reported, done);
  _last = now;
  _callback(_reported, static_cast<std::uint64_t>(_stages) * _unit);
}

}  // namespace zelk
