#include "skald/vorn_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skald/growing_bytes.hpp"
#include "skald/input_file.hpp"
#include "skald/little_endian.hpp"
#include "skald/unicode_lower.hpp"
#include "skald/utf8.hpp"

namespace skald {
namespace {

constexpr std::size_t kFileHeaderSize = kVornFileHeaderSize;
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
  VornNodeView node;
  std::size_t start;
  std::size_t end;
  std::uint32_t children_left;
};

// Names are nearly always short lower-case ASCII, which lower-casing keeps.
bool is_lower_case(std::string_view name) {
  const bool plain = std::ranges::none_of(name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u - unsigned{'A'} <= unsigned{'Z' - 'A'} || u >= 0x80;
  });
  return plain || lower_case(name) == name;
}

// Checks a file's bytes and, when given a visitor, calls it for each node
// as soon as the node's properties are checked.
class Parser {
 public:
  // `whole_file`: `bytes` are the whole file, not only its first bytes.
  // `done_with`, when given, is told how far the bytes are no longer needed.
  Parser(std::span<const std::byte> bytes, bool whole_file, VornVisitor* visitor = nullptr,
         const std::function<void(std::size_t)>* done_with = nullptr)
      : bytes_(bytes), whole_file_(whole_file), visitor_(visitor), done_with_(done_with) {}

  IoResult<void> parse() {
    auto root_count = read_file_header();
    if (!root_count) return std::unexpected(root_count.error());
    if (auto counted = check_root_count(*root_count); !counted) return std::unexpected(counted.error());
    const Bound file_bound{bytes_.size(), 0, true};
    for (std::uint32_t r = 0; r < *root_count; ++r) {
      auto header = read_node_header(file_bound);
      if (!header) return std::unexpected(header.error());
      if (auto done = read_node_body(*header); !done) return std::unexpected(done.error());
    }
    if (pos_ != bytes_.size()) {
      const std::size_t extra = bytes_.size() - pos_;
      return std::unexpected(invalid_at(pos_, (whole_file_ ? "" : "at least ") + dec(extra) +
                                                  (extra == 1 ? " byte follows" : " bytes follow") +
                                                  " the last record"));
    }
    return {};
  }

  // Reads and checks the 16-byte file header; returns the root count.
  IoResult<std::uint32_t> read_file_header() {
    static constexpr std::string_view kMagic = kVornMagic;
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
  IoResult<void> read_node_body(const NodeHeader& header) {
    auto node = read_properties(header, 0);
    if (!node) return std::unexpected(node.error());
    std::vector<Frame> stack;
    stack.push_back({*node, header.start, header.end, header.child_count});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.children_left == 0) {
        if (pos_ != top.end) {
          return std::unexpected(invalid_at(top.start + 4, "record size " + dec(top.end - top.start) +
                                                               " does not match contents " +
                                                               dec(pos_ - top.start)));
        }
        if (visitor_) {
          // The properties were given on entering, and may be gone now.
          top.node.properties = VornPropertyViews(0, {});
          visitor_->leave(top.node);
        }
        stack.pop_back();
        continue;
      }
      --top.children_left;
      auto child_header = read_node_header(Bound{top.end, top.start, false});
      if (!child_header) return std::unexpected(child_header.error());
      auto child = read_properties(*child_header, stack.size());
      if (!child) return std::unexpected(child.error());
      stack.push_back({*child, child_header->start, child_header->end, child_header->child_count});
    }
    return {};
  }

  // Reads the properties of the node whose header was just read, and enters
  // the node.
  IoResult<VornNodeView> read_properties(const NodeHeader& header, std::size_t depth) {
    const Bound bound{header.end, header.start, false};
    const std::size_t first = pos_;
    for (std::uint32_t p = 0; p < header.property_count; ++p) {
      if (auto done = read_property(bound); !done) return std::unexpected(done.error());
    }
    const VornNodeView node{header.id, header.hash, depth, header.child_count,
                            VornPropertyViews(header.property_count, bytes_.subspan(first, pos_ - first))};
    if (visitor_) visitor_->enter(node);
    // Nothing before pos_ is read again.
    if (done_with_ && pos_ - told_ >= kDoneStep) {
      (*done_with_)(pos_);
      told_ = pos_;
    }
    return node;
  }

  IoResult<void> read_property(const Bound& bound) {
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

    if (!is_lower_case(name)) {
      return std::unexpected(invalid_at(name_at, "property name is not in lower case"));
    }
    if (type == VornPropertyType::s) return read_strings(value_count, bound);
    pos_ += value_count * per_value;
    return {};
  }

  IoResult<void> read_strings(std::uint32_t count, const Bound& bound) {
    for (std::uint32_t v = 0; v < count; ++v) {
      const auto* begin = reinterpret_cast<const char*>(at(pos_));
      const auto* terminator = static_cast<const char*>(std::memchr(begin, 0, remaining(bound)));
      if (terminator == nullptr) {
        return std::unexpected(invalid_at(pos_, "string value has no terminator before " + bound.describe()));
      }
      // String values are bytes up to their terminator, kept as they are:
      // the writer stores any text that holds no 0x00 byte.
      pos_ += static_cast<std::size_t>(terminator - begin) + 1;
    }
    return {};
  }

  std::span<const std::byte> bytes_;
  bool whole_file_;
  VornVisitor* visitor_;
  const std::function<void(std::size_t)>* done_with_;
  static constexpr std::size_t kDoneStep = std::size_t{1} << 20;
  std::size_t told_ = 0;
  std::size_t pos_ = 0;
};

// Builds the tree of every root from the events.
class TreeBuilder final : public VornVisitor {
 public:
  void enter(const VornNodeView& view) override {
    VornNode* node;
    if (open_.empty()) {
      node = &root_.emplace(VornNode::make_node(view.id, view.hash));
    } else {
      node = &open_.back()->add_child(view.id, view.hash);
    }
    for (const VornPropertyView& property : view.properties) {
      VornProperty& added = node->add_property(property.type, property.name);
      added.append_encoded(property.values.bytes());
    }
    open_.push_back(node);
  }

  void leave(const VornNodeView&) override {
    open_.pop_back();
    // The root's enter has set root_; the test says so to the analysers too.
    if (open_.empty() && root_) file_.add_root(std::move(*root_));
  }

  VornFile take() { return std::move(file_); }

 private:
  VornFile file_;
  std::optional<VornNode> root_;
  std::vector<VornNode*> open_;  // the nodes whose children are being read
};

// The first bytes of an input, read only as far as they are asked for,
// into `bytes`, whose memory is used again.
class InputPrefix {
 public:
  InputPrefix(InputFile& file, GrowingBytes& bytes) : file_(file), bytes_(bytes) { bytes_.truncate(0); }

  // Holds `head`, the bytes already read from the file. False when the
  // memory is not available.
  bool hold(std::span<const std::byte> head) { return bytes_.append(head); }

  // Reads on until `size` bytes are held or the input ends. Returns whether
  // they are held. Reads ahead by up to kReadAhead bytes; beyond that, room
  // grows with what arrives and never past `size`.
  IoResult<bool> fill_to(std::uint64_t size) {
    constexpr std::uint64_t kReadAhead = std::uint64_t{64} << 10;
    while (bytes_.size() < size) {
      const std::uint64_t held = bytes_.size();
      if (ended_) return false;
      if (held == bytes_.capacity()) {
        const std::uint64_t room = std::max(held + kReadAhead, std::min<std::uint64_t>(size, 2 * held));
        if (room > std::numeric_limits<std::size_t>::max() || !bytes_.reserve(static_cast<std::size_t>(room)))
          return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
      }
      // Room that is already there is not read into further either.
      const std::uint64_t want = std::max(size - held, kReadAhead);
      auto got = file_.read_some(std::span(
          bytes_.data() + held, static_cast<std::size_t>(std::min(bytes_.capacity() - held, want))));
      if (!got) return std::unexpected(got.error());
      bytes_.extend(*got);
      ended_ = *got == 0;
    }
    return true;
  }

  // The bytes held; `ended` when they are the whole input.
  std::span<const std::byte> bytes() const { return bytes_.bytes(); }
  bool ended() const { return ended_; }
  const std::byte* at(std::size_t offset) const { return bytes_.data() + offset; }

  // Keeps only the first `size` bytes held.
  void keep(std::size_t size) { bytes_.truncate(size); }

 private:
  InputFile& file_;
  GrowingBytes& bytes_;
  bool ended_ = false;
};

}  // namespace

IoResult<void> visit_vorn_bytes(std::span<const std::byte> bytes, VornVisitor& visitor) {
  return Parser(bytes, true, &visitor).parse();
}

IoResult<VornFile> parse_vorn_bytes(std::span<const std::byte> bytes) {
  TreeBuilder builder;
  if (auto parsed = visit_vorn_bytes(bytes, builder); !parsed) return std::unexpected(parsed.error());
  return builder.take();
}

std::uint32_t VornRecords::root_count() const { return load_le<std::uint32_t>(bytes_.data() + 8); }

void VornRecords::visit(VornVisitor& visitor) const { (void)Parser(bytes_.bytes(), true, &visitor).parse(); }

void VornRecords::consume(VornVisitor& visitor) && {
  const std::function<void(std::size_t)> release = [this](std::size_t end) { bytes_.release_front(end); };
  (void)Parser(bytes_.bytes(), true, &visitor, &release).parse();
  bytes_ = GrowingBytes();
}

namespace {

// Reads the bytes of a Vorn file into `bytes` as read_vorn_records reads
// them, not checked beyond its header; returns whether they are all of the
// input.
IoResult<bool> read_unchecked(InputFile& file, std::span<const std::byte> head, GrowingBytes& bytes) {
  // How far past the last record the input is read to tell its size.
  constexpr std::uint64_t kTrailingPeek = std::uint64_t{64} << 10;
  InputPrefix in(file, bytes);
  if (!in.hold(head)) return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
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
  const bool whole = in.ended() && take == in.bytes().size();
  in.keep(take);
  return whole;
}

}  // namespace

IoResult<VornRecords> read_vorn_records(InputFile& file, std::span<const std::byte> head) {
  GrowingBytes bytes;
  auto whole = read_unchecked(file, head, bytes);
  if (!whole) return std::unexpected(whole.error());
  if (auto checked = Parser(bytes.bytes(), *whole).parse(); !checked) return std::unexpected(checked.error());
  return VornRecords(std::move(bytes));
}

IoResult<void> visit_vorn_file(InputFile& file, std::span<const std::byte> head, VornVisitor& visitor,
                               GrowingBytes& buffer) {
  auto whole = read_unchecked(file, head, buffer);
  if (!whole) return std::unexpected(whole.error());
  return Parser(buffer.bytes(), *whole, &visitor).parse();
}

IoResult<VornRecords> check_vorn_bytes(std::span<const std::byte> bytes) {
  if (auto checked = Parser(bytes, true).parse(); !checked) return std::unexpected(checked.error());
  GrowingBytes copy;
  if (!copy.append(bytes)) return std::unexpected(IoError::out_of_memory("the file does not fit in memory"));
  return VornRecords(std::move(copy));
}

IoResult<VornFile> read_vorn_file(InputFile& file, std::span<const std::byte> head) {
  auto records = read_vorn_records(file, head);
  if (!records) return std::unexpected(records.error());
  TreeBuilder builder;
  records->visit(builder);
  return builder.take();
}

IoResult<VornFile> read_vorn_file(const std::filesystem::path& path, FileSystem& files) {
  auto file = InputFile::open(path, files);
  if (!file) return std::unexpected(file.error());
  return read_vorn_file(*file);
}

}  // namespace skald
