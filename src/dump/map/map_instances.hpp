// The instances of a map, read from a Vorn or an MPRT file into a compact
// list, for comparing two versions of a map.
//
// An instance is what Orvane writes for one MPRT entry: a model path, a
// position, a rotation quaternion (x, y, z, w) and a scale. MPRT entries
// carry exactly the quaternion that the conversion stores, so that a file
// and its conversion give equal lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keyed_hash.hpp"
#include "mprt_reader.hpp"
#include "skald/vorn_reader.hpp"

namespace orvane::dump {

struct MapInstance {
  std::uint32_t model;  // a number of the ModelTable the list was read with
  std::array<float, 3> position;
  std::array<float, 4> rotation;
  std::array<float, 3> scale;
};

// Model paths, each once, numbered from 0 in order of first use. Two lists
// read with one table share its numbers: equal numbers mean equal paths.
class ModelTable {
 public:
  // The number of `path`, added when new.
  std::uint32_t intern(std::string_view path);
  // The numbers of `paths`, into `models` (as many), as intern() gives them
  // one by one; the lookups of a batch overlap, where one by one each waits
  // for memory.
  void intern_all(std::span<const std::string_view> paths, std::span<std::uint32_t> models);
  // The path of `model`, valid as long as the table. Requires:
  // model < size().
  std::string_view path(std::uint32_t model) const { return paths_[model]; }
  std::size_t size() const { return paths_.size(); }
  // Gives back the memory that finding a path takes, for a table that is
  // done growing; intern() builds it again.
  void release_lookups();
  // The slots that lookups have looked at: their work, which tests bound.
  std::uint64_t probes() const { return probes_; }

 private:
  // An open-addressed table of the numbers, probed linearly: a slot holds a
  // number and the low bits of its path's hash, so that a lookup reads the
  // path (through paths_) only when those match. Eight bytes, not sixteen
  // with a pointer to the path: at the end of reading a file of many models
  // the slots are the largest part of the table, and a hash that matches is
  // nearly always the path's own. The hash is keyed per table, so that no
  // file can crowd its paths onto a few slots and make every lookup walk
  // them.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t model = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  // Paths are kept back to back in blocks of this size that never move; a
  // path longer than a quarter of one gets a block of its own.
  static constexpr std::size_t kTextBlockSize = std::size_t{64} << 10;
  void grow();
  // The number of `path`, whose hash is `hash`. Requires: room for one more.
  std::uint32_t find_or_add(std::string_view path, std::size_t hash);
  // A copy of `path` that stays where it is.
  std::string_view keep(std::string_view path);

  std::vector<std::unique_ptr<char[]>> text_;
  char* text_top_ = nullptr;  // free part of the last full-size block
  std::size_t text_left_ = 0;
  std::vector<std::string_view> paths_;  // into text_
  std::vector<Slot> slots_;              // a power of two in size, at most half full
  HashKey key_ = HashKey::random();
  std::uint64_t probes_ = 0;
};

// Takes the next few instances, as a reader delivers them.
using MapInstanceFunction = std::function<void(std::span<const MapInstance>)>;

// Reads a Vorn file from `file`, of which `head` are the first bytes, into
// `buffer` (skald::visit_vorn_file), and hands every instance, as the map
// page finds them (vorn_instances.hpp), to `take` in file order; `also`,
// when given, visits every node in the same pass. Fails as
// skald::read_vorn_records does, `take` having seen some of the instances
// before the fault.
skald::IoResult<void> read_vorn_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take,
                                              skald::GrowingBytes& buffer,
                                              skald::VornVisitor* also = nullptr);

// Hands the entries of an MPRT file read from `file` (read_mprt_entries) to
// `take` as they are read. Fails as read_mprt_entries does, `take` having
// seen some of the entries before the fault.
skald::IoResult<void> read_mprt_map_instances(skald::InputFile& file, std::span<const std::byte> head,
                                              ModelTable& models, const MapInstanceFunction& take);

}  // namespace orvane::dump
