// Base64 (RFC 4648, standard alphabet, with padding), for binary data
// embedded in a text page.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace orvane::dump {

// Appends the base64 text of `bytes` to `out`: 4 characters for every 3
// bytes, the last group padded with '='.
void append_base64(std::span<const std::byte> bytes, std::string& out);

}  // namespace orvane::dump
