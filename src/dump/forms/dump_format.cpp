/*
 * Turns single values into text, in a form for reading and as JSON. Both forms share two cores:
 * format_floating spells floats and doubles, and escape spells strings under one of three quoting
 * modes. format_value and json_value choose among the public functions by the type the variant
 * holds. Nothing here keeps state between calls.
 */
#include "dump_format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

#include "skald/control_characters.hpp"
#include "skald/utf8.hpp"

namespace orvane::dump {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

template <class Float>
std::string format_floating(Float value) {
  using Bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
  // NaN comes first because to_chars on the float itself would lose the payload. The bits are
  // printed as an integer instead, so 0xffc00000 becomes nan(0xffc00000).
  if (std::isnan(value)) {
    std::string text = "nan(0x";
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, std::bit_cast<Bits>(value), 16).ptr;
    // The full width, so that the sign bit and the payload read at a glance.
    text.append(2 * sizeof(Float) - static_cast<std::size_t>(end - digits), '0');
    text.append(digits, end);
    text += ')';
    return text;
  }
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308, so
  // to_chars cannot run out of room.
  char digits[64];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

enum class Quoting { quoted, bare, json };

// Writes exactly `digits` digits, highest first, with leading zeros: 0x1b with 4 digits uses
// shifts 12, 8, 4 and 0 and gives 001b.
void append_hex(std::string& out, char32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// \uXXXX; beyond U+FFFF, JSON spells a code point as its UTF-16 surrogate
// pair and the text form as \UXXXXXXXX.
void append_u_escape(std::string& out, char32_t code_point, Quoting quoting) {
  if (code_point <= 0xFFFF) {
    out += "\\u";
    append_hex(out, code_point, 4);
  } else if (quoting == Quoting::json) {
    const char32_t offset = code_point - 0x10000;
    out += "\\u";
    append_hex(out, 0xD800 + (offset >> 10), 4);
    out += "\\u";
    append_hex(out, 0xDC00 + (offset & 0x3FF), 4);
  } else {
    out += "\\U";
    append_hex(out, code_point, 8);
  }
}

// Alternates between copying a run of plain bytes and decoding one character that may need an
// escape, until `text` is used up.
std::string escape(std::string_view text, Quoting quoting) {
  std::string out;
  out.reserve(text.size() + 2);
  if (quoting != Quoting::bare) out += '"';
  while (!text.empty()) {
    // Printable ASCII, most of any text, is copied in runs.
    std::size_t run = 0;
    while (run < text.size()) {
      const auto byte = static_cast<unsigned char>(text[run]);
      // Bytes from 0x7F up end the run because DEL and some non-ASCII characters need an escape,
      // which takes decoding to tell. Quotes and backslashes end it only where they will be
      // escaped.
      if (byte < 0x20 || byte >= 0x7F || ((byte == '"' || byte == '\\') && quoting != Quoting::bare)) break;
      ++run;
    }
    out += text.substr(0, run);
    text.remove_prefix(run);
    if (text.empty()) break;
    const skald::Utf8Decoded decoded = skald::decode_utf8(text);
    const std::string_view piece = text.substr(0, decoded.length);
    // `text` shrinks before the validity check, so the `continue` below makes progress too. A
    // decoded length of 0 would loop forever.
    text.remove_prefix(decoded.length);
    if (!decoded.valid) {
      if (quoting == Quoting::json) {
        out += "\\ufffd";
      } else {
        for (char byte : piece) {
          out += "\\x";
          append_hex(out, static_cast<unsigned char>(byte), 2);
        }
      }
      continue;
    }
    const char32_t c = decoded.code_point;
    if ((c == '"' || c == '\\') && quoting != Quoting::bare) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (skald::is_control_character(c)) {
      append_u_escape(out, c, quoting);
    } else {
      out += piece;
    }
  }
  if (quoting != Quoting::bare) out += '"';
  return out;
}

template <std::size_t N>
std::string format_vector(const std::array<float, N>& v) {
  std::string out = "(";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += format_float(v[i]);
  }
  out += ')';
  return out;
}

template <std::size_t N>
std::string json_vector(const std::array<float, N>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    out += json_float(v[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::string format_float(float value) { return format_floating(value); }
std::string format_double(double value) { return format_floating(value); }

std::string format_hash(std::uint64_t value) {
  std::string text = "0x0000000000000000";
  // The lowest four bits go to the last position, 17, and the highest to position 2, right after
  // 0x. Zero digits are written like the others, so the width stays 18.
  for (std::size_t i = 0; i < 16; ++i) text[17 - i] = kUpperHexDigits[(value >> (4 * i)) & 0xF];
  return text;
}

std::string quote_text(std::string_view text) { return escape(text, Quoting::quoted); }
std::string escape_text(std::string_view text) { return escape(text, Quoting::bare); }
std::string json_string(std::string_view text) { return escape(text, Quoting::json); }

namespace {

template <class Float>
std::string json_floating(Float value) {
  // JSON has no number for NaN or infinity, so json_string puts their text form in quotes.
  if (!std::isfinite(value)) return json_string(format_floating(value));
  // Many JSON readers take "-0" for the integer 0 and lose the sign.
  if (value == 0 && std::signbit(value)) return "-0.0";
  return format_floating(value);
}

}  // namespace

std::string json_float(float value) { return json_floating(value); }
std::string json_double(double value) { return json_floating(value); }

std::string format_floats(std::span<const float> values) {
  std::string text = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ", ";
    text += format_float(values[i]);
  }
  return text + ")";
}

std::string json_floats(std::span<const float> values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ",";
    text += json_float(values[i]);
  }
  return text + "]";
}

std::string format_value(const skald::VornValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // std::uint64_t is an integral type as well, so it has to be tested before the general
        // integer branch, or hashes would come out in decimal.
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          return format_hash(v);
        } else if constexpr (std::is_integral_v<T>) {
          // to_string takes a std::uint8_t as an int, so 255 prints as digits and not as a
          // character.
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, float>) {
          return format_float(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return format_double(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return quote_text(v);
        } else {
          return format_vector(v);
        }
      },
      value);
}

std::string json_value(const skald::VornValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          return '"' + format_hash(v) + '"';
        } else if constexpr (std::is_integral_v<T>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, float>) {
          return json_float(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return json_double(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return json_string(v);
        } else {
          // A NaN or infinity among the components becomes a string inside the array, which keeps
          // the array valid JSON.
          return json_vector(v);
        }
      },
      value);
}

std::string identifier_text(skald::VornNodeId id) {
  const auto bits = static_cast<std::uint32_t>(id);
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((bits >> (8 * i)) & 0xFF);
  // The reader admits only lower-case letters; anything else is escaped.
  return escape_text(text);
}

}  // namespace orvane::dump
