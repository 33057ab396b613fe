// The buffers files are read into and written from: where they start, how much they hold, and
// what a move leaves behind.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/aligned_buffer.h"
#include "test_support.h"

namespace zelk::test {
namespace {

constexpr std::size_t kMiB = 1 << 20;

bool onBoundary(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % AlignedBuffer::alignment() == 0;
}

TEST(AlignedBuffer, TheAlignmentIsThePageSize) {
  EXPECT_EQ(AlignedBuffer::alignment(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
}

// Small sizes come from the heap's small bins and large ones from whole mappings, whose start the
// heap would otherwise place 16 bytes in; sizes just off a page show a block cut short.
TEST(AlignedBuffer, EverySizeStartsOnAPageAndHoldsAllItsBytes) {
  const std::size_t page = AlignedBuffer::alignment();
  const std::size_t sizes[] = {0,        1,        63,       64,   page - 1, page,
                               page + 1, kMiB / 2, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    AlignedBuffer buffer(size);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_TRUE(onBoundary(buffer.data()));
    EXPECT_EQ(buffer.size(), size);
    // Every byte is the buffer's own: written and read back whole (a short block would show
    // under the address sanitiser, or overwrite its neighbour below).
    const Bytes content = patternBytes(size, static_cast<std::uint32_t>(size));
    if (size > 0) std::memcpy(buffer.data(), content.data(), size);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.data()));
  }
}

// Many live at once (the pipeline holds eight): each starts on a page, and none overlaps another.
TEST(AlignedBuffer, BuffersAliveTogetherEachStartOnAPageAndNeverOverlap) {
  std::vector<AlignedBuffer> buffers;
  for (std::size_t i = 0; i < 16; ++i) buffers.emplace_back(i % 2 == 0 ? 100 : kMiB / 2);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_TRUE(onBoundary(buffers[i].data())) << i;
    std::memset(buffers[i].data(), static_cast<int>(i), buffers[i].size());
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const std::uint8_t* p = buffers[i].data();
    EXPECT_TRUE(std::all_of(p, p + buffers[i].size(), [&](std::uint8_t b) { return b == i; }))
        << "buffer " << i << " was overwritten by another";
  }
}

TEST(AlignedBuffer, AMoveHandsOverTheBytesAndLeavesNothingBehind) {
  AlignedBuffer first(kMiB);
  std::memset(first.data(), 0x5a, first.size());
  const std::uint8_t* const bytes = first.data();

  AlignedBuffer second(std::move(first));
  EXPECT_EQ(second.data(), bytes);
  EXPECT_EQ(second.size(), kMiB);
  EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_EQ(first.size(), 0u);

  AlignedBuffer third(10);
  third = std::move(second);
  EXPECT_EQ(third.data(), bytes);
  EXPECT_EQ(third.size(), kMiB);
  EXPECT_EQ(second.data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(second.size(), 0u);
  EXPECT_EQ(third.data()[kMiB - 1], 0x5a);

  const AlignedBuffer empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace zelk::test
