// The operating system's description of one of its error numbers.
#pragma once

#include <cstdint>
#include <string>

namespace skald {

std::string system_error_text(std::uint32_t code);

}  // namespace skald
