#include "skald/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace skald {

Utf8Decoded decode_utf8(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need;
  char32_t cp;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4 so
  // that overlong forms, surrogates and values above U+10FFFF never decode.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {U'\uFFFD', 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= text.size()) return {U'\uFFFD', i, false};
    unsigned char b = byte(i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return {U'\uFFFD', i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Model names are mostly ASCII: skip eight such bytes at a time, and end
    // with the last eight, which may overlap bytes already checked.
    std::uint64_t word;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        pos += sizeof word;
        continue;
      }
    } else if (text.size() >= sizeof word) {
      std::memcpy(&word, text.data() + text.size() - sizeof word, sizeof word);
      if ((word & 0x8080808080808080u) == 0) return std::nullopt;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Utf8Decoded d = decode_utf8(text.substr(pos));
    if (!d.valid) return pos;
    pos += d.length;
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string sanitize_utf8(std::string_view text) {
  // Valid text, nearly all of it, is its own sanitized form.
  if (!find_invalid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Decoded d = decode_utf8(text.substr(pos));
    if (d.valid)
      out.append(text.substr(pos, d.length));
    else
      append_utf8(out, U'\uFFFD');
    pos += d.length;
  }
  return out;
}

}  // namespace skald
