/*
 * Owns byte buffers that start on a page boundary. The page size is asked for once and then
 * reused, because the aligned delete in Release must be given the same alignment as the aligned
 * new in the constructor.
 */
#include "io/aligned_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace zelk {

std::size_t AlignedBuffer::alignment() noexcept {
  static const std::size_t page = [] {
    const long reported = ::sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  return page;
}

// Size 0 still allocates one byte, while _size records the 0 asked for.
AlignedBuffer::AlignedBuffer(std::size_t size)
    : _data(static_cast<std::uint8_t*>(
          ::operator new (std::max<std::size_t>(size, 1), std::align_val_t{alignment()}))),
      _size(size) {}

// The exchange leaves the source with size 0, matching the memory it no longer owns.
AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : _data(std::move(other._data)), _size(std::exchange(other._size, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  _data = std::move(other._data);
  _size = std::exchange(other._size, 0);
  return *this;
}

void AlignedBuffer::Release::operator()(std::uint8_t* data) const noexcept {
  ::operator delete (data, std::align_val_t{alignment()});
}

}  // namespace zelk
