/*
 * Checks the buffer against a plain vector or a source array that holds the same bytes. The cases
 * cover growth through append, direct writes through data() followed by extend, refused requests,
 * and releasing pages at the front. Contents are compared after each of these, since growth may
 * move the block.
 */
#include "skald/growing_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace skald {
namespace {

// Passing the length so far as `from` continues one pattern across pieces: counting(3, 1) gives 7,
// 14, 21. As 7 is odd, values repeat only after 256 bytes, so a shifted piece shows up.
std::vector<std::byte> counting(std::size_t size, std::size_t from) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((from + i) * 7);
  return bytes;
}

TEST(GrowingBytes, KeepsEveryByteAcrossGrowth) {
  GrowingBytes held;
  std::vector<std::byte> expected;
  // Pieces of uneven sizes, past several doublings and a large block.
  for (std::size_t piece : {0, 1, 3, 100, 4096, 70000, 1 << 20, 5}) {
    const auto bytes = counting(piece, expected.size());
    ASSERT_TRUE(held.append(bytes));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  // Room must be reserved before writing past size(); extend then only counts the bytes already
  // written.
  ASSERT_TRUE(held.reserve(held.size() + 10));
  const auto tail = counting(10, expected.size());
  std::memcpy(held.data() + held.size(), tail.data(), tail.size());
  held.extend(tail.size());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_TRUE(std::ranges::equal(held.bytes(), expected));
  EXPECT_GE(held.capacity(), held.size());
  held.truncate(3);
  EXPECT_TRUE(std::ranges::equal(held.bytes(), std::span(expected).first(3)));
}

TEST(GrowingBytes, RefusesRoomThatCannotExistAndKeepsWhatItHolds) {
  GrowingBytes held;
  const auto bytes = counting(64, 0);
  ASSERT_TRUE(held.append(bytes));
  EXPECT_FALSE(held.reserve(std::numeric_limits<std::size_t>::max()));
  // Adding this size to the 64 held bytes would wrap round to 55, so append must refuse before it
  // reads from the span.
  EXPECT_FALSE(held.append(std::span(bytes.data(), std::numeric_limits<std::size_t>::max() - 8)));
  EXPECT_TRUE(std::ranges::equal(held.bytes(), bytes));
}

TEST(GrowingBytes, ReleasingTheFrontKeepsEveryByteAfterIt) {
  GrowingBytes held;
  const auto bytes = counting(std::size_t{8} << 20, 0);
  ASSERT_TRUE(held.append(bytes));
  // Ends off page boundaries, so that pages the end cuts must stay.
  for (std::size_t end :
       {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20, (std::size_t{6} << 20) + 77}) {
    // Each range starts at the front again and so covers pages released before. Bytes ahead of
    // `end` are unspecified now and are not compared.
    held.release_front(end);
    EXPECT_TRUE(std::ranges::equal(held.bytes().subspan(end), std::span(bytes).subspan(end))) << end;
  }
  // What was released can be written again.
  std::memset(held.data(), 1, 100);
  EXPECT_EQ(held.data()[99], std::byte{1});
}

}  // namespace
}  // namespace skald
