/*
 * Walks a Vorn file once from front to back and compares each field with the value the reference
 * entries call for. The expected shape is a 16-byte file header and one root record, holding an
 * inst record per entry, each with a file record nested inside it. Size fields cannot be judged
 * when they are met, so they are kept and compared once the record's end is known. Checker
 * remembers the first error, which lets the steps run in a straight line without testing each
 * result.
 */
#include "vorn_check.hpp"

#include <cstddef>
#include <string_view>

namespace orvane::fuzz {
namespace {

constexpr std::uint64_t kFirstHash = 0x534F54414B4C4546;
constexpr std::uint32_t kRoot = 0x746F6F72, kInst = 0x74736E69, kFile = 0x656C6966;
constexpr std::uint16_t kTypeL = 0x006C, kTypeS = 0x0073, kTypeV3 = 0x7633, kTypeV4 = 0x7634;

// Reads little-endian fields; the first read past the end, or the first
// mismatch, records an error and every later step does nothing.
class Checker {
 public:
  explicit Checker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t offset() const { return at_; }
  std::size_t remaining() const { return bytes_.size() - at_; }

  std::uint64_t read(std::size_t size) {
    // After an error the result is a meaningless 0, which is why expect tests ok() again before
    // comparing. `size` may be at most 8, the width of the result.
    if (!ok()) return 0;
    if (remaining() < size) {
      fail("file ends early");
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
    at_ += size;
    return v;
  }

  void expect(std::size_t size, std::uint64_t want, std::string_view what) {
    const std::size_t where = at_;
    const std::uint64_t got = read(size);
    if (ok() && got != want) {
      // Steps back to the start of the field, so that the reported offset names the field and not
      // the byte after it.
      at_ = where;
      fail(std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(want));
    }
  }

  void expect_bytes(std::string_view want, std::string_view what) {
    if (!ok()) return;
    if (remaining() < want.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes_.data() + at_), want.size()) != want) {
      fail(std::string(what) + " differs");
      return;
    }
    at_ += want.size();
  }

  void fail(std::string message) {
    // Keeps only the first message; later ones would be consequences of it.
    if (ok()) error_ = "at byte " + std::to_string(at_) + ": " + std::move(message);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::string error_;
};

void expect_property_header(Checker& c, std::uint16_t type, std::string_view name, std::string_view what) {
  c.expect(2, type, std::string(what) + " type");
  c.expect(2, name.size(), std::string(what) + " name length");
  // The count is of whole values: a vector of three floats still counts as 1.
  c.expect(4, 1, std::string(what) + " value count");
  c.expect_bytes(name, std::string(what) + " name");
}

void expect_floats(Checker& c, std::span<const std::uint32_t> bits, std::string_view what) {
  // Compared as bit patterns, so 0.0 and -0.0 differ and a NaN must keep its exact bits.
  for (std::uint32_t b : bits) c.expect(4, b, what);
}

// The size a record header must carry, counted from the bytes the record
// actually takes, is checked after the record has been read.
void expect_record_size(Checker& c, std::size_t start, std::uint64_t stated, std::string_view what) {
  // The size covers the whole record, from its identifier through its nested children. With a
  // 19-byte model path the file record takes 24 + 9 + 19 + 1 = 53 bytes, and the inst record
  // around it 24 + 85 + 53 = 162.
  if (c.ok() && c.offset() - start != stated) {
    c.fail(std::string(what) + " size field " + std::to_string(stated) + " but record takes " +
           std::to_string(c.offset() - start));
  }
}

}  // namespace

std::string check_converted_vorn(std::span<const std::uint8_t> vorn,
                                 const std::vector<ReferenceEntry>& entries) {
  Checker c(vorn);
  c.expect_bytes("vorn", "magic");
  c.expect(4, 1, "version");
  c.expect(4, 1, "root count");
  c.expect(4, 0, "reserved");

  const std::size_t root_start = c.offset();
  c.expect(4, kRoot, "root identifier");
  const std::uint64_t root_size = c.read(4);
  c.expect(8, kFirstHash, "root hash");
  c.expect(4, 0, "root property count");
  c.expect(4, entries.size(), "root child count");

  // Stopping at the first error spares a walk through the remaining entries, whose checks would do
  // nothing.
  for (std::size_t k = 0; k < entries.size() && c.ok(); ++k) {
    const ReferenceEntry& e = entries[k];
    // Hashes count up from the root's in file order, two per entry: entry 0 has +1 for its inst
    // and +2 for its file, entry 1 has +3 and +4.
    const std::uint64_t inst_hash = kFirstHash + 1 + 2 * k;
    const std::size_t inst_start = c.offset();
    c.expect(4, kInst, "inst identifier");
    const std::uint64_t inst_size = c.read(4);
    c.expect(8, inst_hash, "inst hash");
    c.expect(4, 4, "inst property count");
    c.expect(4, 1, "inst child count");
    expect_property_header(c, kTypeV3, "p", "position");
    expect_floats(c, e.position, "position value");
    expect_property_header(c, kTypeV4, "r", "rotation");
    expect_floats(c, e.rotation, "rotation value");
    expect_property_header(c, kTypeV3, "s", "scale");
    // MPRT holds one scale per entry; the output repeats it for all three axes.
    const std::uint32_t scale[3] = {e.scale, e.scale, e.scale};
    expect_floats(c, scale, "scale value");
    expect_property_header(c, kTypeL, "rf", "file reference");
    // The reference holds the hash of the file record nested below, so the two must change
    // together.
    c.expect(8, inst_hash + 1, "file reference value");

    const std::size_t file_start = c.offset();
    c.expect(4, kFile, "file identifier");
    const std::uint64_t file_size = c.read(4);
    c.expect(8, inst_hash + 1, "file hash");
    c.expect(4, 1, "file property count");
    c.expect(4, 0, "file child count");
    expect_property_header(c, kTypeS, "p", "model path");
    c.expect_bytes(e.model_path, "model path value");
    // A string value ends with a zero byte, unlike a property name, which has its length in the
    // header.
    c.expect(1, 0, "model path terminator");
    expect_record_size(c, file_start, file_size, "file record");
    expect_record_size(c, inst_start, inst_size, "inst record");
  }
  expect_record_size(c, root_start, root_size, "root record");
  // Tested last and only without an earlier error, since a walk that stopped early also leaves
  // bytes over.
  if (c.ok() && c.remaining() != 0) c.fail(std::to_string(c.remaining()) + " bytes after the root record");
  return c.error();
}

}  // namespace orvane::fuzz
