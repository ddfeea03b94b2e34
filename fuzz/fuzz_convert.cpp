// Feeds arbitrary bytes to the MPRT reader and the whole conversion, as an
// input file on disk, and checks every outcome against an independent
// reading of the same bytes (fuzz_mprt_reader checks the reader alone):
//  - the conversion succeeds exactly when the reference does; its output
//    passes the field-by-field check of vorn_check.hpp and the scene
//    library's reader, and writing what that reader returns gives the same
//    bytes again;
//  - a failed conversion leaves the earlier output file untouched;
//  - nothing else is ever left in the directory (no temporary files).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert.hpp"
#include "fuzz_support.hpp"
#include "mprt_reference.hpp"
#include "sincos.hpp"
#include "skald/vorn_reader.hpp"
#include "vorn_check.hpp"

namespace {

using orvane::fuzz::finding;

orvane::fuzz::ReferenceSinCos program_sincos(float radians) {
  const orvane::SinCos sc = orvane::sincos_f32(radians);
  return {sc.sin, sc.cos};
}

void check_output(std::span<const std::uint8_t> vorn, const orvane::fuzz::ReferenceResult& ref) {
  if (std::string problem = orvane::fuzz::check_converted_vorn(vorn, ref.entries); !problem.empty()) {
    finding("output: " + problem);
  }
  const auto parsed = skald::parse_vorn_bytes(std::as_bytes(vorn));
  if (!parsed) finding("the scene reader refuses the output: " + parsed.error().message());
  const auto again = parsed->to_bytes();
  if (!again) finding("the parsed output cannot be written again: " + again.error().message());
  if (!std::ranges::equal(std::as_bytes(vorn), *again))
    finding("writing the parsed output gives other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = orvane::fuzz::scratch_directory();
  const std::filesystem::path input = dir / "in.mprt";
  const std::filesystem::path output = dir / "in_map.vorn";
  const std::span<const std::uint8_t> bytes(data, size);
  static const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

  orvane::fuzz::write_whole_file(input, bytes);
  orvane::fuzz::write_whole_file(output, earlier);
  const auto ref = orvane::fuzz::read_mprt_reference(bytes, program_sincos);

  const auto converted = orvane::convert_mprt_file(input);
  if (converted.has_value() == ref.failure.has_value()) {
    finding(converted ? "conversion succeeded on a file the reference refuses"
                      : "conversion failed on a valid file: " + converted.error().message());
  }
  const std::vector<std::uint8_t> written = orvane::fuzz::read_whole_file(output);
  if (converted) {
    check_output(written, ref);
  } else if (written != earlier) {
    finding("a failed conversion changed the earlier output file");
  }
  if (orvane::fuzz::directory_names(dir) != std::vector<std::string>{"in.mprt", "in_map.vorn"}) {
    finding("the conversion left other files in the directory");
  }
  return 0;
}
