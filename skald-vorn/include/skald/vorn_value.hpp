// The ten kinds of property values of a Vorn scene, and the one codec
// between values and the bytes that a Vorn file holds for them.
//
// kVornValueTypes is the only place that states what a type is: its code,
// its name, its width and the VornValue alternative that holds its values.
// Everything else (the tree's storage, the writer's sizes, the reader's
// checks, the tools' names) asks it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "skald/little_endian.hpp"

namespace skald {

// The kind of every value of a property. One-letter codes are the letter's
// ASCII code; vector codes hold the letter in the high byte and the digit in
// the low byte, so that a file (least significant byte first) reads "3v".
enum class VornPropertyType : std::uint16_t {
  b = 0x0062,
  h = 0x0068,
  i = 0x0069,
  l = 0x006C,
  f = 0x0066,
  d = 0x0064,
  s = 0x0073,
  v2 = 0x7632,
  v3 = 0x7633,
  v4 = 0x7634,
};

using VornVec2 = std::array<float, 2>;
using VornVec3 = std::array<float, 3>;
using VornVec4 = std::array<float, 4>;  // x, y, z, w

// One value: an 8-, 16-, 32- or 64-bit integer, a binary32 or binary64
// float, a UTF-8 string, or a vector of two, three or four binary32.
using VornValue = std::variant<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, float, double,
                               std::string, VornVec2, VornVec3, VornVec4>;

// What one type code means.
struct VornValueType {
  VornPropertyType code;
  std::string_view name;  // as tools show it: "v3"
  std::uint8_t width;     // bytes per value; 0 for strings (their bytes, then 0x00)
  std::uint8_t index;     // the VornValue alternative holding its values
};

inline constexpr std::array<VornValueType, 10> kVornValueTypes{{
    {VornPropertyType::b, "b", 1, 0},
    {VornPropertyType::h, "h", 2, 1},
    {VornPropertyType::i, "i", 4, 2},
    {VornPropertyType::l, "l", 8, 3},
    {VornPropertyType::f, "f", 4, 4},
    {VornPropertyType::d, "d", 8, 5},
    {VornPropertyType::s, "s", 0, 6},
    {VornPropertyType::v2, "v2", 8, 7},
    {VornPropertyType::v3, "v3", 12, 8},
    {VornPropertyType::v4, "v4", 16, 9},
}};

namespace detail {
// Each row sits at its own alternative's index, and each fixed width is the
// size of that alternative: the table and the variant cannot drift apart.
template <std::size_t... I>
constexpr bool value_types_match_variant(std::index_sequence<I...>) {
  return std::variant_size_v<VornValue> == kVornValueTypes.size() &&
         ((kVornValueTypes[I].index == I &&
           (std::is_same_v<std::variant_alternative_t<I, VornValue>, std::string>
                ? kVornValueTypes[I].width == 0
                : kVornValueTypes[I].width == sizeof(std::variant_alternative_t<I, VornValue>))) &&
          ...);
}
static_assert(value_types_match_variant(std::make_index_sequence<kVornValueTypes.size()>{}));
}  // namespace detail

namespace detail {
// The ten codes differ in the exclusive or of their two bytes, which picks
// a code's row from a table made from kVornValueTypes.
constexpr std::uint8_t value_type_mix(std::uint16_t code) {
  return static_cast<std::uint8_t>(code ^ (code >> 8));
}
inline constexpr std::array<std::int8_t, 256> kValueTypeRows = [] {
  std::array<std::int8_t, 256> rows{};
  rows.fill(-1);
  for (std::size_t i = 0; i < kVornValueTypes.size(); ++i) {
    std::int8_t& row = rows[value_type_mix(static_cast<std::uint16_t>(kVornValueTypes[i].code))];
    if (row != -1) throw "two type codes share a row";  // not a constant expression: fails the build
    row = static_cast<std::int8_t>(i);
  }
  return rows;
}();
}  // namespace detail

// The row number of the code `code`, or -1 when it is none of the ten.
// Rows are compared by number, not address, so that every use stays a
// constant expression under sanitizers too.
constexpr int vorn_value_type_row(std::uint16_t code) {
  const int row = detail::kValueTypeRows[detail::value_type_mix(code)];
  return row >= 0 && static_cast<std::uint16_t>(kVornValueTypes[static_cast<std::size_t>(row)].code) == code
             ? row
             : -1;
}

// The row of the code `code`, or null when it is none of the ten.
constexpr const VornValueType* find_vorn_value_type(std::uint16_t code) {
  const int row = vorn_value_type_row(code);
  return row < 0 ? nullptr : &kVornValueTypes[static_cast<std::size_t>(row)];
}

// The row of `type`. Requires: `type` is one of the ten codes.
constexpr const VornValueType& vorn_value_type(VornPropertyType type) {
  const int row = vorn_value_type_row(static_cast<std::uint16_t>(type));
  return kVornValueTypes[row < 0 ? 0 : static_cast<std::size_t>(row)];
}

// The VornValue alternative that holds strings.
// Found without comparing table addresses, which g++ 12 cannot do in a
// constant expression under AddressSanitizer.
inline constexpr std::uint8_t kVornStringIndex = [] {
  for (const VornValueType& t : kVornValueTypes)
    if (t.code == VornPropertyType::s) return t.index;
  return std::uint8_t{0};
}();

// True when `code` is one of the ten type codes.
constexpr bool is_vorn_property_type(std::uint16_t code) { return vorn_value_type_row(code) >= 0; }

// Bytes of one value of `type`; 0 for strings, whose values run up to their
// 0x00 byte. Requires: `type` is one of the ten codes.
constexpr std::size_t vorn_value_width(VornPropertyType type) { return vorn_value_type(type).width; }

// The name of a type code ("v3"), or "?" for none of the ten.
constexpr std::string_view vorn_type_name(VornPropertyType type) {
  return is_vorn_property_type(static_cast<std::uint16_t>(type)) ? vorn_value_type(type).name : "?";
}

// The type code whose values have the kind of `value`.
constexpr VornPropertyType vorn_type_of(const VornValue& value) {
  return kVornValueTypes[value.index()].code;
}

// The bytes `value` takes in a file: its type's width, or a string's bytes
// and its 0x00.
std::size_t vorn_encoded_size(const VornValue& value);

// Writes `value` at `out` as a file holds it (little-endian numbers, vector
// components in order, a string's bytes then 0x00) and returns the end.
// Requires: vorn_encoded_size(value) bytes of room. Inline, so that a caller
// whose value kind is known encodes it without a dispatch.
inline std::byte* vorn_encode_value(const VornValue& value, std::byte* out);

// The same for one alternative's value.
[[gnu::always_inline]] inline std::byte* vorn_encode(std::uint8_t v, std::byte* out) {
  *out = std::byte{v};
  return out + 1;
}
template <LittleEndianValue T>
[[gnu::always_inline]] inline std::byte* vorn_encode(T v, std::byte* out) {
  return store_le(out, v);
}
template <std::size_t N>
[[gnu::always_inline]] inline std::byte* vorn_encode(const std::array<float, N>& v, std::byte* out) {
  for (float c : v) out = store_le(out, c);
  return out;
}
[[gnu::always_inline]] inline std::byte* vorn_encode(std::string_view v, std::byte* out) {
  if (!v.empty()) std::memcpy(out, v.data(), v.size());
  out[v.size()] = std::byte{0};
  return out + v.size() + 1;
}

[[gnu::always_inline]] inline std::byte* vorn_encode_value(const VornValue& value, std::byte* out) {
  // A switch rather than std::visit: it folds away once the kind is known.
  switch (value.index()) {
    case 0:
      return vorn_encode(*std::get_if<0>(&value), out);
    case 1:
      return vorn_encode(*std::get_if<1>(&value), out);
    case 2:
      return vorn_encode(*std::get_if<2>(&value), out);
    case 3:
      return vorn_encode(*std::get_if<3>(&value), out);
    case 4:
      return vorn_encode(*std::get_if<4>(&value), out);
    case 5:
      return vorn_encode(*std::get_if<5>(&value), out);
    case 6:
      return vorn_encode(std::string_view(*std::get_if<6>(&value)), out);
    case 7:
      return vorn_encode(*std::get_if<7>(&value), out);
    case 8:
      return vorn_encode(*std::get_if<8>(&value), out);
    case 9:
      return vorn_encode(*std::get_if<9>(&value), out);
  }
  return out;  // valueless_by_exception: nothing to write
}

// The value of `type` encoded at `in`. Requires: `in` holds a whole value (a
// string up to and including its 0x00) and `type` is one of the ten codes.
VornValue vorn_decode_value(VornPropertyType type, const std::byte* in);

// The byte length of the first `count` values of `type` at the start of
// `bytes`, or nullopt when `bytes` holds fewer (too short, or a string
// without its 0x00). Requires: `type` is one of the ten codes.
std::optional<std::size_t> vorn_encoded_extent(VornPropertyType type, std::span<const std::byte> bytes,
                                               std::uint64_t count);

}  // namespace skald
