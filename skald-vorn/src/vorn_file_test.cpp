/*
 * Pins the bytes of Vorn documents and the behaviour of writing them to disk. Two small documents
 * are spelled out byte by byte; larger ones are built in step with an independent encoder whose
 * output must match. A record's size stands ahead of its contents, so expected records are built
 * from the inside out: children first, then the head that counts them. File tests write into a
 * scratch directory and, where calls must fail or be counted, pass a fault-injecting file system
 * through the write options. After a failure they check the names in the directory, so that a
 * left-over temporary file shows.
 */
#include "skald/vorn_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_file_system.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"

namespace skald {
namespace {

namespace fs = std::filesystem;
using orvane::testing_support::failure;
using orvane::testing_support::Fault;
using orvane::testing_support::FaultyFileSystem;
using orvane::testing_support::IoOp;
using orvane::testing_support::on_every;
using orvane::testing_support::on_nth;
using orvane::testing_support::read_std_bytes;
using orvane::testing_support::ScratchDir;
using orvane::testing_support::short_transfer;
using orvane::testing_support::write_file;
using Bytes = std::vector<std::byte>;

// Takes ints because std::byte has no implicit conversion from a number; values must lie in 0 to
// 255 to survive the cast.
Bytes bytes_of(std::initializer_list<int> list) {
  Bytes out;
  for (int b : list) out.push_back(static_cast<std::byte>(b));
  return out;
}

VornFile file_with(VornNode root) {
  VornFile file;
  file.add_root(std::move(root));
  return file;
}

// Reports a refused document without ending the test: the empty vector returned then fails the
// caller's comparison as well. The error is read only when the expectation fails, so a document
// that succeeds never touches it.
Bytes to_bytes(const VornFile& file) {
  auto bytes = file.to_bytes();
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  return bytes.value_or(Bytes{});
}

// 16 bytes of header and a bare node head of 24: identifier 4, size 4, hash 8, property count 4,
// child count 4. The size field holds 24 because a record counts its own head. The bytes are
// literal here so that a mistake shared by the writer and the encoder below would still show.
TEST(VornFile, EmptyRootIs40Bytes) {
  Bytes expected =
      bytes_of({0x76, 0x6F, 0x72, 0x6E, 1,    0,    0,    0,    1, 0, 0, 0, 0, 0, 0, 0,  // header
                0x72, 0x6F, 0x6F, 0x74, 24,   0,    0,    0,                             // "root", size
                0x46, 0x45, 0x4C, 0x4B, 0x41, 0x54, 0x4F, 0x53,                          // first hash
                0,    0,    0,    0,    0,    0,    0,    0});
  EXPECT_EQ(to_bytes(file_with(VornNode::make_root())), expected);
}

VornNode one_string_tree() {
  VornNode root = VornNode::make_root();
  root.add_child(VornNodeId::inst).add_property(VornPropertyType::s, "n").append(std::string("ab"));
  return root;
}

// Header 16, root head 24, then the inst record of 36: its head 24, the property's head 8, the
// name 1 and "ab" with its closing nul 3. The root's size is 0x3C = 60, its own head plus those
// 36. The inst's hash starts with 0x47 where the root's starts with 0x46: little-endian, it is the
// next number.
const Bytes k76Bytes = bytes_of({
    0x76, 0x6F, 0x72, 0x6E, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x72, 0x6F, 0x6F, 0x74, 0x3C, 0x00, 0x00, 0x00, 0x46, 0x45, 0x4C, 0x4B, 0x41, 0x54, 0x4F, 0x53,  //
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x69, 0x6E, 0x73, 0x74, 0x24, 0x00, 0x00, 0x00,  //
    0x47, 0x45, 0x4C, 0x4B, 0x41, 0x54, 0x4F, 0x53, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x73, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x6E, 0x61, 0x62, 0x00,
});

TEST(VornFile, OneStringPropertyIs76Bytes) {
  VornFile file = file_with(one_string_tree());
  EXPECT_EQ(to_bytes(file), k76Bytes);
  // A node's size is that of its record without the file header: 24 + 36 = 60 for the root, which
  // leaves 16 of the 76 bytes.
  EXPECT_EQ(node_size(file.roots()[0]), 60u);
  EXPECT_EQ(node_size(*file.roots()[0].children().begin()), 36u);
}

// An independent encoder for the expectations below: plain appends, no
// buffering, written from the format description.
struct Expect {
  Bytes out;
  // The argument's type sets the width: 1u appends four bytes, std::uint8_t{0} one. Callers must
  // therefore spell the type of the field. Shifting the value instead of copying its memory gives
  // little-endian bytes on any machine.
  template <class T>
  Expect& le(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out.push_back(static_cast<std::byte>((std::uint64_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  // Goes through the bits, so that a negative zero or a NaN is compared exactly.
  Expect& f32(float v) { return le(std::bit_cast<std::uint32_t>(v)); }
  Expect& text(std::string_view s) {
    for (char c : s) out.push_back(static_cast<std::byte>(c));
    return *this;
  }
  // Writes only the 24-byte head. `size` must already count this head, the properties and all
  // child records; the caller appends those afterwards, properties first.
  Expect& node(const char* id, std::uint32_t size, std::uint64_t hash, std::uint32_t props,
               std::uint32_t kids) {
    return text(id).le(size).le(hash).le(props).le(kids);
  }
  // Writes the 8-byte head and the name, which has no terminator since its length is in the head.
  // The caller appends `count` values; a string's value needs its closing nul added by hand.
  Expect& prop(std::uint16_t type, std::string_view name, std::uint32_t count) {
    return le(type).le(static_cast<std::uint16_t>(name.size())).le(count).text(name);
  }
};

TEST(VornFile, PropertiesComeBeforeChildrenWhateverTheBuildOrder) {
  VornNode root = VornNode::make_root();
  VornNode& inst = root.add_child(VornNodeId::inst);
  // Added as "P" but expected as "p" below: names reach the file in lower case. The second,
  // identical property must stay a record of its own rather than replace or merge with the first.
  inst.add_property(VornPropertyType::v3, "P").append(VornVec3{1, 2, 3});
  inst.add_property(VornPropertyType::v3, "P").append(VornVec3{1, 2, 3});
  VornNode& file = inst.add_child(VornNodeId::file);
  file.add_property(VornPropertyType::s, "p").append(std::string(""));
  // From here on properties are added after the child exists; in the file they must still precede
  // it. The value is the child's hash, which is the first hash plus 2 because the file node is the
  // third one made.
  inst.add_property(VornPropertyType::l, "rf").append(file.hash());
  VornProperty& v3 = inst.add_property(VornPropertyType::v3, "two");
  v3.append(VornVec3{1, 2, 3});
  v3.append(VornVec3{4, 5, 6});
  inst.add_property(VornPropertyType::v4, "q").append(VornVec4{0.5f, -1, 2, 3});
  // A property without values is still written: its head with a count of 0, and its name.
  inst.add_property(VornPropertyType::b, "none");

  // Node head, property head, one-letter name and the lone nul of an empty string: 34 bytes.
  const std::uint32_t file_size = 24 + 8 + 1 + 1;
  // In the order of the records: the head, two "p", "rf", "two", "q", "none" and the child, 24 +
  // 42 + 18 + 35 + 25 + 12 + 34 = 190. The root's size is then 214.
  const std::uint32_t inst_size =
      24 + 2 * (8 + 1 + 12) + (8 + 2 + 8) + (8 + 3 + 24) + (8 + 1 + 16) + (8 + 4) + file_size;
  Expect e;
  e.text("vorn").le(1u).le(1u).le(0u);
  e.node("root", 24 + inst_size, kVornFirstHash, 0, 1);
  e.node("inst", inst_size, kVornFirstHash + 1, 6, 1);
  for (int i = 0; i < 2; ++i) e.prop(0x7633, "p", 1).f32(1).f32(2).f32(3);
  e.prop(0x6C, "rf", 1).le(kVornFirstHash + 2);
  e.prop(0x7633, "two", 2).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
  e.prop(0x7634, "q", 1).f32(0.5f).f32(-1).f32(2).f32(3);
  e.prop(0x62, "none", 0);
  e.node("file", file_size, kVornFirstHash + 2, 1, 0);
  e.prop(0x73, "p", 1).le(std::uint8_t{0});

  Bytes got = to_bytes(file_with(std::move(root)));
  EXPECT_EQ(got, e.out);
  // The v3 type code reads 33 76 in the file.
  ASSERT_GT(got.size(), 66u);
  // Offset 64 is where the first property starts: 16 bytes of header, 24 of the root's head and 24
  // of the inst's.
  EXPECT_EQ(got[64], std::byte{0x33});
  EXPECT_EQ(got[65], std::byte{0x76});
}

// The integers have a different value in each byte, so that a swapped order shows. The
// floating-point values are a NaN with a payload, the negative double nearest zero and a negative
// zero: a writer that did arithmetic on them instead of copying their bits could change them.
TEST(VornFile, EveryKindIsEncodedLittleEndian) {
  VornNode root = VornNode::make_root();
  root.add_property(VornPropertyType::b, "b").append(std::uint8_t{0x12});
  root.add_property(VornPropertyType::h, "h").append(std::uint16_t{0x1234});
  root.add_property(VornPropertyType::i, "i").append(std::uint32_t{0x12345678});
  root.add_property(VornPropertyType::l, "l").append(std::uint64_t{0x0102030405060708});
  root.add_property(VornPropertyType::f, "f").append(std::bit_cast<float>(0x7FC12345u));
  root.add_property(VornPropertyType::d, "d").append(std::bit_cast<double>(0x8000000000000001u));
  root.add_property(VornPropertyType::v2, "v").append(VornVec2{1, -0.0f});
  Expect e;
  e.text("vorn").le(1u).le(1u).le(0u);
  // Seven properties of 8 bytes of head and a one-letter name, then the values in order: 24 + 63 +
  // 35 = 122.
  e.node("root", 24 + 7 * 9 + 1 + 2 + 4 + 8 + 4 + 8 + 8, kVornFirstHash, 7, 0);
  e.prop(0x62, "b", 1).le(std::uint8_t{0x12});
  e.prop(0x68, "h", 1).le(std::uint16_t{0x1234});
  e.prop(0x69, "i", 1).le(std::uint32_t{0x12345678});
  e.prop(0x6C, "l", 1).le(std::uint64_t{0x0102030405060708});
  e.prop(0x66, "f", 1).le(0x7FC12345u);
  e.prop(0x64, "d", 1).le(std::uint64_t{0x8000000000000001u});
  e.prop(0x7632, "v", 1).f32(1).le(0x80000000u);
  EXPECT_EQ(to_bytes(file_with(std::move(root))), e.out);
}

// One-valued properties of every kind, names on both sides of 8 bytes and
// strings on both sides of multiples of 16, over many pages of the tree and
// buffers of the writer: each record holds exactly its own bytes.
TEST(VornFile, OneValuedRecordsOfEveryShapeAtEveryPlace) {
  VornNode root = VornNode::make_root();
  Expect body;
  std::uint32_t children_size = 0;
  // Kind, name length and text length repeat every 5, 11 and 41 entries. These numbers share no
  // factor, so 5 * 11 * 41 = 2,255 entries go through every combination, and 3,000 cover them all.
  // A smaller count could leave some out.
  const int kEntries = 3000;
  for (int k = 0; k < kEntries; ++k) {
    VornNode& node = root.add_child(VornNodeId::file);
    const std::string name(k % 11, 'n');
    const std::string text(k % 41, static_cast<char>('a' + k % 26));
    // The product wraps at 2^32. The multiplier is odd, so every entry gets a different number.
    const auto bits = static_cast<std::uint32_t>(k) * 0x9E3779B9u;
    std::uint32_t size = 24;
    switch (k % 5) {
      case 0:
        node.add_property(VornPropertyType::b, name).append(static_cast<std::uint8_t>(bits));
        // The assignment inside the argument also leaves the record's size in `size`, for the sum
        // after the switch. Nodes are numbered as they are made, the root first, so entry k has
        // the first hash plus 1 + k.
        body.node("file", size += 8 + std::uint32_t(name.size()) + 1, kVornFirstHash + 1 + k, 1, 0);
        body.prop(0x62, name, 1).le(static_cast<std::uint8_t>(bits));
        break;
      case 1:
        node.add_property(VornPropertyType::h, name).append(static_cast<std::uint16_t>(bits));
        body.node("file", size += 8 + std::uint32_t(name.size()) + 2, kVornFirstHash + 1 + k, 1, 0);
        body.prop(0x68, name, 1).le(static_cast<std::uint16_t>(bits));
        break;
      case 2:
        // The shift moves the bits up to position 62, so that the upper half of the 64-bit value
        // is tested too; the 1 keeps its lowest byte from being zero.
        node.add_property(VornPropertyType::l, name).append(std::uint64_t{bits} << 31 | 1);
        body.node("file", size += 8 + std::uint32_t(name.size()) + 8, kVornFirstHash + 1 + k, 1, 0);
        body.prop(0x6C, name, 1).le(std::uint64_t{bits} << 31 | 1);
        break;
      case 3:
        node.add_property(VornPropertyType::v4, name).append(VornVec4{float(k), 1, 2, 3});
        body.node("file", size += 8 + std::uint32_t(name.size()) + 16, kVornFirstHash + 1 + k, 1, 0);
        body.prop(0x7634, name, 1).f32(float(k)).f32(1).f32(2).f32(3);
        break;
      default:
        node.add_property(VornPropertyType::s, name).append(text);
        body.node("file", size += 8 + std::uint32_t(name.size() + text.size()) + 1, kVornFirstHash + 1 + k, 1,
                  0);
        body.prop(0x73, name, 1).text(text).le(std::uint8_t{0});
        break;
    }
    children_size += size;
  }
  // The root's head can be encoded only now, as it needs the sum of all the children's sizes; the
  // finished children are appended behind it.
  Expect e;
  e.text("vorn").le(1u).le(1u).le(0u);
  e.node("root", 24 + children_size, kVornFirstHash, 0, kEntries);
  e.out.insert(e.out.end(), body.out.begin(), body.out.end());
  // Guards the test itself: with a larger buffer or fewer entries the records would no longer meet
  // enough buffer ends.
  ASSERT_GT(e.out.size(), 8 * kVornWriteBufferSize);
  EXPECT_EQ(to_bytes(file_with(std::move(root))), e.out);
}

// A node as the file holds it, for the expectations of nested trees: its
// record is encoded recursively, each size summed from what it holds.
struct RefNode {
  const char* id;
  std::uint64_t hash;
  Expect properties;
  std::uint32_t property_count = 0;
  std::vector<RefNode> children;

  // Recursive: the test's trees are five levels deep.
  Bytes record() const {  // NOLINT(misc-no-recursion)
    // The contents are encoded first because the head in front of them needs their length.
    // Properties come before children here whatever order grow() added them in. Each level copies
    // the bytes of those below it, which is acceptable only for shallow trees.
    Bytes inside = properties.out;
    for (const RefNode& child : children) {
      const Bytes r = child.record();
      inside.insert(inside.end(), r.begin(), r.end());
    }
    Expect e;
    e.node(id, static_cast<std::uint32_t>(24 + inside.size()), hash, property_count,
           static_cast<std::uint32_t>(children.size()));
    e.out.insert(e.out.end(), inside.begin(), inside.end());
    return e.out;
  }
};

// Builds a subtree of `depth` more levels below `node` and its reference
// `ref` in step: properties of several values and long strings, some added
// after the node's children, children of every identifier. Recursive,
// `depth` levels.
void grow(VornNode& node, RefNode& ref, int depth, std::uint32_t& seed,  // NOLINT(misc-no-recursion)
          std::uint64_t& hash) {
  // A generator with 32-bit wraparound. `seed` belongs to the caller, so the sequence runs on
  // through siblings and levels, and the same start gives the same trees on every run. Adding,
  // dropping or moving a call changes every later choice.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Every property goes to the node and to the reference in the same step, and the reference's
  // count grows with it.
  auto add_properties = [&](std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string name(next() % 12, static_cast<char>('a' + i));
      ++ref.property_count;
      if (next() % 3 == 0) {
        // A string of up to 3 buffers, so that records meet the buffer's end
        // at every offset and pieces pass it whole.
        const std::string text(next() % 3 == 0 ? next() % (3 * kVornWriteBufferSize) : next() % 50, 'q');
        node.add_property(VornPropertyType::s, name).append(text);
        ref.properties.prop(0x73, name, 1).text(text).le(std::uint8_t{0});
      } else {
        // From none to three values; with none, the record is just head and name.
        const std::uint32_t values = next() % 4;
        VornProperty& p = node.add_property(VornPropertyType::v3, name);
        ref.properties.prop(0x7633, name, values);
        for (std::uint32_t v = 0; v < values; ++v) {
          // Converting the 64-bit hash to float rounds it. The reference makes the same
          // conversion, so the two sides still agree.
          p.append(VornVec3{float(v), float(hash), 1});
          ref.properties.f32(float(v)).f32(float(hash)).f32(1);
        }
      }
    }
  };
  // Up to two properties before the children and, at the end, up to one after them. The reference
  // collects both groups in `properties`, so the late one is expected ahead of the children.
  add_properties(next() % 3);
  if (depth > 0) {
    const std::uint32_t children = next() % 4;
    for (std::uint32_t c = 0; c < children; ++c) {
      static constexpr std::pair<VornNodeId, const char*> kIds[] = {
          {VornNodeId::root, "root"}, {VornNodeId::inst, "inst"}, {VornNodeId::file, "file"}};
      const auto& [id, text] = kIds[next() % 3];
      // The hash is taken before the recursion: a node is numbered when it is made, ahead of its
      // descendants and of its next sibling. The reference to the new entry holds during the call
      // below, which adds only to that entry's own list; the next push_back here may move it.
      ref.children.push_back({text, hash++, {}, 0, {}});
      grow(node.add_child(id), ref.children.back(), depth - 1, seed, hash);
    }
  }
  add_properties(next() % 2);
}

// Trees of other shapes than the conversion's, nested to several depths and
// large enough that records open and close on both sides of many buffers'
// ends: every record holds exactly its own bytes and its size counts them.
TEST(VornFile, NestedTreesOfEveryShapeAcrossBuffers) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    VornNode root = VornNode::make_root();
    RefNode ref{"root", kVornFirstHash, {}, 0, {}};
    // The root has the first hash, so numbering goes on from the next. One counter serves the
    // whole tree.
    std::uint64_t hash = kVornFirstHash + 1;
    for (int k = 0; k < 40; ++k) {
      ref.children.push_back({"inst", hash++, {}, 0, {}});
      grow(root.add_child(VornNodeId::inst), ref.children.back(), 4, seed, hash);
    }
    Expect e;
    e.text("vorn").le(1u).le(1u).le(0u);
    const Bytes record = ref.record();
    e.out.insert(e.out.end(), record.begin(), record.end());
    // Guards the test itself: a tree that turned out small would cross few buffer ends.
    ASSERT_GT(e.out.size(), 20 * kVornWriteBufferSize) << seed;
    VornFile file = file_with(std::move(root));
    EXPECT_EQ(to_bytes(file), e.out) << seed;
    // The size computed without writing must equal the length of the root's record, which excludes
    // the 16 bytes of header.
    EXPECT_EQ(node_size(file.roots()[0]), record.size()) << seed;
    ScratchDir dir;
    ASSERT_TRUE(file.write(dir.path() / "nested.vorn"));
    EXPECT_EQ(read_std_bytes(dir.path() / "nested.vorn"), e.out) << seed;
  }
}

// A file of many pieces, some larger than the whole buffer, so that pieces
// meet the buffer's end at every offset: the content must not change.
struct BigScene {
  // The document and the bytes it must produce, built side by side so that the tests need no
  // second description of the scene.
  VornFile file;
  Bytes expected;
};
BigScene big_scene() {
  BigScene scene;
  VornNode root = VornNode::make_root();
  Expect body;
  std::uint32_t children_size = 0;
  const int kEntries = 700;
  for (int k = 0; k < kEntries; ++k) {
    VornNode& inst = root.add_child(VornNodeId::inst);
    // From 2 to 40 characters, and different for every entry because of the number, so that
    // swapped or repeated records show.
    std::string model = std::string(k % 37, 'm') + "/" + std::to_string(k);
    // Name and value of "m" make one piece: longer than the buffer, exactly
    // as long, one byte shorter.
    if (k == 300) model = std::string(20000, 'x');
    // The piece also holds the one-letter name and the closing nul: 8,190 characters make 8,192
    // bytes, 8,189 make 8,191 and 20,000 make 20,002. These lengths are tied to the buffer's size
    // and must change with it.
    if (k == 301) model = std::string(8190, 'y');
    if (k == 302) model = std::string(8189, 'z');
    inst.add_property(VornPropertyType::v3, "p").append(VornVec3{float(k), 2, 3});
    inst.add_property(VornPropertyType::s, "m").append(model);
    // Entry 0 has the model "/0": 24 + 21 + (8 + 1 + 2 + 1) = 57 bytes.
    const std::uint32_t size = 24 + (8 + 1 + 12) + (8 + 1 + std::uint32_t(model.size()) + 1);
    body.node("inst", size, kVornFirstHash + 1 + k, 2, 0);
    body.prop(0x7633, "p", 1).f32(float(k)).f32(2).f32(3);
    body.prop(0x73, "m", 1).text(model).le(std::uint8_t{0});
    children_size += size;
  }
  Expect e;
  e.text("vorn").le(1u).le(1u).le(0u);
  e.node("root", 24 + children_size, kVornFirstHash, 0, kEntries);
  e.out.insert(e.out.end(), body.out.begin(), body.out.end());
  scene.expected = std::move(e.out);
  scene.file.add_root(std::move(root));
  return scene;
}

TEST(VornFile, FilesLargerThanTheBufferHoldExactlyTheRecords) {
  BigScene scene = big_scene();
  ASSERT_GT(scene.expected.size(), 5 * kVornWriteBufferSize);
  // The same document goes through both outputs, memory and file, against one expectation.
  EXPECT_EQ(to_bytes(scene.file), scene.expected);
  ScratchDir dir;
  ASSERT_TRUE(scene.file.write(dir.path() / "big.vorn"));
  EXPECT_EQ(read_std_bytes(dir.path() / "big.vorn"), scene.expected);
}

// All output passes through the buffer: the file system sees large writes,
// never the many small pieces, and every write but the last ends on a
// multiple of the buffer size, so the system takes whole pages.
TEST(VornFile, WritesReachTheFileInWholeBuffers) {
  BigScene scene = big_scene();
  std::vector<std::size_t> writes;
  ScratchDir dir;
  {
    // Given no faults, it only records what is asked of it. The sizes are copied out before it
    // goes out of scope.
    FaultyFileSystem faults;
    ASSERT_TRUE(scene.file.write(dir.path() / "big.vorn", {.file_system = &faults}));
    writes = faults.requested(IoOp::write);
  }
  ASSERT_FALSE(writes.empty());
  std::size_t total = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    total += writes[i];
    // The last write takes the rest and may have any length above zero.
    if (i + 1 < writes.size()) {
      EXPECT_EQ(writes[i] % kVornWriteBufferSize, 0u) << "write " << i;
    }
  }
  EXPECT_EQ(total, scene.expected.size());
  EXPECT_GT(writes.back(), 0u);
  // Whole buffers' worth of the scene's 20,002-byte piece go to the file
  // without a copy, in a write larger than the buffer.
  EXPECT_TRUE(std::ranges::any_of(writes, [](std::size_t n) { return n > kVornWriteBufferSize; }));
  // Whole buffers and one rest: 20,000 bytes through a buffer of 8,192 would allow 2 + 1 writes.
  EXPECT_LE(writes.size(), total / kVornWriteBufferSize + 1);
}

TEST(VornFile, OutputPathGetsTheVornExtension) {
  // Only the last extension of the last component changes. In "..x" the last dot is the second
  // character, so "." is kept and the result is "..vorn"; in ".hidden" it is the first, so the
  // whole name is kept. Paths that end in a separator, "." or ".." name no file and come back as
  // given.
  struct Case {
    fs::path given, expected;
  } cases[] = {
      {"dir/out.bin", "dir/out.vorn"},
      {"out", "out.vorn"},
      {".hidden", ".hidden.vorn"},
      {"a.b.vorn", "a.b.vorn"},
      {"a.vorn", "a.vorn"},
      {"tree.lod_map.vorn", "tree.lod_map.vorn"},
      {"a.", "a.vorn"},
      {"..x", "..vorn"},
      {"dir/.x.y", "dir/.x.vorn"},
      {"dir/..", "dir/.."},
      {".", "."},
      {"dir/", "dir/"},
      {"/", "/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vorn_output_path(c.given), c.expected) << c.given;
#ifdef _WIN32
  EXPECT_EQ(vorn_output_path(L"D:\\maps\\name_map.x"), fs::path(L"D:\\maps\\name_map.vorn"));
  // A drive with or without its root directory has no file name and stays as it is, while "D:x.y"
  // names a file relative to the drive.
  EXPECT_EQ(vorn_output_path(L"D:"), fs::path(L"D:"));
  EXPECT_EQ(vorn_output_path(L"D:\\"), fs::path(L"D:\\"));
  EXPECT_EQ(vorn_output_path(L"D:x.y"), fs::path(L"D:x.vorn"));
#endif
}

TEST(VornFile, WriteSetsTheExtensionAndReplacesALongerFile) {
  ScratchDir dir;
  // Far longer than the 76 bytes that replace it: were the old file overwritten in place without
  // being cut, its tail would show. The name given is "out.bin", so the listing also proves that
  // no file of that name, and no temporary one, is left.
  write_file(dir.path() / "out.vorn", std::string(5000, 'z'));
  ASSERT_TRUE(file_with(one_string_tree()).write(dir.path() / "out.bin"));
  EXPECT_EQ(read_std_bytes(dir.path() / "out.vorn"), k76Bytes);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.vorn"});
}

TEST(VornFile, EqualDocumentsHaveEqualTrees) {
  // Each call builds a tree of its own, so equality has to come from the contents and not from
  // shared memory.
  EXPECT_EQ(file_with(one_string_tree()), file_with(one_string_tree()));
  EXPECT_FALSE(file_with(one_string_tree()) == file_with(VornNode::make_root()));
  EXPECT_FALSE(file_with(one_string_tree()) == VornFile{});
}

// Built and written separately, the two files may differ in nothing: no address, time or left-over
// memory may get into the output.
TEST(VornFile, SameTreeTwiceGivesIdenticalFiles) {
  ScratchDir dir;
  ASSERT_TRUE(file_with(one_string_tree()).write(dir.path() / "a.vorn"));
  ASSERT_TRUE(file_with(one_string_tree()).write(dir.path() / "b.vorn"));
  EXPECT_EQ(read_std_bytes(dir.path() / "a.vorn"), read_std_bytes(dir.path() / "b.vorn"));
}

TEST(VornFile, MissingDirectoryAndDirectoryTargetFailWithoutTrace) {
  ScratchDir dir;
  // The missing directories must not be made on the way: the scratch directory stays empty.
  auto missing = file_with(one_string_tree()).write(dir.path() / "no" / "such" / "out.vorn");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::system);
  EXPECT_TRUE(dir.names().empty());

  fs::create_directory(dir.path() / "taken.vorn");
  // With a file inside, a directory that was replaced or emptied would be noticed.
  write_file(dir.path() / "taken.vorn" / "inside", "keep");
  auto onto_dir = file_with(one_string_tree()).write(dir.path() / "taken.vorn");
  ASSERT_FALSE(onto_dir);
  EXPECT_EQ(onto_dir.error().kind, IoErrorKind::system);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.vorn"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken.vorn"));
  EXPECT_EQ(read_std_bytes(dir.path() / "taken.vorn" / "inside"), bytes_of({'k', 'e', 'e', 'p'}));
}

TEST(VornFile, UnwritableTreesAreRefusedBeforeAnyFileIsCreated) {
  // Each case breaks one rule of the format: a value that does not fit its property's type, a nul
  // inside a string that a nul ends, and a name of 70,000 bytes where the length field holds at
  // most 65,535. Two of them sit in a child, so the check of a root has to reach its descendants.
  struct Case {
    const char* what;
    void (*spoil)(VornNode&);
  } cases[] = {
      {"wrong kind", [](VornNode& r) { r.add_property(VornPropertyType::l, "rf").append(VornVec3{}); }},
      {"nul in string",
       [](VornNode& r) {
         r.add_child(VornNodeId::file).add_property(VornPropertyType::s, "p").append(std::string(1, '\0'));
       }},
      {"name too long",
       [](VornNode& r) {
         r.add_child(VornNodeId::inst).add_property(VornPropertyType::b, std::string(70000, 'n'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.path() / "out.vorn", "earlier");
    VornNode root = VornNode::make_root();
    c.spoil(root);
    VornFile file = file_with(std::move(root));
    FaultyFileSystem faults;
    auto written = file.write(dir.path() / "out.vorn", {.file_system = &faults});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoErrorKind::invalid_data);
    // The three calls that could open an output are counted together: the refusal has to come
    // before any of them, not from cleaning up afterwards.
    EXPECT_EQ(
        faults.calls(IoOp::create) + faults.calls(IoOp::create_unnamed) + faults.calls(IoOp::open_in_place),
        0u);
    EXPECT_EQ(read_std_bytes(dir.path() / "out.vorn"), bytes_of({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.vorn"});
    // The output in memory runs the same check and refuses the tree too.
    EXPECT_FALSE(file.to_bytes());
  }
}

// Every single write of a conversion failing, or taking nothing, or taking
// only part: a failure leaves the earlier output as it was and no temporary
// file; a short write is completed.
TEST(VornFile, AnyFailingWriteLeavesTheEarlierOutputIntact) {
  BigScene scene = big_scene();
  ScratchDir dir;
  const fs::path target = dir.path() / "scene.vorn";
  std::size_t writes = 0;
  {
    // A run without faults counts the writes, so that the loop below can hit each of them in turn.
    FaultyFileSystem count;
    ASSERT_TRUE(scene.file.write(target, {.file_system = &count}));
    writes = count.calls(IoOp::write);
  }
  ASSERT_GT(writes, 3u);
  // A write that takes nothing must end as an error, since repeating it might never finish; one
  // that takes 5 bytes must be followed by the rest.
  struct Mode {
    const char* what;
    Fault fault;
    bool succeeds;
  } modes[] = {
      {"fails", failure(28), false},
      {"takes nothing", short_transfer(0), false},
      {"takes a little", short_transfer(5), true},
  };
  for (const Mode& mode : modes) {
    for (std::size_t k = 0; k < writes; ++k) {
      SCOPED_TRACE(std::string(mode.what) + " at write " + std::to_string(k));
      // Put back for every round, because a round that succeeds replaces it.
      write_file(target, "earlier output");
      FaultyFileSystem faults({on_nth(IoOp::write, k, mode.fault)});
      auto written = scene.file.write(target, {.file_system = &faults});
      // Proves that write k was reached and hit; otherwise a round without a fault could pass for
      // one that coped with it.
      EXPECT_EQ(faults.injected(), 1u);
      EXPECT_EQ(written.has_value(), mode.succeeds);
      if (mode.succeeds)
        EXPECT_EQ(read_std_bytes(target), scene.expected);
      else
        EXPECT_EQ(read_std_bytes(target), Bytes(reinterpret_cast<const std::byte*>("earlier output"),
                                                reinterpret_cast<const std::byte*>("earlier output") + 14));
      EXPECT_EQ(dir.names(), std::vector<std::string>{"scene.vorn"});
    }
  }
}

TEST(VornFile, FailingCreateSyncOrRenameLeavesTheEarlierOutputIntact) {
  // One stage each: making the temporary file, bringing it to disk, and putting it in the target's
  // place. The stage fails on every call, so a second attempt cannot get past it.
  for (IoOp failing : {IoOp::create_unnamed, IoOp::sync, IoOp::rename}) {
    SCOPED_TRACE(static_cast<int>(failing));
    ScratchDir dir;
    write_file(dir.path() / "out.vorn", "earlier");
    // 29: neither a permission error nor a busy file, on either system.
    FaultyFileSystem faults({on_every(failing, failure(29))});
    auto written = file_with(one_string_tree()).write(dir.path() / "out.vorn", {.file_system = &faults});
    ASSERT_FALSE(written);
    // The detail is taken from the error itself, so only the kind and the code are really
    // compared.
    EXPECT_EQ(written.error(), IoError::system(29, written.error().detail));
    EXPECT_EQ(read_std_bytes(dir.path() / "out.vorn"), bytes_of({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.vorn"});
  }
}

TEST(VornFile, RootsAreWrittenInOrder) {
  VornFile file;
  file.add_root(VornNode::make_root());
  // A root may have any identifier and a hash chosen by the caller. The header's third number
  // counts the roots, here 2.
  file.add_root(VornNode::make_node(VornNodeId::file, 7));
  Expect e;
  e.text("vorn").le(1u).le(2u).le(0u);
  e.node("root", 24, kVornFirstHash, 0, 0);
  e.node("file", 24, 7, 0, 0);
  EXPECT_EQ(to_bytes(file), e.out);
  // Without roots the document is valid and consists of the header alone, with a count of 0.
  EXPECT_EQ(to_bytes(VornFile{}), Expect{}.text("vorn").le(1u).le(0u).le(0u).out);
}

// Record sizes of deep trees are computed without recursion.
TEST(VornFile, DeepTreesAreSizedAndWritten) {
  VornNode root = VornNode::make_root();
  VornNode* at = &root;
  constexpr std::uint32_t kDepth = 100000;
  // Every node goes below the last one, which makes a single chain. Code that called itself once
  // per level would need 100,000 nested calls here.
  for (std::uint32_t i = 0; i < kDepth; ++i) at = &at->add_child(VornNodeId::inst);
  EXPECT_EQ(node_size(root), 24u * (kDepth + 1));
  VornFile file = file_with(std::move(root));
  Bytes bytes = to_bytes(file);
  ASSERT_EQ(bytes.size(), 16 + 24u * (kDepth + 1));
  // Each node's size, little-endian whatever the machine: the records of
  // its descendants and its own.
  for (std::uint32_t depth = 0; depth <= kDepth; ++depth) {
    // Without properties, a node's only child follows its head directly, so the record at `depth`
    // starts 24 * depth bytes after the header; its size field comes after the 4-byte identifier.
    const auto size = bytes.begin() + 16 + 24 * std::ptrdiff_t{depth} + 4;
    // Sizes shrink by one head per level: 2,400,024 at the root, 48 at the last node but one and
    // 24 at the last.
    ASSERT_EQ(Bytes(size, size + 4), Expect{}.le(24u * (kDepth + 1 - depth)).out) << depth;
  }
}

}  // namespace
}  // namespace skald
