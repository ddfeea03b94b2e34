// Checks the bytes of a Vorn file written for one MPRT input, field by
// field and independently of the scene library: header, record sizes and
// counts against the contents, node identifiers and hashes, and every
// property against the reference reading of the input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mprt_reference.hpp"

namespace orvane::fuzz {

// An empty string when `vorn` is exactly the file for `entries`; otherwise
// what differs first, with its byte offset.
std::string check_converted_vorn(std::span<const std::uint8_t> vorn,
                                 const std::vector<ReferenceEntry>& entries);

}  // namespace orvane::fuzz
