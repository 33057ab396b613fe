/*
 * Keeps heap copies of temporary paths in a fixed array of atomic pointers, claimed by
 * compare-and-swap and emptied by exchange. The signal handler walks the same array, unlinks what
 * it finds, restores the default action and raises the signal again, so that the process ends by
 * it.
 */
#include "io/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zelk {

namespace {

// A fixed table of C strings: a signal handler may read it without allocating or locking.
constexpr int kSlots = 64;
std::atomic<char*> slots[kSlots];

void onSignal(int signal) {
  removeRegisteredTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

int registerTemporary(const std::filesystem::path& path) {
  char* copy = ::strdup(path.c_str());
  if (copy == nullptr) return 0;
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    // The token is the index plus one: slot 0 gives token 1, and 0 stays free for "not
    // registered".
    if (slots[i].compare_exchange_strong(expected, copy)) return i + 1;
  }
  std::free(copy);
  return 0;
}

void unregisterTemporary(int token) {
  if (token < 1 || token > kSlots) return;
  std::free(slots[token - 1].exchange(nullptr));
}

void removeRegisteredTemporaries() noexcept {
  for (auto& slot : slots) {
    if (const char* path = slot.load()) ::unlink(path);
  }
}

void removeTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace zelk
