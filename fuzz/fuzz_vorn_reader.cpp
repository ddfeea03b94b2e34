// Feeds arbitrary bytes to the scene library's Vorn reader. Whatever it
// accepts must write back to exactly the same bytes, and parsing those again
// must give an equal document; whatever it refuses must be refused as
// invalid data, and alike by the check that builds no tree and by the
// reader of a file (the first fault it reports may be another, as it cannot
// see the file's size before reading), whose one-pass visit must judge and
// visit as its reading, checking and then visiting do.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <variant>

#include "fuzz_support.hpp"
#include "skald/growing_bytes.hpp"
#include "skald/input_file.hpp"
#include "skald/vorn_reader.hpp"
#include "skald/vorn_visitor.hpp"

namespace {

// Folds every node and every decoded value into a hash, in visiting order.
class Fingerprint final : public skald::VornVisitor {
 public:
  void enter(const skald::VornNodeView& node) override {
    mix(static_cast<std::uint64_t>(node.id));
    mix(node.hash);
    mix(node.depth);
    for (const skald::VornPropertyView& property : node.properties) {
      mix(static_cast<std::uint64_t>(property.type));
      for (char c : property.name) mix(static_cast<unsigned char>(c));
      for (const skald::VornValue& value : property.values) {
        mix(value.index());
        std::visit([this](const auto& v) { mix_value(v); }, value);
      }
    }
  }
  void leave(const skald::VornNodeView& node) override { mix(node.child_count); }
  std::uint64_t value() const { return value_; }

 private:
  void mix(std::uint64_t x) { value_ = (value_ ^ x) * 0x100000001B3u; }
  void mix_value(const std::string& text) {
    for (char c : text) mix(static_cast<unsigned char>(c));
  }
  template <class T, std::size_t N>
  void mix_value(const std::array<T, N>& vector) {
    for (const T& x : vector) mix_value(x);
  }
  template <class T>
  void mix_value(const T& number) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof number);
    mix(bits);
  }
  std::uint64_t value_ = 0xCBF29CE484222325u;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span<const std::uint8_t>(data, size));
  const auto parsed = skald::parse_vorn_bytes(bytes);
  // Checking without building a tree must judge the bytes alike.
  const auto checked = skald::check_vorn_bytes(bytes);
  if (checked.has_value() != parsed.has_value() ||
      (!checked && checked.error().detail != parsed.error().detail))
    orvane::fuzz::finding("checking the bytes and building their tree disagree");
  // The same bytes as a file, read and checked, then visited; and read,
  // checked and visited in one pass, which must judge and visit alike.
  const auto file_path = orvane::fuzz::scratch_directory() / "input.vorn";
  orvane::fuzz::write_whole_file(file_path, std::span<const std::uint8_t>(data, size));
  auto first = skald::InputFile::open(file_path);
  auto second = skald::InputFile::open(file_path);
  if (!first || !second) orvane::fuzz::finding("the input file cannot be opened");
  const auto records = skald::read_vorn_records(*first);
  skald::GrowingBytes buffer;
  Fingerprint in_one_pass;
  const auto visited = skald::visit_vorn_file(*second, {}, in_one_pass, buffer);
  if (visited.has_value() != records.has_value() ||
      (!visited && visited.error().detail != records.error().detail))
    orvane::fuzz::finding("reading the file in one pass and in two disagree: " +
                          (visited ? std::string("accepted") : visited.error().message()) + " against " +
                          (records ? std::string("accepted") : records.error().message()));
  if (records) {
    Fingerprint after_the_check;
    records->visit(after_the_check);
    if (in_one_pass.value() != after_the_check.value())
      orvane::fuzz::finding("the one-pass visit sees other nodes than a visit of the checked records");
  }
  if (records.has_value() != checked.has_value())
    orvane::fuzz::finding("the file's reader and the check of its bytes disagree on whether it is valid");
  if (!parsed) {
    if (parsed.error().kind != skald::IoErrorKind::invalid_data) {
      orvane::fuzz::finding("refused with a kind other than invalid data: " + parsed.error().message());
    }
    return 0;
  }
  const auto written = parsed->to_bytes();
  if (!written) orvane::fuzz::finding("an accepted file cannot be written: " + written.error().message());
  if (!std::ranges::equal(bytes, *written))
    orvane::fuzz::finding("writing an accepted file gives other bytes");
  const auto reparsed = skald::parse_vorn_bytes(*written);
  if (!reparsed || !(*reparsed == *parsed))
    orvane::fuzz::finding("parsing the written bytes gives another file");
  return 0;
}
