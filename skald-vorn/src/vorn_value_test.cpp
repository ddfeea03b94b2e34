/*
 * Tests the value codec against a table that pairs each type with its exact bytes. The table
 * drives both the round trip and the comparison of two trees, one filled by value and one by
 * encoded bytes. The extent test has its own input, because there the count and the end of the
 * data matter, not the values.
 */
#include "skald/vorn_value.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "skald/vorn_node.hpp"

namespace skald {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> list) {
  std::vector<std::byte> out;
  for (int b : list) out.push_back(static_cast<std::byte>(b));
  return out;
}

// One value of every type and the bytes a file holds for it.
struct Case {
  VornValue value;
  std::vector<std::byte> encoded;
};

// The float bytes follow from the bit patterns: 1 is 0x3F800000, stored as 00 00 80 3F, and -2 is
// 0xC0000000, stored as 00 00 00 C0.
std::vector<Case> cases() {
  return {
      {std::uint8_t{0xAB}, bytes({0xAB})},
      {std::uint16_t{0xBEEF}, bytes({0xEF, 0xBE})},
      {std::uint32_t{0xDEADBEEF}, bytes({0xEF, 0xBE, 0xAD, 0xDE})},
      {std::uint64_t{0x0123456789ABCDEF}, bytes({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01})},
      {std::bit_cast<float>(0x7FC12345u), bytes({0x45, 0x23, 0xC1, 0x7F})},  // a NaN payload kept
      {-0.0, bytes({0, 0, 0, 0, 0, 0, 0, 0x80})},
      {std::string("ab"), bytes({'a', 'b', 0})},
      {VornVec2{1, -2}, bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0})},
      {VornVec3{1, 0, 2}, bytes({0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40})},
      {VornVec4{0, 0, 0, 1}, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F})},
  };
}

TEST(VornValue, TableGivesCodesNamesAndWidths) {
  EXPECT_EQ(vorn_type_name(VornPropertyType::v3), "v3");
  EXPECT_EQ(vorn_type_name(static_cast<VornPropertyType>(0x7635)), "?");
  EXPECT_EQ(vorn_value_width(VornPropertyType::v4), 16u);
  EXPECT_EQ(vorn_value_width(VornPropertyType::s), 0u);
  EXPECT_TRUE(is_vorn_property_type(0x7633));
  EXPECT_FALSE(is_vorn_property_type(0x0000));
  EXPECT_FALSE(is_vorn_property_type(0x3376));  // the file's bytes of v3, read the wrong way round
  for (std::size_t i = 0; i < kVornValueTypes.size(); ++i) {
    // Compares addresses, not contents, so two rows that shared a code would fail: the lookup
    // could return only one of them.
    EXPECT_EQ(&vorn_value_type(kVornValueTypes[i].code), &kVornValueTypes[i]);
  }
}

TEST(VornValue, EncodesAndDecodesEveryTypeExactly) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(vorn_type_name(vorn_type_of(c.value))));
    // Fatal on a mismatch, because the buffers below have the expected size and a longer encoding
    // would run past their end.
    ASSERT_EQ(vorn_encoded_size(c.value), c.encoded.size());
    std::vector<std::byte> out(c.encoded.size());
    EXPECT_EQ(vorn_encode_value(c.value, out.data()), out.data() + out.size());
    EXPECT_EQ(out, c.encoded);
    const VornValue back = vorn_decode_value(vorn_type_of(c.value), c.encoded.data());
    ASSERT_EQ(back.index(), c.value.index());
    std::vector<std::byte> again(c.encoded.size());
    // The decoded value is encoded again because comparing values would mislead: a NaN is unequal
    // to itself, and -0.0 equals 0.0.
    vorn_encode_value(back, again.data());
    EXPECT_EQ(again, c.encoded);  // by bits: NaN payloads and -0 included
  }
}

TEST(VornValue, ExtentCountsWholeValuesOnly) {
  // Holds the strings "a", "" and "bc", which end at offsets 2, 3 and 6.
  const std::vector<std::byte> three = bytes({'a', 0, 0, 'b', 'c', 0});
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::s, three, 0), 0u);
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::s, three, 2), 3u);
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::s, three, 3), 6u);
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::s, three, 4), std::nullopt);
  // Without the sixth byte "bc" has no terminator, so the third string is refused although its
  // text is there.
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::s, std::span(three).first(5), 3), std::nullopt);
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::v3, three, 0), 0u);
  // Six bytes are exactly three 2-byte values; a fourth would need eight.
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::h, three, 3), 6u);
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::h, three, 4), std::nullopt);
  // A count whose bytes would overflow a size is refused, not wrapped.
  EXPECT_EQ(vorn_encoded_extent(VornPropertyType::v4, three, std::uint64_t{1} << 62), std::nullopt);
}

// Bytes taken over whole hold the same values as each value appended.
TEST(VornValue, EncodedAppendEqualsValueAppend) {
  VornNode by_value = VornNode::make_root();
  VornNode by_bytes = VornNode::make_root();
  for (const Case& c : cases()) {
    const VornPropertyType type = vorn_type_of(c.value);
    VornProperty& p = by_value.add_property(type, "x");
    p.append(c.value);
    p.append(c.value);
    std::vector<std::byte> twice = c.encoded;
    twice.insert(twice.end(), c.encoded.begin(), c.encoded.end());
    VornProperty& q = by_bytes.add_property(type, "x");
    q.append_encoded(twice);
    // An empty piece adds no value, so the count must stay at 2, for strings as well.
    q.append_encoded({});
    EXPECT_EQ(q.value_count(), 2u);
  }
  // Both trees got the same types, names and values in the same order, so a difference can only
  // come from the way the values were appended.
  EXPECT_TRUE(by_value == by_bytes);
  EXPECT_EQ(by_bytes.unwritable_reason(), "");
}

}  // namespace
}  // namespace skald
