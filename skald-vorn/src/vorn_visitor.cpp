#include "skald/vorn_visitor.hpp"

#include <cstring>
#include <string>

#include "skald/little_endian.hpp"
#include "vorn_value_width.hpp"

namespace skald {
namespace {

constexpr std::size_t kPropertyHeaderSize = 8;

VornValue decode_fixed(VornPropertyType type, const std::byte* at) {
  switch (type) {
    case VornPropertyType::b:
      return std::to_integer<std::uint8_t>(*at);
    case VornPropertyType::h:
      return load_le<std::uint16_t>(at);
    case VornPropertyType::i:
      return load_le<std::uint32_t>(at);
    case VornPropertyType::l:
      return load_le<std::uint64_t>(at);
    case VornPropertyType::f:
      return load_le<float>(at);
    case VornPropertyType::d:
      return load_le<double>(at);
    case VornPropertyType::v2:
      return VornVec2{load_le<float>(at), load_le<float>(at + 4)};
    case VornPropertyType::v3:
      return VornVec3{load_le<float>(at), load_le<float>(at + 4), load_le<float>(at + 8)};
    case VornPropertyType::v4:
      return VornVec4{load_le<float>(at), load_le<float>(at + 4), load_le<float>(at + 8),
                      load_le<float>(at + 12)};
    case VornPropertyType::s:
      break;
  }
  return std::uint8_t{0};  // not reached: strings are decoded apart
}

// The bytes of the string value at `at`, without its terminator.
std::size_t string_size(const std::byte* at) { return std::strlen(reinterpret_cast<const char*>(at)); }

// The encoded size of `count` values of `type` starting at `at`.
std::size_t values_size(VornPropertyType type, std::size_t count, const std::byte* at) {
  if (type != VornPropertyType::s) return count * detail::vorn_value_width(type);
  const std::byte* end = at;
  for (std::size_t v = 0; v < count; ++v) end += string_size(end) + 1;
  return static_cast<std::size_t>(end - at);
}

}  // namespace

VornValue VornEncodedValues::iterator::operator*() const {
  if (type_ != VornPropertyType::s) return decode_fixed(type_, at_);
  return std::string(reinterpret_cast<const char*>(at_), string_size(at_));
}

VornEncodedValues::iterator& VornEncodedValues::iterator::operator++() {
  at_ += type_ == VornPropertyType::s ? string_size(at_) + 1 : detail::vorn_value_width(type_);
  --left_;
  return *this;
}

VornPropertyView VornPropertyViews::iterator::operator*() const {
  const auto type = static_cast<VornPropertyType>(load_le<std::uint16_t>(at_));
  const std::size_t name_size = load_le<std::uint16_t>(at_ + 2);
  const auto count = load_le<std::uint32_t>(at_ + 4);
  const std::byte* name = at_ + kPropertyHeaderSize;
  const std::byte* values = name + name_size;
  return {type, {reinterpret_cast<const char*>(name), name_size},
          VornEncodedValues(type, count, {values, values_size(type, count, values)})};
}

VornPropertyViews::iterator& VornPropertyViews::iterator::operator++() {
  const VornPropertyView property = **this;
  at_ = property.values.bytes().data() + property.values.bytes().size();
  --left_;
  return *this;
}

}  // namespace skald
