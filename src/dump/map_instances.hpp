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
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // The path of `model`, valid until the next intern(). Requires:
  // model < size().
  std::string_view path(std::uint32_t model) const {
    const std::size_t begin = model == 0 ? 0 : ends_[model - 1];
    return std::string_view(bytes_).substr(begin, ends_[model] - begin);
  }
  std::size_t size() const { return ends_.size(); }

 private:
  // An open-addressed table of the numbers, probed linearly: a slot holds a
  // number and the low bits of its path's hash, so that a lookup reads one
  // path only when those match.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t model = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  void grow();

  // The paths back to back, each ending where ends_ says: a lookup reads
  // few cache lines, and each path takes its length and no more.
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
};

// Every instance of `records` as the map page finds them
// (vorn_instances.hpp), consuming the records; `also`, when given, visits
// every node in the same pass.
std::vector<MapInstance> vorn_instances(skald::VornRecords&& records, ModelTable& models,
                                        skald::VornVisitor* also = nullptr);

// The entries of an MPRT file read from `file` (read_mprt_entries), kept
// only as the list.
skald::IoResult<std::vector<MapInstance>> read_mprt_instances(skald::InputFile& file,
                                                              std::span<const std::byte> head,
                                                              ModelTable& models);

}  // namespace orvane::dump
