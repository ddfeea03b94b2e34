// Bytes per value of each property type, as a Vorn file stores them and as a
// tree holds them: the one table that the tree, the writer and the reader
// share.
#pragma once

#include <cstddef>

#include "skald/vorn_node.hpp"

namespace skald::detail {

// Bytes of one value of `type`; 0 for strings, whose values run up to their
// 0x00 byte.
constexpr std::size_t vorn_value_width(VornPropertyType type) {
  switch (type) {
    case VornPropertyType::b:
      return 1;
    case VornPropertyType::h:
      return 2;
    case VornPropertyType::i:
    case VornPropertyType::f:
      return 4;
    case VornPropertyType::l:
    case VornPropertyType::d:
    case VornPropertyType::v2:
      return 8;
    case VornPropertyType::v3:
      return 12;
    case VornPropertyType::v4:
      return 16;
    case VornPropertyType::s:
      return 0;
  }
  return 0;
}

}  // namespace skald::detail
