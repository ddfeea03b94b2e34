/*
 * Tests the reading of Vorn files by sending hand-built, damaged and writer-made bytes through the
 * parser, the record checker, the visitors and the file readers. ByteBuilder spells files out byte
 * by byte, so the expected layout does not depend on the writer, and the damage table patches the
 * small file built this way. The error helpers turn a refusal into its detail text and a success
 * into "(parsed)", so one table can hold both outcomes. EventLog turns a visit into lines of text,
 * which lets two ways of reading the same bytes be compared as lists. Some file tests put a
 * FaultyFileSystem under the reader to shorten, fail or count its reads.
 */
#include "skald/vorn_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/vorn_file.hpp"
#include "skald/vorn_node.hpp"
#include "skald/vorn_visitor.hpp"

namespace skald {
namespace {

using Bytes = std::vector<std::byte>;
using orvane::testing_support::failure;
using orvane::testing_support::FaultyFileSystem;
using orvane::testing_support::IoOp;
using orvane::testing_support::on_every;
using orvane::testing_support::ScratchDir;
using orvane::testing_support::short_transfer;
using orvane::testing_support::write_file;

// Little-endian byte building for hand-made files.
struct ByteBuilder {
  Bytes bytes;
  // Appends the characters as they are, with no length and no terminator; a caller that needs a
  // zero byte adds it itself. Returning the builder lets calls be chained in file order.
  ByteBuilder& raw(std::string_view text) {
    for (char c : text) bytes.push_back(static_cast<std::byte>(c));
    return *this;
  }
  // Shifts the low byte out first, so the result does not depend on the byte order of the host: a
  // 32-bit 60 becomes 3C 00 00 00. The cast to std::byte keeps only the low 8 bits of each shifted
  // value.
  template <class T>
  ByteBuilder& le(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::byte>(value >> (8 * i)));
    return *this;
  }
  // The width written is that of the argument's type, so these wrappers pin it: a plain literal 1
  // passed to le() would be written as an int, whatever the field needs.
  ByteBuilder& u16(std::uint16_t v) { return le(v); }
  ByteBuilder& u32(std::uint32_t v) { return le(v); }
  ByteBuilder& u64(std::uint64_t v) { return le(v); }
};

// A root with one `inst` child holding one `s` property "n" = "ab": the
// 76-byte file whose layout the format documents.
//   0x00 header  0x10 root (size 60)  0x28 inst (size 36)  0x40 property
Bytes small_file() {
  ByteBuilder b;
  // The header words after the magic are the version, the root count and a reserved word that must
  // be 0.
  b.raw("vorn").u32(1).u32(1).u32(0);
  // A node header is 24 bytes: identifier, record size, 64-bit hash, property count, child count.
  // The size covers the header and everything nested in the record, here 24 + 36 = 60.
  b.raw("root").u32(60).u64(kVornFirstHash).u32(0).u32(1);
  b.raw("inst").u32(36).u64(kVornFirstHash + 1).u32(1).u32(0);
  // The property is a type code (0x73 is the letter s), a name length, a value count, then the
  // name and the values, giving 8 + 1 + 3 = 12 bytes and an inst record of 24 + 12 = 36. The
  // terminator needs an explicit length, since a string_view made from the bare literal would stop
  // at the zero and be empty.
  b.u16(0x0073).u16(1).u32(1).raw("n").raw("ab").raw(std::string_view("\0", 1));
  return b.bytes;
}

Bytes bytes_of(const VornFile& file) {
  auto bytes = file.to_bytes();
  // A helper that returns a value cannot use ASSERT, so a failed write is recorded here and the
  // test goes on with empty bytes.
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes{});
}

// Returns the detail of the refusal, or "(parsed)" when the bytes are accepted. The kind is
// checked here, so each test that compares a detail also checks that bad content is reported as
// invalid_data and not as a system error.
std::string parse_error(const Bytes& bytes) {
  auto parsed = parse_vorn_bytes(bytes);
  if (parsed) return "(parsed)";
  EXPECT_EQ(parsed.error().kind, IoErrorKind::invalid_data) << parsed.error().message();
  return parsed.error().detail;
}

TEST(VornReader, ReadsTheDocumentedSmallFile) {
  auto parsed = parse_vorn_bytes(small_file());
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->roots().size(), 1u);
  const VornNode& root = parsed->roots()[0];
  EXPECT_EQ(root.identifier(), VornNodeId::root);
  EXPECT_EQ(root.hash(), kVornFirstHash);
  EXPECT_TRUE(root.properties().empty());
  ASSERT_EQ(root.children().size(), 1u);
  const VornNode& inst = *root.children().begin();
  EXPECT_EQ(inst.identifier(), VornNodeId::inst);
  EXPECT_EQ(inst.hash(), kVornFirstHash + 1);
  ASSERT_EQ(inst.properties().size(), 1u);
  const VornProperty& n = *inst.properties().begin();
  EXPECT_EQ(n.type(), VornPropertyType::s);
  EXPECT_EQ(n.name(), "n");
  ASSERT_EQ(n.value_count(), 1u);
  EXPECT_EQ(n.values()[0], VornValue(std::string("ab")));
  // Writing the tree back must give the hand-made bytes, which ties the writer to the same layout
  // and not merely to whatever the reader accepts.
  EXPECT_EQ(bytes_of(*parsed), small_file());
}

TEST(VornReader, HeaderOnlyFileHasNoRoots) {
  ByteBuilder b;
  b.raw("vorn").u32(1).u32(0).u32(0);
  auto parsed = parse_vorn_bytes(b.bytes);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_TRUE(parsed->roots().empty());
}

// Cuts the 76-byte file at every length from 0 to 75. Whatever check fails first, the detail has
// to start with an offset; three cuts are then pinned to their exact text.
TEST(VornReader, EveryTruncationIsInvalidDataNamingAnOffset) {
  const Bytes whole = small_file();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const std::string detail = parse_error(cut);
    EXPECT_TRUE(detail.starts_with("offset 0x")) << "cut at " << size << ": " << detail;
  }
  // With 75 bytes, 75 - 16 = 59 follow the header, one short of the root's 60. The offset is that
  // of the size field at 0x14, not of the place where the bytes run out.
  EXPECT_EQ(parse_error(Bytes(whole.begin(), whole.begin() + 75)),
            "offset 0x14: record size 60 runs past the end of the file (59 bytes remain)");
  EXPECT_EQ(parse_error(Bytes(whole.begin(), whole.begin() + 12)),
            "offset 0xc: the file ends inside the 16-byte header");
  // The root count is checked against the smallest possible roots before any node is read: one
  // root needs a 24-byte header, and 30 - 16 = 14 bytes follow.
  EXPECT_EQ(parse_error(Bytes(whole.begin(), whole.begin() + 30)),
            "offset 0x8: root count 1 needs at least 24 bytes, only 14 follow");
}

// One row of the damage table: a patch laid over the small file and the one answer that all three
// ways of reading must give. The row names end up in test names, so they must stay distinct after
// the name generator has replaced their punctuation.
struct Damage {
  // cppcheck-suppress unusedStructMember ; names the test case (see the name generator below)
  const char* what;
  std::size_t offset;  // where `patch` overwrites the small file
  // Overwrites bytes in place and never lengthens the file, so offset plus patch size must stay
  // within the 76 bytes.
  Bytes patch;
  // The exact error detail, or "(parsed)" for a patch that leaves the file valid.
  const char* detail;
};

// The member is reached through the reference that u32() returns, so it is copied out before the
// temporary builder is destroyed.
Bytes u32_bytes(std::uint32_t v) { return ByteBuilder().u32(v).bytes; }
Bytes u16_bytes(std::uint16_t v) { return ByteBuilder().u16(v).bytes; }
Bytes text_bytes(std::string_view t) { return ByteBuilder().raw(t).bytes; }

class VornReaderDamage : public testing::TestWithParam<Damage> {};

// The detail of the error of reading `bytes` from a file, which is read only
// as far as its records ask.
std::string read_error(const Bytes& bytes) {
  const ScratchDir dir;
  const auto path = dir / "damaged.vorn";
  write_file(path, bytes);
  auto read = read_vorn_file(path);
  if (read) return "(parsed)";
  EXPECT_EQ(read.error().kind, IoErrorKind::invalid_data) << read.error().message();
  return read.error().detail;
}

// The same, read and checked in one pass with a visitor.
std::string visit_error(const Bytes& bytes) {
  const ScratchDir dir;
  const auto path = dir / "damaged.vorn";
  write_file(path, bytes);
  auto input = InputFile::open(path);
  EXPECT_TRUE(input);
  // The EXPECT above does not leave the function, so this return keeps a file that failed to open
  // from being dereferenced below.
  if (!input) return "(not opened)";
  // Only the refusal matters here, so the visitor drops its events.
  struct : VornVisitor {
    void enter(const VornNodeView&) override {}
    void leave(const VornNodeView&) override {}
  } ignore;
  GrowingBytes buffer;
  auto read = visit_vorn_file(*input, {}, ignore, buffer);
  if (read) return "(parsed)";
  EXPECT_EQ(read.error().kind, IoErrorKind::invalid_data) << read.error().message();
  return read.error().detail;
}

// Runs each row through memory parsing, reading from a file and visiting from a file. A change to
// the order of checks in one of them shows up here, because a patch that breaks several rules must
// still be reported by the same rule everywhere.
TEST_P(VornReaderDamage, IsRefusedWithTheOffsetAndReason) {
  const Damage& damage = GetParam();
  SCOPED_TRACE(damage.what);
  Bytes bytes = small_file();
  std::copy(damage.patch.begin(), damage.patch.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(damage.offset));
  EXPECT_EQ(parse_error(bytes), damage.detail);
  // A file stops being read where its records stop making sense, and tells
  // the same, whether it is checked before it is visited or as it is.
  EXPECT_EQ(read_error(bytes), damage.detail);
  EXPECT_EQ(visit_error(bytes), damage.detail);
}

// The numbers follow from the layout. Root size 59 leaves 59 - 24 = 35 bytes for a 36-byte child.
// A child count is checked after setting aside 8 bytes for each property, so inst has 12 - 8 = 4
// left. Root property count 1 makes the child's "in" be read as type code 0x6e69. Type 0x62 takes
// one byte for its value, so the contents come to 24 + 8 + 1 + 1 = 34, not 36. The huge counts
// give minimums above 32 bits, such as 4294967295 * 24 = 103079215080, which 32-bit arithmetic
// would wrap.
INSTANTIATE_TEST_SUITE_P(
    SmallFile, VornReaderDamage,
    testing::Values(
        Damage{"magic", 0, text_bytes("VORN"), "offset 0x0: not a Vorn file (the magic is not \"vorn\")"},
        Damage{"version", 4, u32_bytes(2), "offset 0x4: version 2 is not supported (only version 1 is)"},
        Damage{"version 0", 4, u32_bytes(0), "offset 0x4: version 0 is not supported (only version 1 is)"},
        Damage{"reserved", 12, u32_bytes(1), "offset 0xc: reserved word is 0x1, not 0"},
        Damage{"root count 0", 8, u32_bytes(0), "offset 0x10: 60 bytes follow the last record"},
        Damage{"root count 2", 8, u32_bytes(2), "offset 0x4c: the node header runs past the end of the file"},
        Damage{"root count huge", 8, u32_bytes(0xFFFFFFFF),
               "offset 0x8: root count 4294967295 needs at least 103079215080 bytes, only 60 follow"},
        Damage{"root size +1", 0x14, u32_bytes(61),
               "offset 0x14: record size 61 runs past the end of the file (60 bytes remain)"},
        Damage{"root size -1", 0x14, u32_bytes(59),
               "offset 0x2c: record size 36 runs past the end of the record at 0x10 (35 bytes remain)"},
        Damage{"root size below header", 0x14, u32_bytes(23),
               "offset 0x14: record size 23 is smaller than the 24-byte node header"},
        Damage{"child size at the header", 0x2c, u32_bytes(24),
               "offset 0x38: property count 1 needs at least 8 bytes, the record holds 0"},
        Damage{"child size below header", 0x2c, u32_bytes(23),
               "offset 0x2c: record size 23 is smaller than the 24-byte node header"},
        Damage{"child size +1", 0x2c, u32_bytes(37),
               "offset 0x2c: record size 37 runs past the end of the record at 0x10 (36 bytes remain)"},
        Damage{"child size -1", 0x2c, u32_bytes(35),
               "offset 0x49: string value has no terminator before the end of the record at 0x28"},
        Damage{"root property count +1", 0x20, u32_bytes(1),
               "offset 0x28: unknown property type code 0x6e69"},
        Damage{"root child count +1", 0x24, u32_bytes(2),
               "offset 0x24: child count 2 needs at least 48 bytes, only 36 remain in the record"},
        Damage{"root child count -1", 0x24, u32_bytes(0),
               "offset 0x14: record size 60 does not match contents 24"},
        Damage{
            "property count huge", 0x38, u32_bytes(0xFFFFFFFF),
            "offset 0x38: property count 4294967295 needs at least 34359738360 bytes, the record holds 12"},
        Damage{"child count huge", 0x3c, u32_bytes(0xFFFFFFFF),
               "offset 0x3c: child count 4294967295 needs at least 103079215080 bytes, only 4 remain in the "
               "record"},
        Damage{"value count +1", 0x44, u32_bytes(2),
               "offset 0x4c: string value has no terminator before the end of the record at 0x28"},
        Damage{"value count -1", 0x44, u32_bytes(0),
               "offset 0x2c: record size 36 does not match contents 33"},
        Damage{"value count huge", 0x44, u32_bytes(0xFFFFFFFF),
               "offset 0x44: value count 4294967295 needs at least 4294967295 bytes, only 3 remain in the "
               "record at 0x28"},
        Damage{"name length too large", 0x42, u16_bytes(5),
               "offset 0x42: property name of 5 bytes runs past the end of the record at 0x28"},
        Damage{"fixed values too large", 0x40, u16_bytes(0x0069),
               "offset 0x44: value count 1 needs at least 4 bytes, only 3 remain in the record at 0x28"},
        Damage{"fixed values too small", 0x40, u16_bytes(0x0062),
               "offset 0x2c: record size 36 does not match contents 34"},
        Damage{"unknown type", 0x40, u16_bytes(0x0053), "offset 0x40: unknown property type code 0x53"},
        Damage{"type zero", 0x40, u16_bytes(0), "offset 0x40: unknown property type code 0x0"},
        Damage{"identifier", 0x28, text_bytes("Inst"),
               "offset 0x28: node identifier 0x74736e49 is not four lower-case letters"},
        Damage{"identifier digit", 0x10, text_bytes("roo1"),
               "offset 0x10: node identifier 0x316f6f72 is not four lower-case letters"},
        // The ends of the alphabets, and the characters just outside them.
        Damage{"identifier of a and z", 0x28, text_bytes("azza"), "(parsed)"},
        Damage{"identifier before a", 0x28, text_bytes("`nst"),
               "offset 0x28: node identifier 0x74736e60 is not four lower-case letters"},
        Damage{"identifier after z", 0x28, text_bytes("ins{"),
               "offset 0x28: node identifier 0x7b736e69 is not four lower-case letters"},
        Damage{"name a", 0x48, text_bytes("a"), "(parsed)"},
        Damage{"name z", 0x48, text_bytes("z"), "(parsed)"},
        Damage{"name before A", 0x48, text_bytes("@"), "(parsed)"},
        Damage{"name after Z", 0x48, text_bytes("["), "(parsed)"},
        Damage{"upper-case name", 0x48, text_bytes("N"), "offset 0x48: property name is not in lower case"},
        Damage{"upper-case name A", 0x48, text_bytes("A"), "offset 0x48: property name is not in lower case"},
        Damage{"upper-case name Z", 0x48, text_bytes("Z"), "offset 0x48: property name is not in lower case"},
        Damage{"name not UTF-8", 0x48, text_bytes("\xFF"), "offset 0x48: property name is not valid UTF-8"},
        Damage{"string terminator", 0x4b, text_bytes("c"),
               "offset 0x49: string value has no terminator before the end of the record at 0x28"}),
    [](const testing::TestParamInfo<Damage>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores. Plus and minus get words of
      // their own because "root size +1" and "root size -1" would otherwise both become
      // root_size__1; as it is they become root_size_plus1 and root_size_minus1.
      for (const char* c = info.param.what; *c; ++c) {
        if (*c == '+') {
          name += "plus";
        } else if (*c == '-') {
          name += "minus";
        } else {
          // The cast is needed because std::isalnum is undefined for negative values, which a
          // plain char can hold.
          name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
      }
      return name;
    });

TEST(VornReader, TrailingBytesAreRefused) {
  Bytes bytes = small_file();
  bytes.push_back(std::byte{0});
  // A single extra byte is enough to refuse the file, and the message then uses the singular.
  EXPECT_EQ(parse_error(bytes), "offset 0x4c: 1 byte follows the last record");
}

TEST(VornReader, UpperCaseNameBeyondAsciiIsRefused) {
  // "Σ" (U+03A3, 2 bytes) lower-cases to "σ" of the same length: only the
  // comparison with the stored name can tell.
  ByteBuilder b;
  b.raw("vorn").u32(1).u32(1).u32(0);
  b.raw("root").u32(24 + 8 + 2).u64(kVornFirstHash).u32(1).u32(0);
  // The type code is 0x62 with no values, so the record ends with the 2-byte name: 24 + 8 + 2 =
  // 34. The name starts at 16 + 24 + 8 = 0x30, the offset the error must give.
  b.u16(0x0062).u16(2).u32(0).raw("\xCE\xA3");
  EXPECT_EQ(parse_error(b.bytes), "offset 0x30: property name is not in lower case");
}

// A chain of `depth` nodes, each the only child of the one before.
Bytes deep_chain(std::uint32_t depth) {
  ByteBuilder b;
  b.raw("vorn").u32(1).u32(1).u32(0);
  for (std::uint32_t level = 0; level < depth; ++level) {
    // Each size covers all deeper levels: a depth of 3 gives 72, 48 and 24. The hash is the level,
    // counted from 0, and only the last node has no child. The depth must be at least 1, since the
    // header always announces one root.
    b.raw("deep").u32(24 * (depth - level)).u64(level).u32(0).u32(level + 1 < depth ? 1 : 0);
  }
  return b.bytes;
}

// A reader that called itself once per level would be at risk of running out of stack at 100,000
// levels. The parsed tree is also destroyed at this depth when the test ends.
TEST(VornReader, DeepNestingNeedsNoCallStack) {
  constexpr std::uint32_t kDepth = 100'000;
  auto parsed = parse_vorn_bytes(deep_chain(kDepth));
  ASSERT_TRUE(parsed) << parsed.error().message();
  const VornNode* node = &parsed->roots()[0];
  std::uint32_t depth = 1;
  while (!node->children().empty()) {
    node = &*node->children().begin();
    // The counter is raised only after this check, so it still equals the level of the node just
    // reached: the first child has hash 1 while depth is 1.
    EXPECT_EQ(node->hash(), depth);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);

  Bytes cut = deep_chain(kDepth);
  // Losing one byte at the very end is already seen at the first node, whose size is 24 * 100000 =
  // 2400000.
  cut.pop_back();
  EXPECT_EQ(parse_error(cut),
            "offset 0x14: record size 2400000 runs past the end of the file (2399999 bytes remain)");
}

// Writes down every event, one line each.
class EventLog final : public VornVisitor {
 public:
  // Builds a line from depth, hash and child count, then name:type= and the values of each
  // property. Everything is copied into the log's own strings, so no line refers to the view after
  // the call returns.
  void enter(const VornNodeView& node) override {
    std::string line = "enter " + std::to_string(node.depth) + " " + std::to_string(node.hash) +
                       " children " + std::to_string(node.child_count);
    for (const VornPropertyView& property : node.properties) {
      line += " " + std::string(property.name) + ":" + std::string(vorn_type_name(property.type)) + "=";
      for (const VornValue& value : property.values) {
        // Brackets make an empty string visible, so "x", "" and "yz" give [x][][yz], while a
        // property without values ends at the equals sign. Values other than strings and 16-bit
        // numbers add nothing to the line.
        if (const auto* text = std::get_if<std::string>(&value)) {
          line += "[" + *text + "]";
        } else if (const auto* number = std::get_if<std::uint16_t>(&value)) {
          line += std::to_string(*number) + ";";
        }
      }
    }
    lines.push_back(line);
  }
  void leave(const VornNodeView& node) override { lines.push_back("leave " + std::to_string(node.hash)); }
  std::vector<std::string> lines;
};

// The log pins the order as well as the content: properties come with the enter event, children
// lie between a node's enter and leave, and a second root starts again at depth 0 after the first
// has been left.
TEST(VornReader, VisitsEveryNodeInPreOrderWithItsProperties) {
  // root 0 { inst 1 { file 2 }, inst 3 }, root 4; strings (an empty one,
  // and a property without values) and numbers on the nodes.
  VornFile file;
  VornNode root = VornNode::make_node(VornNodeId::root, 0);
  VornNode& a = root.add_child(VornNodeId::inst, 1);
  auto& names = a.add_property(VornPropertyType::s, "n");
  names.append(std::string("x"));
  names.append(std::string());
  names.append(std::string("yz"));
  a.add_property(VornPropertyType::s, "e");
  auto& numbers = a.add_child(VornNodeId::file, 2).add_property(VornPropertyType::h, "h");
  numbers.append(std::uint16_t{7});
  numbers.append(std::uint16_t{65535});
  root.add_child(VornNodeId::inst, 3);
  file.add_root(std::move(root));
  file.add_root(VornNode::make_node(VornNodeId::root, 4));

  EventLog log;
  ASSERT_TRUE(visit_vorn_bytes(bytes_of(file), log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "enter 0 0 children 2",
                           "enter 1 1 children 1 n:s=[x][][yz] e:s=",
                           "enter 2 2 children 0 h:h=7;65535;",
                           "leave 2",
                           "leave 1",
                           "enter 1 3 children 0",
                           "leave 3",
                           "leave 0",
                           "enter 0 4 children 0",
                           "leave 4",
                       }));
}

// Once checked, the records can be visited without a result to test, and must give the same events
// as checking and visiting the bytes in one call. Bytes that fail the check are refused with the
// parser's own detail.
TEST(VornReader, RecordsHeldAsCheckedBytesVisitAsTheBytesDo) {
  for (const Bytes& bytes : {small_file(), deep_chain(1000)}) {
    auto records = check_vorn_bytes(bytes);
    ASSERT_TRUE(records) << records.error().message();
    EXPECT_TRUE(std::ranges::equal(records->bytes(), bytes));
    EXPECT_EQ(records->root_count(), 1u);
    EventLog from_records, from_bytes;
    records->visit(from_records);
    ASSERT_TRUE(visit_vorn_bytes(bytes, from_bytes));
    EXPECT_EQ(from_records.lines, from_bytes.lines);
  }
  Bytes cut = small_file();
  cut.pop_back();
  auto refused = check_vorn_bytes(cut);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, parse_error(cut));
}

// Trees that the writer accepts, covering every value type and its edges.
std::vector<VornFile> sample_files() {
  // The order matters to callers: the test of short reads takes index 2, the tree with every type.
  std::vector<VornFile> files;
  files.emplace_back();  // no roots

  VornFile bare;
  bare.add_root(VornNode::make_root());
  files.push_back(std::move(bare));

  VornFile every_type;
  VornNode root = VornNode::make_root();
  VornNode& node = root.add_child(VornNodeId::inst);
  node.add_property(VornPropertyType::b, "b").append(std::uint8_t{0xFF});
  auto& h = node.add_property(VornPropertyType::h, "h");
  h.append(std::uint16_t{0});
  h.append(std::uint16_t{0xFFFF});
  node.add_property(VornPropertyType::i, "i").append(std::uint32_t{0x80000001});
  node.add_property(VornPropertyType::l, "l").append(std::numeric_limits<std::uint64_t>::max());
  auto& f = node.add_property(VornPropertyType::f, "f");
  // Bit patterns are used because literals cannot express them all: NaNs with the quiet bit clear
  // and set, both infinities, negative zero, the smallest subnormal, the largest finite value and
  // 1.
  for (std::uint32_t bits : {0x7FA00001u, 0xFFC00000u, 0x7F800000u, 0xFF800000u, 0x80000000u, 0x00000001u,
                             0x7F7FFFFFu, 0x3F800000u}) {
    f.append(std::bit_cast<float>(bits));
  }
  auto& d = node.add_property(VornPropertyType::d, "d");
  for (std::uint64_t bits : {0x7FF0000000000001ull, 0xFFF8000000000000ull, 0x8000000000000000ull, 1ull}) {
    d.append(std::bit_cast<double>(bits));
  }
  auto& s = node.add_property(VornPropertyType::s, "s");
  s.append(std::string());
  // The literal is split before the "e" because a hex escape takes in every hex digit after it:
  // \x9Fe would be read as one number too large for a char. The value also carries quotes, a
  // backslash and control characters.
  s.append(
      std::string("gr\xC3\xB6\xC3\x9F"
                  "e \xF0\x9F\x98\x80 \"q\" \\ \n\x1B[31m"));
  s.append(std::string());
  // String values may hold arbitrary bytes, unlike property names, which the reader refuses unless
  // they are valid UTF-8.
  s.append(std::string("\xFF\xC3 bytes, not UTF-8"));
  node.add_property(VornPropertyType::v2, "v2").append(VornVec2{-0.0f, 1.5f});
  node.add_property(VornPropertyType::v3, "v3").append(VornVec3{1, 2, std::bit_cast<float>(0x7FC00123u)});
  node.add_property(VornPropertyType::v4, "v4").append(VornVec4{0.70710677f, 0, 0, 0.70710677f});
  node.add_property(VornPropertyType::v3, "");  // empty name, no values
  node.add_property(VornPropertyType::s,
                    "gr\xC3\xB6\xC3\x9F"
                    "e");
  VornNode& file = node.add_child(VornNodeId::file);
  file.add_property(VornPropertyType::s, "p").append(std::string("rock/rock_LOD0.vorn"));
  // This property is added after the child, though a record stores properties ahead of children,
  // so the order of building need not be the order in the file.
  node.add_property(VornPropertyType::l, "rf").append(file.hash());
  root.add_child(VornNodeId::inst).add_child(VornNodeId::file).add_child(VornNodeId::root);
  every_type.add_root(std::move(root));
  files.push_back(std::move(every_type));

  VornFile two_roots;
  two_roots.add_root(VornNode::make_node(VornNodeId::file, 7));
  // Hashes at both ends of the 64-bit range: all ones here, and 0 on its child.
  VornNode second = VornNode::make_node(VornNodeId::inst, ~std::uint64_t{0});
  second.add_child(VornNodeId::file, 0).add_property(VornPropertyType::d, "x").append(0.1);
  two_roots.add_root(std::move(second));
  files.push_back(std::move(two_roots));
  return files;
}

// Checks both directions: the parsed tree equals the one written, and writing it again gives
// identical bytes. The samples hold NaNs, which a plain floating-point comparison calls unequal
// even to themselves, so the tree equality expected here has to treat them differently.
TEST(VornReader, RoundTripGivesEqualTreesAndTheSameBytes) {
  std::size_t index = 0;
  for (const VornFile& file : sample_files()) {
    SCOPED_TRACE("sample " + std::to_string(index++));
    const Bytes bytes = bytes_of(file);
    auto parsed = parse_vorn_bytes(bytes);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_TRUE(*parsed == file);
    EXPECT_EQ(bytes_of(*parsed), bytes);
  }
}

class VornReaderFile : public testing::Test {
 protected:
  // Must be declared before dir_, which is initialized from it; members are initialized in
  // declaration order.
  ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(VornReaderFile, ReadsWhatTheWriterWroteThroughShortReads) {
  const std::vector<VornFile> files = sample_files();
  const VornFile& file = files[2];
  const auto path = dir_ / "sample.vorn";
  ASSERT_TRUE(file.write(path));
  // Reads that deliver a few bytes at a time must still give the whole file.
  FaultyFileSystem faults({on_every(IoOp::read, short_transfer(7))});
  auto read = read_vorn_file(path, faults);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(*read == file);
}

TEST_F(VornReaderFile, ReadsNoFurtherThanTheRecordsAsk) {
  // A wrong magic, a good file with much after it, and a root whose record
  // is said to be larger than the file: each read only as far as needed to
  // tell, whatever follows.
  Bytes trailing = small_file();
  trailing.resize(trailing.size() + (std::size_t{8} << 20));
  Bytes too_large = small_file();
  // Sets all four bytes of the root's size field, making it 4294967295 in a file where only 60
  // bytes follow the header.
  too_large[0x14] = std::byte{0xFF};
  too_large[0x15] = std::byte{0xFF};
  too_large[0x16] = std::byte{0xFF};
  too_large[0x17] = std::byte{0xFF};
  const struct {
    Bytes bytes;
    std::string detail;
    // An upper bound on what may be read before refusing. For the trailing case it is the 76 good
    // bytes, 64 KiB looked at beyond them, and one more read of 4096; this is also why the message
    // says "at least 65537", not the full 8 MiB.
    std::size_t most_bytes_read;
  } cases[] = {
      {Bytes(std::size_t{8} << 20, std::byte{0}), "offset 0x0: not a Vorn file (the magic is not \"vorn\")",
       16},
      {trailing, "offset 0x4c: at least 65537 bytes follow the last record",
       76 + (std::size_t{64} << 10) + 4096},
      {too_large, "offset 0x14: record size 4294967295 runs past the end of the file (60 bytes remain)",
       4096},
  };
  for (const auto& c : cases) {
    const auto path = dir_ / "input.vorn";
    write_file(path, c.bytes);
    // Reads of at most 4096 bytes, counted.
    FaultyFileSystem reads({on_every(IoOp::read, short_transfer(4096))});
    auto read = read_vorn_file(path, reads);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().detail, c.detail);
    // One call is left out of the count, so the bound need not be a multiple of 4096. A bound of
    // 16 thus allows a single read, 4096 allows two, and 76 + 65536 + 4096 = 69708 allows 18.
    EXPECT_LE((reads.calls(IoOp::read) - 1) * 4096, c.most_bytes_read) << c.detail;
  }
}

// The first 4 bytes are taken from the file by hand, as a caller that looks at the magic would do.
// The reader is given them and continues at the current position; offsets and sizes only work out
// if it counts them as the start of the file.
TEST_F(VornReaderFile, GoesOnFromTheBytesAlreadyRead) {
  const Bytes whole = small_file();
  const auto path = dir_ / "small.vorn";
  write_file(path, whole);
  auto input = InputFile::open(path);
  ASSERT_TRUE(input);
  Bytes head(4);
  ASSERT_EQ(input->read_some(head), 4u);
  auto read = read_vorn_file(*input, head);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(bytes_of(*read), whole);
}

// Failures of the file system keep the kind "system" and their code, so callers can tell them from
// bad content. The second file is valid, so the injected failure, code 5, is the only reason for
// reading it to fail.
TEST_F(VornReaderFile, PassesFileErrorsUpward) {
  auto missing = read_vorn_file(dir_ / "missing.vorn");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::system);

  const auto path = dir_ / "sample.vorn";
  VornFile file;
  file.add_root(VornNode::make_root());
  ASSERT_TRUE(file.write(path));
  FaultyFileSystem faults({on_every(IoOp::read, failure(5))});
  auto failed = read_vorn_file(path, faults);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, IoErrorKind::system);
  EXPECT_EQ(failed.error().code, 5u);
}

TEST_F(VornReaderFile, FilesVisitedOneAfterAnotherInOneBufferVisitAsTheirBytesDo) {
  // A file of several MiB, then smaller ones in the memory it leaves: the
  // small one, the small one with bytes after it and cut short, and the
  // small one again.
  VornFile big;
  VornNode root = VornNode::make_root();
  // Each child takes 24 + 8 + 1 + 4 = 37 bytes, so the file comes to 16 + 24 + 3,700,000 bytes.
  for (std::uint32_t i = 0; i < 100000; ++i)
    root.add_child(VornNodeId::inst).add_property(VornPropertyType::i, "n").append(i);
  big.add_root(std::move(root));
  Bytes trailing = small_file();
  trailing.resize(trailing.size() + (std::size_t{1} << 20));
  // The missing byte is the string terminator at 0x4b, which the file before it does have at that
  // place. Taking leftover buffer contents for part of this file would make it look complete.
  Bytes cut = small_file();
  cut.pop_back();
  const struct {
    Bytes bytes;
    std::string detail;  // empty for a valid file
  } cases[] = {
      {bytes_of(big), ""},
      {small_file(), ""},
      {trailing, "offset 0x4c: at least 65537 bytes follow the last record"},
      {cut, parse_error(cut)},
      {small_file(), ""},
  };
  // Shared by all the cases on purpose; a new buffer for each would leave nothing behind for the
  // next file to trip over.
  GrowingBytes buffer;
  for (const auto& c : cases) {
    const auto path = dir_ / "input.vorn";
    write_file(path, c.bytes);
    auto input = InputFile::open(path);
    ASSERT_TRUE(input);
    EventLog read, visited;
    auto done = visit_vorn_file(*input, {}, read, buffer);
    if (!c.detail.empty()) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().detail, c.detail);
      // Events logged before a refusal are not compared. The valid file after the two refused ones
      // shows that the buffer can still be used.
      continue;
    }
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_TRUE(visit_vorn_bytes(c.bytes, visited));
    EXPECT_EQ(read.lines, visited.lines);
  }
}

}  // namespace
}  // namespace skald
