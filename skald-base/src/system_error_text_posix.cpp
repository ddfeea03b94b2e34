/*
 * Looks up the C library's strerror text for an error number.
 */
#include <cstring>

#include "system_error_text.hpp"

namespace skald {

std::string system_error_text(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

}  // namespace skald
