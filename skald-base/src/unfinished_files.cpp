#include "unfinished_files.hpp"

#include <array>
#include <atomic>
#include <memory>

#include "skald/file_system.hpp"
#include "skald/unfinished_files.hpp"
#include "system_files.hpp"

namespace skald {
namespace {

using Char = std::filesystem::path::value_type;

// Orvane writes one file at a time; a few more slots serve tools that hold
// several. Each holds a copy of the name made outside any handler, so that a
// handler only reads a pointer. Whoever takes the pointer out of the slot
// owns it: the owner forgetting the name frees it; a handler removing the
// file puts it back afterwards, for the owner to free.
std::array<std::atomic<const Char*>, 8> g_slots{};
static_assert(std::atomic<const Char*>::is_always_lock_free);

}  // namespace

namespace detail {

int remember_unfinished(const std::filesystem::path& path) {
  const auto& text = path.native();
  auto copy = std::make_unique_for_overwrite<Char[]>(text.size() + 1);
  text.copy(copy.get(), text.size());
  copy[text.size()] = Char{};
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    const Char* expected = nullptr;
    if (g_slots[i].compare_exchange_strong(expected, copy.get())) {
      copy.release();
      return static_cast<int>(i);
    }
  }
  return -1;
}

void forget_unfinished(int slot) noexcept {
  if (slot < 0) return;
  std::unique_ptr<const Char[]> taken(g_slots[static_cast<std::size_t>(slot)].exchange(nullptr));
}

}  // namespace detail

void remove_unfinished_files() noexcept {
  for (auto& slot : g_slots) {
    const Char* name = slot.exchange(nullptr);
    if (!name) continue;
    detail::remove_file(name);
    // Should the owner have forgotten the name meanwhile (a console event
    // runs on a thread of its own), the copy stays unfreed: the process is
    // ending anyway.
    const Char* empty = nullptr;
    slot.compare_exchange_strong(empty, name);
  }
}

}  // namespace skald
