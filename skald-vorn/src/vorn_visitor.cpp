/*
 * Steps through encoded properties in place. The property cursor splits a record into type, name
 * and value bytes, and the value cursor decodes the value at its position, then moves on by that
 * value's encoded size.
 */
#include "skald/vorn_visitor.hpp"

#include <cstring>

#include "skald/little_endian.hpp"
#include "skald/vorn_value.hpp"

namespace skald {
namespace {

// Type and name size take 2 bytes each and the value count 4; the name follows, then the values.
constexpr std::size_t kPropertyHeaderSize = 8;

// The bytes of the string value at `at`, without its terminator.
std::size_t string_size(const std::byte* at) { return std::strlen(reinterpret_cast<const char*>(at)); }

}  // namespace

VornValue VornValueCursor::current() const { return vorn_decode_value(type_, at_); }

void VornValueCursor::next(bool) {
  // Strings have no fixed width: "ab" moves the cursor by 3, its terminator included.
  at_ += type_ == VornPropertyType::s ? string_size(at_) + 1 : vorn_value_width(type_);
}

void VornPropertyCursor::read(const std::byte* at) {
  const auto type = static_cast<VornPropertyType>(load_le<std::uint16_t>(at));
  const std::size_t name_size = load_le<std::uint16_t>(at + 2);
  const auto count = load_le<std::uint32_t>(at + 4);
  const std::byte* name = at + kPropertyHeaderSize;
  const std::byte* values = name + name_size;
  // The records were checked: the values are all there.
  const std::size_t width = vorn_value_width(type);
  std::size_t size = std::size_t{count} * width;
  // Width 0 means strings, whose total size is known only after finding `count` terminators before
  // end_.
  if (width == 0) {
    const std::span<const std::byte> rest(values, static_cast<std::size_t>(end_ - values));
    size = vorn_encoded_extent(type, rest, count).value_or(0);
  }
  current_ = {
      type, {reinterpret_cast<const char*>(name), name_size}, VornEncodedValues(type, count, {values, size})};
}

}  // namespace skald
