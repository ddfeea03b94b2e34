#include "vorn_instances.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvane::dump {
namespace {

using skald::VornNodeId;
using skald::VornNodeView;
using skald::VornPropertyType;

constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// The first value of `values`, which hold at least one of type T.
template <class T>
T first_value(const skald::VornEncodedValues& values) {
  return std::get<T>(*values.begin());
}

// The first string of `values`, which hold at least one, without a copy.
std::string_view first_string(const skald::VornEncodedValues& values) {
  const std::span<const std::byte> bytes = values.bytes();
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // Checked bytes: the string's terminator is there.
  return {text,
          static_cast<std::size_t>(static_cast<const char*>(std::memchr(text, 0, bytes.size())) - text)};
}

// An instance whose model is known only once its children are read.
struct Pending {
  std::size_t depth;
  std::optional<std::uint64_t> reference;
  bool has_model;
  bool left;
  std::string path;
  MprtEntry entry;
};

class InstanceVisitor final : public skald::VornVisitor {
 public:
  InstanceVisitor(const std::function<void(const MprtEntry&)>& take, skald::VornVisitor* also)
      : take_(take), also_(also) {}

  void enter(const VornNodeView& node) override {
    if (also_ != nullptr) also_->enter(node);
    if (node.id == VornNodeId::file && !open_.empty()) {
      Pending& parent = queue_[open_.back()];
      if (parent.depth + 1 == node.depth && !parent.has_model &&
          (!parent.reference || node.hash == *parent.reference)) {
        parent.has_model = true;
        parent.path.clear();
        for (const skald::VornPropertyView& property : node.properties) {
          if (property.is(VornPropertyType::s, "p") && !property.values.empty()) {
            parent.path = first_string(property.values);
            break;
          }
        }
      }
    }
    if (node.id != VornNodeId::inst) return;
    if (used_ == queue_.size()) queue_.emplace_back();
    Pending& added = queue_[used_];
    open_.push_back(used_++);
    added.depth = node.depth;
    added.reference.reset();
    added.has_model = false;
    added.left = false;
    added.path.clear();
    added.entry.position = {kMissing, kMissing, kMissing};
    added.entry.rotation = {kMissing, kMissing, kMissing, kMissing};
    added.entry.scale = {kMissing, kMissing, kMissing};
    // Of each name and type, the first property that holds a value.
    bool position = false;
    bool rotation = false;
    bool scale = false;
    for (const skald::VornPropertyView& property : node.properties) {
      if (property.values.empty()) continue;
      if (property.is(VornPropertyType::v3, "p") && !position) {
        added.entry.position = first_value<skald::VornVec3>(property.values);
        position = true;
      } else if (property.is(VornPropertyType::v4, "r") && !rotation) {
        added.entry.rotation = first_value<skald::VornVec4>(property.values);
        rotation = true;
      } else if (property.is(VornPropertyType::v3, "s") && !scale) {
        added.entry.scale = first_value<skald::VornVec3>(property.values);
        scale = true;
      } else if (property.is(VornPropertyType::l, "rf") && !added.reference) {
        added.reference = first_value<std::uint64_t>(property.values);
      }
    }
  }

  void leave(const VornNodeView& node) override {
    if (also_ != nullptr) also_->leave(node);
    if (node.id != VornNodeId::inst) return;
    queue_[open_.back()].left = true;
    open_.pop_back();
    // Handed on in the order they were entered, each once it is complete.
    while (head_ < used_ && queue_[head_].left) {
      Pending& done = queue_[head_++];
      done.entry.model_path = done.path;
      take_(done.entry);
    }
    // None is open when all are handed on: the queue starts again, keeping
    // its entries' memory.
    if (head_ == used_) head_ = used_ = 0;
  }

 private:
  const std::function<void(const MprtEntry&)>& take_;
  skald::VornVisitor* also_;
  // queue_[head_] to queue_[used_ - 1]: the instances entered and not handed
  // on, in file order; those after are kept for reuse.
  std::vector<Pending> queue_;
  std::size_t head_ = 0;
  std::size_t used_ = 0;
  std::vector<std::size_t> open_;  // places in queue_ of the instances whose children are being read
};

}  // namespace

void for_each_vorn_instance(skald::VornRecords&& records, const std::function<void(const MprtEntry&)>& take,
                            skald::VornVisitor* also) {
  InstanceVisitor visitor(take, also);
  std::move(records).consume(visitor);
}

skald::IoResult<void> read_vorn_instances(skald::InputFile& file, std::span<const std::byte> head,
                                          const std::function<void(const MprtEntry&)>& take,
                                          skald::GrowingBytes& buffer, skald::VornVisitor* also) {
  InstanceVisitor visitor(take, also);
  return skald::visit_vorn_file(file, head, visitor, buffer);
}

}  // namespace orvane::dump
