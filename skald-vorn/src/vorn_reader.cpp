#include "skald/vorn_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skald/file_io.hpp"
#include "skald/little_endian.hpp"
#include "skald/utf8.hpp"

namespace skald {
namespace {

constexpr std::size_t kFileHeaderSize = 16;
constexpr std::size_t kNodeHeaderSize = 24;
constexpr std::size_t kPropertyHeaderSize = 8;

std::string hex(std::uint64_t value) {
  char text[2 + 16];
  text[0] = '0';
  text[1] = 'x';
  auto end = std::to_chars(text + 2, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

std::string dec(std::uint64_t value) { return std::to_string(value); }

IoError invalid_at(std::size_t offset, std::string_view reason) {
  std::string detail = "offset " + hex(offset) + ": ";
  detail += reason;
  return IoError::invalid_data(std::move(detail));
}

VornValue decode_fixed(VornPropertyType type, const std::byte* at) {
  switch (type) {
    case VornPropertyType::b:
      return std::to_integer<std::uint8_t>(*at);
    case VornPropertyType::h:
      return load_le<std::uint16_t>(at);
    case VornPropertyType::i:
      return load_le<std::uint32_t>(at);
    case VornPropertyType::l:
      return load_le<std::uint64_t>(at);
    case VornPropertyType::f:
      return load_le<float>(at);
    case VornPropertyType::d:
      return load_le<double>(at);
    case VornPropertyType::v2:
      return VornVec2{load_le<float>(at), load_le<float>(at + 4)};
    case VornPropertyType::v3:
      return VornVec3{load_le<float>(at), load_le<float>(at + 4), load_le<float>(at + 8)};
    case VornPropertyType::v4:
      return VornVec4{load_le<float>(at), load_le<float>(at + 4), load_le<float>(at + 8),
                      load_le<float>(at + 12)};
    case VornPropertyType::s:
      break;
  }
  return std::uint8_t{0};  // not reached: strings are decoded apart
}

bool is_lower_case_identifier(std::uint32_t id) {
  for (int i = 0; i < 4; ++i) {
    const unsigned letter = (id >> (8 * i)) & 0xFF;
    if (letter < 'a' || letter > 'z') return false;
  }
  return true;
}

std::string_view as_text(const std::byte* at, std::size_t size) {
  return {reinterpret_cast<const char*>(at), size};
}

// The end of the bytes a field may use: the end of the file (for roots) or of
// the record that encloses it. Named in messages.
struct Bound {
  std::size_t end;
  std::size_t record_start;
  bool is_file;

  std::string describe() const {
    return is_file ? std::string("the end of the file") : "the end of the record at " + hex(record_start);
  }
};

struct NodeHeader {
  VornNodeId id;
  std::uint64_t hash;
  std::uint32_t property_count;
  std::uint32_t child_count;
  std::size_t start;
  std::size_t end;
};

// A node whose children are still being read.
struct Frame {
  VornNode* node;
  std::size_t start;
  std::size_t end;
  std::uint32_t children_left;
};

class Parser {
 public:
  // `whole_file`: `bytes` are the whole file, not only its first bytes.
  Parser(std::span<const std::byte> bytes, bool whole_file) : bytes_(bytes), whole_file_(whole_file) {}

  IoResult<VornFile> parse() {
    auto root_count = read_file_header();
    if (!root_count) return std::unexpected(root_count.error());
    if (auto counted = check_root_count(*root_count); !counted) return std::unexpected(counted.error());
    VornFile file;
    const Bound file_bound{bytes_.size(), 0, true};
    for (std::uint32_t r = 0; r < *root_count; ++r) {
      auto header = read_node_header(file_bound);
      if (!header) return std::unexpected(header.error());
      VornNode root = VornNode::make_node(header->id, header->hash);
      if (auto done = read_node_body(root, *header); !done) return std::unexpected(done.error());
      file.add_root(std::move(root));
    }
    if (pos_ != bytes_.size()) {
      const std::size_t extra = bytes_.size() - pos_;
      return std::unexpected(invalid_at(pos_, (whole_file_ ? "" : "at least ") + dec(extra) +
                                                  (extra == 1 ? " byte follows" : " bytes follow") +
                                                  " the last record"));
    }
    return file;
  }

  // Reads and checks the 16-byte file header; returns the root count.
  IoResult<std::uint32_t> read_file_header() {
    static constexpr std::string_view kMagic = "vorn";
    const std::size_t size = bytes_.size();
    // A file too short for the magic is judged by the bytes it has.
    for (std::size_t i = 0; i < std::min(size, kMagic.size()); ++i) {
      if (std::to_integer<char>(bytes_[i]) != kMagic[i]) {
        return std::unexpected(invalid_at(0, "not a Vorn file (the magic is not \"vorn\")"));
      }
    }
    if (size < kFileHeaderSize) {
      return std::unexpected(invalid_at(size, "the file ends inside the 16-byte header"));
    }
    const auto version = load_le<std::uint32_t>(at(4));
    if (version != kVornVersion) {
      return std::unexpected(
          invalid_at(4, "version " + dec(version) + " is not supported (only version 1 is)"));
    }
    const auto reserved = load_le<std::uint32_t>(at(12));
    if (reserved != 0)
      return std::unexpected(invalid_at(12, "reserved word is " + hex(reserved) + ", not 0"));
    pos_ = kFileHeaderSize;
    return load_le<std::uint32_t>(at(8));
  }

 private:
  std::size_t remaining(const Bound& bound) const { return bound.end - pos_; }
  // The byte at `offset`; the end of the bytes is a valid position.
  const std::byte* at(std::size_t offset) const { return bytes_.data() + offset; }

  // Every root takes at least its header: a count that the bytes cannot hold
  // is refused before anything is built. Only the whole file can tell.
  IoResult<void> check_root_count(std::uint32_t root_count) const {
    if (!whole_file_) return {};
    const std::size_t follow = bytes_.size() - kFileHeaderSize;
    const std::uint64_t needed = std::uint64_t{root_count} * kNodeHeaderSize;
    if (needed > follow) {
      return std::unexpected(invalid_at(8, "root count " + dec(root_count) + " needs at least " +
                                               dec(needed) + " bytes, only " + dec(follow) + " follow"));
    }
    return {};
  }

  // Reads and checks the node header at pos_, whose record must lie inside
  // `bound`.
  IoResult<NodeHeader> read_node_header(const Bound& bound) {
    const std::size_t start = pos_;
    if (remaining(bound) < kNodeHeaderSize) {
      return std::unexpected(invalid_at(start, "the node header runs past " + bound.describe()));
    }
    const std::byte* field = at(start);
    const auto id = load_le<std::uint32_t>(field);
    const auto size = load_le<std::uint32_t>(field + 4);
    NodeHeader header{static_cast<VornNodeId>(id),
                      load_le<std::uint64_t>(field + 8),
                      load_le<std::uint32_t>(field + 16),
                      load_le<std::uint32_t>(field + 20),
                      start,
                      start + size};
    if (!is_lower_case_identifier(id)) {
      return std::unexpected(
          invalid_at(start, "node identifier " + hex(id) + " is not four lower-case letters"));
    }
    if (size < kNodeHeaderSize) {
      return std::unexpected(
          invalid_at(start + 4, "record size " + dec(size) + " is smaller than the 24-byte node header"));
    }
    if (size > remaining(bound)) {
      return std::unexpected(invalid_at(start + 4, "record size " + dec(size) + " runs past " +
                                                       bound.describe() + " (" + dec(remaining(bound)) +
                                                       " bytes remain)"));
    }
    const std::uint64_t body = size - kNodeHeaderSize;
    const std::uint64_t property_bytes = std::uint64_t{header.property_count} * kPropertyHeaderSize;
    if (property_bytes > body) {
      return std::unexpected(invalid_at(start + 16, "property count " + dec(header.property_count) +
                                                        " needs at least " + dec(property_bytes) +
                                                        " bytes, the record holds " + dec(body)));
    }
    const std::uint64_t child_bytes = std::uint64_t{header.child_count} * kNodeHeaderSize;
    if (child_bytes > body - property_bytes) {
      return std::unexpected(invalid_at(
          start + 20, "child count " + dec(header.child_count) + " needs at least " + dec(child_bytes) +
                          " bytes, only " + dec(body - property_bytes) + " remain in the record"));
    }
    pos_ = start + kNodeHeaderSize;
    return header;
  }

  // Reads the properties and the whole subtree of `node`, whose header was
  // just read. Descends with an explicit stack: depth costs no call stack.
  IoResult<void> read_node_body(VornNode& node, const NodeHeader& header) {
    if (auto done = read_properties(node, header); !done) return done;
    std::vector<Frame> stack;
    stack.push_back({&node, header.start, header.end, header.child_count});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.children_left == 0) {
        if (pos_ != top.end) {
          return std::unexpected(invalid_at(top.start + 4, "record size " + dec(top.end - top.start) +
                                                               " does not match contents " +
                                                               dec(pos_ - top.start)));
        }
        stack.pop_back();
        continue;
      }
      --top.children_left;
      auto child_header = read_node_header(Bound{top.end, top.start, false});
      if (!child_header) return std::unexpected(child_header.error());
      VornNode& child = top.node->add_child(child_header->id, child_header->hash);
      if (auto done = read_properties(child, *child_header); !done) return done;
      stack.push_back({&child, child_header->start, child_header->end, child_header->child_count});
    }
    return {};
  }

  IoResult<void> read_properties(VornNode& node, const NodeHeader& header) {
    const Bound bound{header.end, header.start, false};
    for (std::uint32_t p = 0; p < header.property_count; ++p) {
      if (auto done = read_property(node, bound); !done) return done;
    }
    return {};
  }

  IoResult<void> read_property(VornNode& node, const Bound& bound) {
    const std::size_t start = pos_;
    if (remaining(bound) < kPropertyHeaderSize) {
      return std::unexpected(invalid_at(start, "the property header runs past " + bound.describe()));
    }
    const std::byte* field = at(start);
    const auto code = load_le<std::uint16_t>(field);
    const auto name_size = load_le<std::uint16_t>(field + 2);
    const auto value_count = load_le<std::uint32_t>(field + 4);
    if (!is_vorn_property_type(code)) {
      return std::unexpected(invalid_at(start, "unknown property type code " + hex(code)));
    }
    const auto type = static_cast<VornPropertyType>(code);
    pos_ = start + kPropertyHeaderSize;
    if (name_size > remaining(bound)) {
      return std::unexpected(invalid_at(
          start + 2, "property name of " + dec(name_size) + " bytes runs past " + bound.describe()));
    }
    const std::string_view name = as_text(at(pos_), name_size);
    if (auto bad = find_invalid_utf8(name)) {
      return std::unexpected(invalid_at(pos_ + *bad, "property name is not valid UTF-8"));
    }
    const std::size_t name_at = pos_;
    pos_ += name_size;

    const std::size_t per_value = vorn_value_width(type);
    // Every string takes at least its terminator.
    const std::uint64_t least = std::uint64_t{value_count} * std::max<std::size_t>(per_value, 1);
    if (least > remaining(bound)) {
      return std::unexpected(invalid_at(
          start + 4, "value count " + dec(value_count) + " needs at least " + dec(least) + " bytes, only " +
                         dec(remaining(bound)) + " remain in the record at " + hex(bound.record_start)));
    }

    VornProperty& property = node.add_property(type, name);
    if (property.name() != name) {
      return std::unexpected(invalid_at(name_at, "property name is not in lower case"));
    }
    if (type == VornPropertyType::s) return read_strings(property, value_count, bound);
    const std::byte* value = at(pos_);
    for (std::uint32_t v = 0; v < value_count; ++v, value += per_value)
      property.append(decode_fixed(type, value));
    pos_ += value_count * per_value;
    return {};
  }

  IoResult<void> read_strings(VornProperty& property, std::uint32_t count, const Bound& bound) {
    for (std::uint32_t v = 0; v < count; ++v) {
      const auto* begin = reinterpret_cast<const char*>(at(pos_));
      const auto* terminator = static_cast<const char*>(std::memchr(begin, 0, remaining(bound)));
      if (terminator == nullptr) {
        return std::unexpected(invalid_at(pos_, "string value has no terminator before " + bound.describe()));
      }
      // String values are bytes up to their terminator, kept as they are:
      // the writer stores any text that holds no 0x00 byte.
      const std::string_view text(begin, static_cast<std::size_t>(terminator - begin));
      property.append(std::string(text));
      pos_ += text.size() + 1;
    }
    return {};
  }

  std::span<const std::byte> bytes_;
  bool whole_file_;
  std::size_t pos_ = 0;
};

// The first bytes of an input, read only as far as they are asked for.
class InputPrefix {
 public:
  InputPrefix(InputFile& file, std::vector<std::byte> head) : file_(file), bytes_(std::move(head)) {
    held_ = bytes_.size();
  }

  // Reads on until `size` bytes are held or the input ends. Returns whether
  // they are held. Reads ahead by up to kReadAhead bytes; beyond that, room
  // grows with what arrives and never past `size`.
  IoResult<bool> fill_to(std::uint64_t size) {
    constexpr std::uint64_t kReadAhead = std::uint64_t{64} << 10;
    while (held_ < size) {
      if (ended_) return false;
      if (held_ == bytes_.size()) {
        const std::uint64_t room = std::max(held_ + kReadAhead, std::min<std::uint64_t>(size, 2 * held_));
        try {
          bytes_.resize(static_cast<std::size_t>(room));
        } catch (const std::bad_alloc&) {
          return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
        } catch (const std::length_error&) {
          return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
        }
      }
      auto got = file_.read_some(std::span(bytes_).subspan(held_));
      if (!got) return std::unexpected(got.error());
      held_ += *got;
      ended_ = *got == 0;
    }
    return true;
  }

  // The bytes held; `ended` when they are the whole input.
  std::span<const std::byte> bytes() const { return std::span(bytes_).first(held_); }
  bool ended() const { return ended_; }
  const std::byte* at(std::size_t offset) const { return bytes_.data() + offset; }

 private:
  InputFile& file_;
  std::vector<std::byte> bytes_;
  std::size_t held_ = 0;
  bool ended_ = false;
};

}  // namespace

IoResult<VornFile> parse_vorn_bytes(std::span<const std::byte> bytes) { return Parser(bytes, true).parse(); }

IoResult<VornFile> read_vorn_file(InputFile& file, std::vector<std::byte> head) {
  // How far past the last record the input is read to tell its size.
  constexpr std::uint64_t kTrailingPeek = std::uint64_t{64} << 10;
  InputPrefix in(file, std::move(head));
  auto held = in.fill_to(kFileHeaderSize);
  if (!held) return std::unexpected(held.error());
  // A wrong header fails here, before anything more is read.
  auto root_count = Parser(in.bytes(), in.ended()).read_file_header();
  if (!root_count) return std::unexpected(root_count.error());
  // Each root record as far as its header says, stopping at the first header
  // that cannot be right; the parser then says what is wrong.
  std::uint64_t end = kFileHeaderSize;
  bool complete = true;
  for (std::uint32_t r = 0; r < *root_count && complete; ++r) {
    held = in.fill_to(end + kNodeHeaderSize);
    if (!held) return std::unexpected(held.error());
    complete = *held && is_lower_case_identifier(load_le<std::uint32_t>(in.at(end)));
    const auto size = complete ? load_le<std::uint32_t>(in.at(end + 4)) : 0;
    complete = complete && size >= kNodeHeaderSize;
    if (complete) {
      held = in.fill_to(end + size);
      if (!held) return std::unexpected(held.error());
      complete = *held;
      end += size;
    }
  }
  std::size_t take = in.bytes().size();
  if (complete) {
    held = in.fill_to(end + kTrailingPeek + 1);
    if (!held) return std::unexpected(held.error());
    take = std::min(in.bytes().size(), static_cast<std::size_t>(end + kTrailingPeek + 1));
  }
  return Parser(in.bytes().first(take), in.ended() && take == in.bytes().size()).parse();
}

IoResult<VornFile> read_vorn_file(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return read_vorn_file(*file);
}

}  // namespace skald
