// How vorn-dump spells single values, in its text form and in JSON.
//
// Every text that comes from a file or the command line passes through one
// of the escaping functions, so that no byte of it can drive a terminal or
// reorder the line it stands in: the control characters of
// skald::is_control_character (C0, DEL, C1, the line and paragraph
// separators, the bidirectional controls and the other invisible characters)
// come out as visible \uXXXX escapes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "skald/vorn_node.hpp"

namespace orvane::dump {

// The shortest decimal text that reads back to the same bits ("0.70710677",
// "-0", "1e+20"). Infinities are "inf" and "-inf"; a NaN shows its whole bit
// pattern, sign and payload included: "nan(0x7fc00000)".
std::string format_float(float value);
std::string format_double(double value);

// A 64-bit hash as "0x" and sixteen upper-case hexadecimal digits.
std::string format_hash(std::uint64_t value);

// `text` in double quotes, with `"` and `\` escaped, \n, \r and \t as such,
// and every other control character as \uXXXX (\UXXXXXXXX beyond U+FFFF).
// Invalid UTF-8 bytes become \xHH.
std::string quote_text(std::string_view text);

// `text` unquoted (a path on a header or error line): only control
// characters are escaped, as in quote_text; quotes and backslashes stay.
std::string escape_text(std::string_view text);

// `text` as a JSON string (RFC 8259), quotes included. Control characters
// are written as \uXXXX (a surrogate pair beyond U+FFFF), which JSON reads
// back to the same text. JSON cannot carry bytes that are not UTF-8 (string
// values may hold them): each invalid sequence becomes U+FFFD, and the text
// form shows the bytes exactly.
std::string json_string(std::string_view text);

// Floats as a vector in the text form, "(x, y, z)", each as format_float.
std::string format_floats(std::span<const float> values);

// A float or double as a JSON value: a number when finite (negative zero as
// "-0.0", so that readers keep its sign), otherwise the string that
// format_float/format_double gives ("nan(0x7fc00000)", "inf").
std::string json_float(float value);
std::string json_double(double value);
// Floats as a JSON array, each as json_float.
std::string json_floats(std::span<const float> values);

// One value in the text form: integers b, h and i in decimal, l as a hash,
// floats as format_float, strings quoted, vectors as "(x, y, z)".
std::string format_value(const skald::VornValue& value);

// One value as JSON: b, h and i as numbers, l as a hash string (a 64-bit
// number would lose bits in most JSON readers), floats as json_float,
// strings as JSON strings, vectors as arrays.
std::string json_value(const skald::VornValue& value);

// The four letters of a node identifier.
std::string identifier_text(skald::VornNodeId id);

}  // namespace orvane::dump
