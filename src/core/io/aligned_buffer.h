#pragma once
// A buffer for reading a file into and writing it from, starting on a page boundary. The heap
// places a large block 16 bytes past a 64-byte boundary, so the kernel's copy between the page
// cache and such a buffer splits every cache line it stores, and on some processors that costs
// several times the copy itself: reading a cached 1 GiB in 1 MiB pieces took 0.71 s of system
// time into a heap block against 0.11 s into a buffer on a page, on an Intel Xeon machine of the
// kind this runs on. On an AMD EPYC the difference is a tenth (0.075 s against 0.067 s).
//
// The bytes start uninitialised: every one of them is read or written before it is used. The
// buffer is not wiped on release and is not kept out of core dumps: it holds what a file holds,
// as the page cache does; secrets live in SecureBytes (crypto/secure_memory.h).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zelk {

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  // `size` bytes from a page boundary on (a buffer of 0 bytes still has an address); throws
  // std::bad_alloc when there is no memory.
  explicit AlignedBuffer(std::size_t size);
  // A moved-from buffer is empty: no bytes and no address.
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;

  std::uint8_t* data() const noexcept { return _data.get(); }
  std::size_t size() const noexcept { return _size; }

  // What every buffer's start is a multiple of: the system's page size.
  static std::size_t alignment() noexcept;

 private:
  struct Release {
    void operator()(std::uint8_t* data) const noexcept;
  };
  std::unique_ptr<std::uint8_t, Release> _data;
  std::size_t _size = 0;
};

}  // namespace zelk
