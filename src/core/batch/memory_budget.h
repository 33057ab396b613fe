#pragma once
// Memory shared by runs that go on at the same time, taken by each for as long as it needs it
// (an Argon2 derivation, for its whole matrix). A run that would go beyond the budget waits until
// enough is given back. One that needs more than the whole budget runs when it is the only one
// holding any, so that it is not kept waiting forever; the derivation then fails or succeeds
// on its own.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "io/stop_request.h"

namespace zelk {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : _total(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Memory taken from a budget, given back when it goes.
  class Grant {
   public:
    Grant() = default;
    Grant(Grant&& other) noexcept : _budget(other._budget), _bytes(other._bytes) {
      other._budget = nullptr;
    }
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant() { release(); }
    void release();

   private:
    friend class MemoryBudget;
    Grant(MemoryBudget* budget, std::uint64_t bytes) : _budget(budget), _bytes(bytes) {}
    MemoryBudget* _budget = nullptr;
    std::uint64_t _bytes = 0;
  };

  // Waits until `bytes` fit, then takes them. With `stop` requested while it waits, it ends with
  // Cancelled and takes nothing.
  [[nodiscard]] Grant take(std::uint64_t bytes, const StopRequest* stop = nullptr);
  // Wakes whoever waits, so that it looks at its stop request again.
  void wakeAll() { _changed.notify_all(); }

  std::uint64_t total() const { return _total; }
  std::uint64_t inUse() const;
  // Runs waiting in take() now.
  int waiting() const;

 private:
  void _giveBack(std::uint64_t bytes);
  const std::uint64_t _total;
  mutable std::mutex _mutex;
  std::condition_variable _changed;
  std::uint64_t _inUse = 0;
  int _holders = 0;
  int _waiting = 0;
};

// Takes `bytes` from `budget` when there is one and they are more than none; a run outside any
// batch takes nothing.
[[nodiscard]] inline MemoryBudget::Grant takeFrom(MemoryBudget* budget, std::uint64_t bytes,
                                                  const StopRequest* stop) {
  return budget != nullptr && bytes > 0 ? budget->take(bytes, stop) : MemoryBudget::Grant();
}

// The bytes an Argon2 derivation of `memoryKiB` holds (none for a nonsensical number, which the
// derivation refuses on its own).
inline std::uint64_t argon2Bytes(std::int64_t memoryKiB) {
  return memoryKiB > 0 ? static_cast<std::uint64_t>(memoryKiB) * 1024U : 0;
}

}  // namespace zelk
