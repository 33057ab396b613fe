#pragma once
// Memory for secrets: keys, key material and password bytes. Every buffer is overwritten with
// zeros when it is released, whichever way the code leaves (success, exception or a growing
// buffer moving to a larger one), so no secret outlives its holder in freed memory. While it
// lives, a core dump leaves it out.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Overwrites `length` bytes in a way the optimiser cannot drop.
void wipeMemory(void* data, std::size_t length);

// Called with each buffer just before it is wiped; for the tests that prove the wipes happen.
using WipeObserver = void (*)(const void* data, std::size_t length);
void setWipeObserver(WipeObserver observer);

// Memory that a core dump leaves out (MADV_DONTDUMP), for secrets and for what is computed from
// them; where the kernel refuses the advice it is ordinary memory. It starts on a page and from
// 2 MiB on it is mapped for huge pages. Null when there is no memory. Neither call wipes.
[[nodiscard]] void* allocateUndumped(std::size_t bytes) noexcept;
void releaseUndumped(void* data, std::size_t bytes) noexcept;

// An allocator of memory that is left out of core dumps and wiped before it is released.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocateUndumped(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    wipeMemory(p, n * sizeof(T));
    releaseUndumped(p, n * sizeof(T));
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Key material and keys.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
// Any contiguous bytes, secret or not, as a parameter.
using ByteView = std::span<const std::uint8_t>;

// A password's bytes (UTF-8, never normalised). Unlike std::string it has no inline buffer, so
// even a short password lives only in memory that is wiped on release.
class Secret {
 public:
  Secret() = default;
  Secret(std::string_view text) : _bytes(text.begin(), text.end()) {}  // NOLINT: implicit
  Secret(const char* text) : Secret(std::string_view(text)) {}         // NOLINT: implicit
  Secret(const std::string& text) : Secret(std::string_view(text)) {}  // NOLINT: implicit

  std::string_view view() const { return {_bytes.data(), _bytes.size()}; }
  const char* data() const { return _bytes.data(); }
  std::size_t size() const { return _bytes.size(); }
  bool empty() const { return _bytes.empty(); }
  char back() const { return _bytes.back(); }
  void push_back(char c) { _bytes.push_back(c); }
  void pop_back() { _bytes.pop_back(); }
  // Wipes now; the destructor would do it at the end of the scope anyway.
  void clear();
  // Equal length and bytes, in time that does not reveal where two passwords differ.
  bool equals(const Secret& other) const;

 private:
  std::vector<char, WipingAllocator<char>> _bytes;
};

}  // namespace zelk
