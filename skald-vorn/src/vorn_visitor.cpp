#include "skald/vorn_visitor.hpp"

#include <cstring>

#include "skald/little_endian.hpp"
#include "skald/vorn_value.hpp"

namespace skald {
namespace {

constexpr std::size_t kPropertyHeaderSize = 8;

// The bytes of the string value at `at`, without its terminator.
std::size_t string_size(const std::byte* at) { return std::strlen(reinterpret_cast<const char*>(at)); }

}  // namespace

VornValue VornEncodedValues::iterator::operator*() const { return vorn_decode_value(type_, at_); }

VornEncodedValues::iterator& VornEncodedValues::iterator::operator++() {
  at_ += type_ == VornPropertyType::s ? string_size(at_) + 1 : vorn_value_width(type_);
  --left_;
  return *this;
}

VornPropertyView VornPropertyViews::iterator::operator*() const {
  const auto type = static_cast<VornPropertyType>(load_le<std::uint16_t>(at_));
  const std::size_t name_size = load_le<std::uint16_t>(at_ + 2);
  const auto count = load_le<std::uint32_t>(at_ + 4);
  const std::byte* name = at_ + kPropertyHeaderSize;
  const std::byte* values = name + name_size;
  // The records were checked: the values are all there.
  const std::span<const std::byte> rest(values, static_cast<std::size_t>(end_ - values));
  return {type,
          {reinterpret_cast<const char*>(name), name_size},
          VornEncodedValues(type, count, rest.first(vorn_encoded_extent(type, rest, count).value_or(0)))};
}

VornPropertyViews::iterator& VornPropertyViews::iterator::operator++() {
  const VornPropertyView property = **this;
  at_ = property.values.bytes().data() + property.values.bytes().size();
  --left_;
  return *this;
}

}  // namespace skald
