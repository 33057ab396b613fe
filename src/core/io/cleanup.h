#pragma once
// The named temporary files a run has open, so that they can be removed when the process is
// asked to stop (SIGINT, SIGTERM, SIGHUP) or quits with a job still running. Unnamed temporary
// files need none of this: they vanish with the process.
#include <filesystem>

namespace zelk {

// Registers `path` for removal; the returned token unregisters it (0: the table was full, and
// the file is then left to the normal removal of its owner).
int registerTemporary(const std::filesystem::path& path);
void unregisterTemporary(int token);

// Removes every registered file. Async-signal-safe: a signal handler may call it.
void removeRegisteredTemporaries() noexcept;

// For a command-line program: on SIGINT, SIGTERM and SIGHUP, removes the registered files, then
// ends the process by the same signal.
void removeTemporariesOnSignals();

// Holds a registration for as long as it lives.
class RegisteredTemporary {
 public:
  RegisteredTemporary() = default;
  explicit RegisteredTemporary(const std::filesystem::path& path)
      : _token(registerTemporary(path)) {}
  ~RegisteredTemporary() { release(); }
  RegisteredTemporary(RegisteredTemporary&& other) noexcept : _token(other._token) {
    other._token = 0;
  }
  RegisteredTemporary& operator=(RegisteredTemporary&& other) noexcept {
    if (this != &other) {
      release();
      _token = other._token;
      other._token = 0;
    }
    return *this;
  }
  RegisteredTemporary(const RegisteredTemporary&) = delete;
  RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;
  // The file has its final name now, or is gone: nothing to remove any more.
  void release() {
    if (_token != 0) unregisterTemporary(_token);
    _token = 0;
  }

 private:
  int _token = 0;
};

}  // namespace zelk
