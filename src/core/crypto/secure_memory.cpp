#include "crypto/secure_memory.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace zelk {

namespace {

std::atomic<WipeObserver> observer{nullptr};

std::size_t pageSize() {
  static const std::size_t size = [] {
    const long reported = ::sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  return size;
}

// Argon2 fills all of its memory at once, so with small pages a large memory costs one page fault
// per 4 KiB, and in a virtual machine each fault is slow. Memory advised for huge pages and
// aligned to them takes one fault per 2 MiB: t = 1 over 1 GiB runs in well under the time. Where
// the kernel has no transparent huge pages the advice is refused and small pages are used as
// before; the blocks and hence the tag do not depend on how the memory is mapped.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t hugePagesFor(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* mapHugePages(std::size_t bytes) {
  const std::size_t length = hugePagesFor(bytes);
  // One huge page more than needed, so that an aligned start lies inside; the rest is returned.
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::uint8_t*>(mapped);
  const std::size_t head =
      (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
  // head < kHugePage, so a tail of at least one page is always left over.
  if (head != 0) munmap(start, head);
  munmap(start + head + length, kHugePage - head);
  (void)madvise(start + head, length, MADV_HUGEPAGE);  // a refusal leaves small pages
  return start + head;
}

}  // namespace

void* allocateUndumped(std::size_t bytes) noexcept {
  void* data = nullptr;
  if (bytes >= kHugePage) {
    data = mapHugePages(bytes);
  } else if (::posix_memalign(&data, pageSize(), std::max<std::size_t>(bytes, 1)) != 0) {
    return nullptr;
  }
  // The advice holds for whole pages. Each buffer starts on a page of its own, so no two buffers
  // share one, and the rest of a small buffer's last page, which the heap may give to anything,
  // is only left out of a dump too until the buffer is released. A kernel without the advice
  // (before Linux 3.4) refuses it, and the memory is dumped as any other.
  if (data != nullptr) (void)madvise(data, bytes, MADV_DONTDUMP);
  return data;
}

void releaseUndumped(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes >= kHugePage) {
    munmap(data, hugePagesFor(bytes));
    return;
  }
  // The pages go back to the heap, to be dumped as the rest of it is.
  (void)madvise(data, bytes, MADV_DODUMP);
  std::free(data);
}

void wipeMemory(void* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  if (const WipeObserver o = observer.load(std::memory_order_relaxed)) o(data, length);
  OPENSSL_cleanse(data, length);
}

void setWipeObserver(WipeObserver o) {
  observer.store(o, std::memory_order_relaxed);
}

void Secret::clear() {
  wipeMemory(_bytes.data(), _bytes.size());
  _bytes.clear();
}

bool Secret::equals(const Secret& other) const {
  return size() == other.size() && (empty() || CRYPTO_memcmp(data(), other.data(), size()) == 0);
}

}  // namespace zelk
