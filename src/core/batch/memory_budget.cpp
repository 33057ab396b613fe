#include "batch/memory_budget.h"

#include <chrono>

namespace zelk {

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    release();
    _budget = other._budget;
    _bytes = other._bytes;
    other._budget = nullptr;
  }
  return *this;
}

void MemoryBudget::Grant::release() {
  if (_budget == nullptr) return;
  _budget->_giveBack(_bytes);
  _budget = nullptr;
}

MemoryBudget::Grant MemoryBudget::take(std::uint64_t bytes, const StopRequest* stop) {
  std::unique_lock<std::mutex> lock(_mutex);
  // A stop request is set from a signal handler or another thread without notifying: the wait
  // looks at it again now and then.
  const auto fits = [&] { return _holders == 0 || _inUse + bytes <= _total; };
  if (!fits()) {
    ++_waiting;
    while (!fits() && !(stop != nullptr && stop->requestedAt(StopPoint::waitingForMemory))) {
      _changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    --_waiting;
  }
  // A wait ended by the stop request, which was looked at just now.
  if (!fits()) throw Cancelled();
  _inUse += bytes;
  ++_holders;
  return Grant(this, bytes);
}

int MemoryBudget::waiting() const {
  const std::lock_guard<std::mutex> lock(_mutex);
  return _waiting;
}

std::uint64_t MemoryBudget::inUse() const {
  const std::lock_guard<std::mutex> lock(_mutex);
  return _inUse;
}

void MemoryBudget::_giveBack(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _inUse -= bytes;
    --_holders;
  }
  _changed.notify_all();
}

}  // namespace zelk
