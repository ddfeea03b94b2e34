#include "map_instances.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <variant>

namespace orvane::dump {
namespace {

using skald::VornNode;
using skald::VornNodeId;
using skald::VornPropertyType;

constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// The first value of the first property of `node` named `name` of `type`
// that holds one.
template <class T>
std::optional<T> first_value(const VornNode& node, std::string_view name, VornPropertyType type) {
  for (const skald::VornProperty& property : node.properties()) {
    if (property.type() != type || property.name() != name || property.values().empty()) continue;
    const skald::VornValue value = property.values()[0];
    return std::get<T>(value);
  }
  return std::nullopt;
}

MapInstance read_instance(const VornNode& inst, ModelTable& models) {
  const std::optional<std::uint64_t> reference = first_value<std::uint64_t>(inst, "rf", VornPropertyType::l);
  std::optional<std::string> path;
  for (const VornNode& child : inst.children()) {
    if (child.identifier() == VornNodeId::file && (!reference || child.hash() == *reference)) {
      path = first_value<std::string>(child, "p", VornPropertyType::s);
      break;
    }
  }
  return {models.intern(path.value_or(std::string())),
          first_value<skald::VornVec3>(inst, "p", VornPropertyType::v3)
              .value_or(skald::VornVec3{kMissing, kMissing, kMissing}),
          first_value<skald::VornVec4>(inst, "r", VornPropertyType::v4)
              .value_or(skald::VornVec4{kMissing, kMissing, kMissing, kMissing}),
          first_value<skald::VornVec3>(inst, "s", VornPropertyType::v3)
              .value_or(skald::VornVec3{kMissing, kMissing, kMissing})};
}

}  // namespace

std::uint32_t ModelTable::intern(std::string_view path) {
  if ((paths_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>{}(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.model == kEmpty) {
      slot = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(paths_.size())};
      paths_.emplace_back(path);
      return slot.model;
    }
    if (slot.hash == static_cast<std::uint32_t>(hash) && paths_[slot.model] == path) return slot.model;
  }
}

void ModelTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.model == kEmpty) continue;
    // The slot keeps only the hash's low 32 bits; the full hash places it.
    std::size_t i = std::hash<std::string_view>{}(paths_[slot.model]) & mask;
    while (slots_[i].model != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::vector<MapInstance> vorn_instances(const skald::VornFile& file, ModelTable& models) {
  std::vector<MapInstance> instances;
  // Preorder with an explicit stack, since files may nest deeper than the
  // call stack: children are pushed last first.
  std::vector<const VornNode*> stack;
  for (auto root = file.roots().rbegin(); root != file.roots().rend(); ++root) stack.push_back(&*root);
  while (!stack.empty()) {
    const VornNode& node = *stack.back();
    stack.pop_back();
    if (node.identifier() == VornNodeId::inst) instances.push_back(read_instance(node, models));
    const std::size_t first_child = stack.size();
    for (const VornNode& child : node.children()) stack.push_back(&child);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first_child), stack.end());
  }
  return instances;
}

std::vector<MapInstance> mprt_instances(MprtFile&& file, ModelTable& models) {
  std::vector<MapInstance> instances;
  instances.reserve(file.entries.size());
  file.entries.consume([&](const MprtEntry& entry) {
    instances.push_back({models.intern(entry.model_path), entry.position, entry.rotation, entry.scale});
  });
  return instances;
}

}  // namespace orvane::dump
