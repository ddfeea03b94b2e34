// Feeds arbitrary bytes to the MPRT reader, in memory, and checks
// the outcome against an independent reading of the same bytes: it succeeds
// exactly when the reference does, with the same entries bit for bit
// (rotations recomputed operation by operation from the angles), or fails
// with the same kind of error. (fuzz_convert reads its inputs from files.)
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "mprt_reader.hpp"
#include "mprt_reference.hpp"
#include "sincos.hpp"

namespace {

using orvane::fuzz::finding;

orvane::fuzz::ReferenceSinCos program_sincos(float radians) {
  const orvane::SinCos sc = orvane::sincos_f32(radians);
  return {sc.sin, sc.cos};
}

template <std::size_t N>
bool same_bits(const std::array<float, N>& got, const std::array<std::uint32_t, N>& want) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::bit_cast<std::uint32_t>(got[i]) != want[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto ref = orvane::fuzz::read_mprt_reference(bytes, program_sincos);
  const auto read = orvane::parse_mprt_bytes(std::as_bytes(bytes));

  if (ref.failure) {
    if (read) finding("reader accepted a file the reference refuses");
    const auto want = *ref.failure == orvane::fuzz::ReferenceFailure::unexpected_eof
                          ? skald::IoErrorKind::unexpected_eof
                          : skald::IoErrorKind::invalid_data;
    if (read.error().kind != want) finding("reader failed with the wrong kind: " + read.error().message());
    return 0;
  }
  if (!read) finding("reader refused a valid file: " + read.error().message());
  if (read->entries.size() != ref.entries.size()) finding("reader returned the wrong number of entries");
  for (std::size_t k = 0; k < ref.entries.size(); ++k) {
    const auto& got = read->entries[k];
    const auto& want = ref.entries[k];
    const std::string where = " differs at entry " + std::to_string(k);
    if (got.model_path != want.model_path) finding("model path" + where);
    if (!same_bits(got.position, want.position)) finding("position" + where);
    if (!same_bits(got.rotation, want.rotation)) finding("rotation" + where);
    if (!same_bits(got.scale, std::array<std::uint32_t, 3>{want.scale, want.scale, want.scale})) {
      finding("scale" + where);
    }
  }
  return 0;
}
