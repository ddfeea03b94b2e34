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
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "mprt_file.hpp"
#include "skald/vorn_file.hpp"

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
  // The path of `model`. Requires: model < size().
  std::string_view path(std::uint32_t model) const { return paths_[model]; }
  std::size_t size() const { return paths_.size(); }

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

  std::deque<std::string> paths_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
};

// Every `inst` node of `file`, at any depth, in file order (as the map page
// finds them): its first "p" v3 position, "r" v4 rotation and "s" v3 scale
// that hold a value, and the "p" path of the `file` child that its "rf"
// names (else of its first `file` child). A missing vector is NaN
// (0x7fc00000) in every component, a missing path empty.
std::vector<MapInstance> vorn_instances(const skald::VornFile& file, ModelTable& models);

// The entries of `file`, in order. Consumes them, so that the entries and
// the list never both exist in full.
std::vector<MapInstance> mprt_instances(MprtFile&& file, ModelTable& models);

}  // namespace orvane::dump
