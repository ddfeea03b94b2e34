/*
 * Turns the inst nodes of a Vorn file into MprtEntry values while the tree is being visited, and
 * passes them to take. Entering an instance queues an entry with its transform, a matching file
 * child adds the model path, and leaving marks it complete. Entries go out in the order they were
 * entered, so a nested instance waits in the queue for the one around it. A second visitor, if
 * given, sees the same nodes first.
 */
#include "vorn_instances.hpp"

#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::dump {
namespace {

using skald::VornNodeId;
using skald::VornNodeView;
using skald::VornPropertyType;

// Marks a part of the transform that the node does not give. NaN is unequal to itself, so test for
// it with std::isnan and not ==.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// The first value of the first property of `node` named `name` of `type`
// that holds one.
template <class T>
std::optional<T> first_value(const VornNodeView& node, std::string_view name, VornPropertyType type) {
  for (const skald::VornPropertyView& property : node.properties) {
    if (property.type != type || property.name != name || property.values.empty()) continue;
    const skald::VornValue value = *property.values.begin();
    const T* held = std::get_if<T>(&value);
    // A value of another type than T ends the search with nothing; later properties are not tried.
    return held != nullptr ? std::optional<T>(*held) : std::nullopt;
  }
  return std::nullopt;
}

// An instance whose model is known only once its children are read.
struct Pending {
  std::size_t depth;
  std::optional<std::uint64_t> reference;
  bool has_model = false;
  bool left = false;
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
      Pending& parent = pending(open_.back());
      // Accepts a direct child, and the first that fits: with rf set, the file whose hash equals
      // it; without rf, the first file child.
      if (parent.depth + 1 == node.depth && !parent.has_model &&
          (!parent.reference || node.hash == *parent.reference)) {
        parent.has_model = true;
        parent.path = first_value<std::string>(node, "p", VornPropertyType::s).value_or(std::string());
      }
    }
    if (node.id != VornNodeId::inst) return;
    Pending& added = queue_.emplace_back();
    added.depth = node.depth;
    added.reference = first_value<std::uint64_t>(node, "rf", VornPropertyType::l);
    added.entry.position = first_value<skald::VornVec3>(node, "p", VornPropertyType::v3)
                               .value_or(skald::VornVec3{kMissing, kMissing, kMissing});
    added.entry.rotation = first_value<skald::VornVec4>(node, "r", VornPropertyType::v4)
                               .value_or(skald::VornVec4{kMissing, kMissing, kMissing, kMissing});
    added.entry.scale = first_value<skald::VornVec3>(node, "s", VornPropertyType::v3)
                            .value_or(skald::VornVec3{kMissing, kMissing, kMissing});
    // Numbers count all instances, so they stay right when the queue shrinks: with first_ at 3 and
    // two queued, the new one is 4 and pending(4) is queue_[1].
    open_.push_back(first_ + queue_.size() - 1);
  }

  void leave(const VornNodeView& node) override {
    if (also_ != nullptr) also_->leave(node);
    if (node.id != VornNodeId::inst) return;
    pending(open_.back()).left = true;
    open_.pop_back();
    // Handed on in the order they were entered, each once it is complete.
    while (!queue_.empty() && queue_.front().left) {
      // If A holds B, B is left first but stays queued behind A; leaving A then hands on A and B.
      // The reference given to take ends at pop_front.
      Pending& done = queue_.front();
      done.entry.model_path = done.path;
      take_(done.entry);
      queue_.pop_front();
      ++first_;
    }
  }

 private:
  Pending& pending(std::size_t number) { return queue_[number - first_]; }

  // Held by reference, so the caller's function must outlive the visitor.
  const std::function<void(const MprtEntry&)>& take_;
  skald::VornVisitor* also_;
  std::deque<Pending> queue_;      // entered and not handed on, in file order
  std::size_t first_ = 0;          // the number of queue_.front(), counting every instance
  std::vector<std::size_t> open_;  // numbers of the instances whose children are being read
};

}  // namespace

void for_each_vorn_instance(skald::VornRecords&& records, const std::function<void(const MprtEntry&)>& take,
                            skald::VornVisitor* also) {
  InstanceVisitor visitor(take, also);
  std::move(records).consume(visitor);
}

skald::IoResult<void> read_vorn_instances(skald::InputFile& file, std::span<const std::byte> head,
                                          const std::function<void(const MprtEntry&)>& take,
                                          skald::VornVisitor* also) {
  // Entries not yet handed on when reading stops are dropped with the visitor.
  InstanceVisitor visitor(take, also);
  return skald::consume_vorn_file(file, head, visitor);
}

}  // namespace orvane::dump
