/*
 * Decodes MPRT bytes into the values a correct reader must return. A Cursor walks three header
 * words and then, for each entry, a zero-terminated name and seven words: position, three angles
 * and scale. Position and scale stay raw bits, while the angles pass through half_angle, the
 * caller's sine and cosine, and two quaternion products. The first fault ends the reading and
 * drops the entries gathered so far, so the order of the checks decides which failure is reported.
 */
#include "mprt_reference.hpp"

#include <bit>
#include <cstring>
#include <string_view>

namespace orvane::fuzz {
namespace {

struct Quat {
  float x, y, z, w;
};

// Term by term from left to right; the build forbids contraction, so every
// product and sum is rounded to float.
Quat hamilton(Quat p, Quat q) {
  return {
      p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
      p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
      p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z,
  };
}

float half_angle(float degrees) {
  constexpr float kPi = std::bit_cast<float>(std::uint32_t{0x40490FDB});
  // Three separately rounded steps: folding them into one factor could change the last bit, and
  // rotations are compared bit for bit. 180 degrees gives about pi / 2.
  float t = degrees * kPi;
  t = t / 180.0f;
  return t * 0.5f;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF, so
    // none of them is accepted as a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Catches the overlong forms that the lead byte alone does not reveal, such as E0 80 80.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

namespace {

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool u32(std::uint32_t& out) {
    // at_ never passes the end, so the subtraction cannot wrap. On failure neither `out` nor the
    // position changes.
    if (bytes_.size() - at_ < 4) return false;
    out = static_cast<std::uint32_t>(bytes_[at_]) | static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8 |
          static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16 |
          static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  // The bytes up to the next zero byte, which is consumed.
  bool name(std::string& out) {
    const std::uint8_t* begin = bytes_.data() + at_;
    const void* zero = std::memchr(begin, 0, bytes_.size() - at_);
    if (zero == nullptr) return false;
    const auto* end = static_cast<const std::uint8_t*>(zero);
    out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    at_ += out.size() + 1;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::array<float, 4> reference_quaternion(float ax, float ay, float az, SinCosFunction sincos) {
  const auto [sx, cx] = sincos(half_angle(ax));
  const auto [sy, cy] = sincos(half_angle(ay));
  const auto [sz, cz] = sincos(half_angle(az));
  // Multiplying by 0.0f is not the same as writing zero: a negative sine gives -0.0 and a NaN
  // stays NaN, and both can show in the resulting bits.
  const Quat qx{sx, sx * 0.0f, sx * 0.0f, cx};
  const Quat qy{sy * 0.0f, sy, sy * 0.0f, cy};
  const Quat qz{sz * 0.0f, sz * 0.0f, sz, cz};
  // Applied to a vector, this turns about X first, then Y, then Z; the product does not commute,
  // so the order matters.
  const Quat r = hamilton(hamilton(qz, qy), qx);
  return {r.x, r.y, r.z, r.w};
}

ReferenceResult read_mprt_reference(std::span<const std::uint8_t> bytes, SinCosFunction sincos) {
  ReferenceResult result;
  auto fail = [&](ReferenceFailure failure) {
    result.entries.clear();
    result.failure = failure;
    return result;
  };
  Cursor in(bytes);
  std::uint32_t magic = 0, unread = 0, count = 0;
  // The length comes before the magic: a file under 12 bytes is unexpected_eof even if its first
  // word is wrong.
  if (!in.u32(magic) || !in.u32(unread) || !in.u32(count)) return fail(ReferenceFailure::unexpected_eof);
  if (magic != 0x7472706D) return fail(ReferenceFailure::invalid_data);
  // `count` reserves no memory, so a huge one simply runs into the end of the bytes. Bytes after
  // the last entry are ignored.
  for (std::uint32_t k = 0; k < count; ++k) {
    std::string name;
    if (!in.name(name)) return fail(ReferenceFailure::unexpected_eof);
    // Tested before the numbers are read, so a malformed name followed by a cut-off entry is
    // invalid_data, not unexpected_eof.
    if (!is_valid_utf8(name)) return fail(ReferenceFailure::invalid_data);
    ReferenceEntry entry;
    entry.model_path = name + "/" + name + "_LOD0.vorn";
    std::array<std::uint32_t, 3> angles{};
    if (!in.u32(entry.position[0]) || !in.u32(entry.position[1]) || !in.u32(entry.position[2]) ||
        !in.u32(angles[0]) || !in.u32(angles[1]) || !in.u32(angles[2]) || !in.u32(entry.scale)) {
      return fail(ReferenceFailure::unexpected_eof);
    }
    const auto q = reference_quaternion(std::bit_cast<float>(angles[0]), std::bit_cast<float>(angles[1]),
                                        std::bit_cast<float>(angles[2]), sincos);
    for (std::size_t i = 0; i < 4; ++i) entry.rotation[i] = std::bit_cast<std::uint32_t>(q[i]);
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace orvane::fuzz
