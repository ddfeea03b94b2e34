/*
 * Builds an edited variant of a generated entry list and saves it. Two generators run side by
 * side: one replays the base stream from the plan's seed, the other supplies the inserted entries,
 * so an insertion never shifts what the base stream yields next. Base entries are drawn in order;
 * an even-spacing test decides which are edited, and a hash of the index picks the edit. The
 * writer serialises the whole list in memory before it creates the replacement file.
 */
#include "mprt_editor.hpp"

#include "skald/replacement_file.hpp"

namespace orvane {
namespace {

enum class Edit : std::uint8_t { move, turn, rescale, rename, remove, insert_after, move_and_turn };
// Must equal the number of enumerators in Edit, whose values run from 0, because edit_of casts a
// remainder by it straight to Edit.
constexpr std::uint64_t kEditKinds = 7;

// The edit of entry `i`, from a hash of it, so that edits of every kind
// are spread over the file.
Edit edit_of(std::uint64_t i) {
  std::uint64_t z = i * 0x9E3779B97F4A7C15 + 0x632BE59BD9B4E019;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return static_cast<Edit>((z ^ (z >> 31)) % kEditKinds);
}

void move(GeneratedMprtEntry& entry) {
  entry.position[0] += 0.75f;
  entry.position[2] -= 0.5f;
}

void turn(GeneratedMprtEntry& entry) { entry.angles[1] += 22.5f; }

}  // namespace

std::vector<GeneratedMprtEntry> edited_mprt_entries(const MprtEditPlan& plan, MprtEditCounts& counts) {
  counts = {};
  std::vector<GeneratedMprtEntry> entries;
  entries.reserve(plan.count + plan.insert_top);
  // New entries come from a stream of their own.
  MprtGenerator fresh(plan.seed ^ 0x5EED0F0E0D175ULL);
  for (std::uint32_t i = 0; i < plan.insert_top; ++i) entries.push_back(fresh.next());
  counts.added = plan.insert_top;

  MprtGenerator base(plan.seed);
  // Capped at the count so that the quotient below rises by at most one per entry. With count 10
  // and edited 3 it steps up at i = 3, 6 and 9, which gives exactly three edits.
  const std::uint64_t edited = std::min(plan.edited, plan.count);
  for (std::uint64_t i = 0; i < plan.count; ++i) {
    GeneratedMprtEntry entry = base.next();
    // Exactly `edited` entries, evenly spread: those where i * edited / count steps up.
    const bool edit = plan.count != 0 && (i + 1) * edited / plan.count != i * edited / plan.count;
    if (!edit) {
      entries.push_back(std::move(entry));
      continue;
    }
    switch (edit_of(i)) {
      case Edit::move:
        move(entry);
        ++counts.moved;
        break;
      case Edit::turn:
        turn(entry);
        ++counts.rotated;
        break;
      case Edit::rescale:
        entry.scale *= 1.5f;
        ++counts.rescaled;
        break;
      case Edit::rename:
        entry.name += "_alt";
        ++counts.replaced;
        break;
      case Edit::remove:
        ++counts.removed;
        // Continues the for loop, not the switch, so the shared push_back below is skipped and the
        // entry is dropped.
        continue;
      case Edit::insert_after: {
        GeneratedMprtEntry added = fresh.next();
        added.position = {entry.position[0] + 2, entry.position[1], entry.position[2] + 2};
        entries.push_back(std::move(entry));
        // The edited entry is already stored, so the new one takes its variable and the shared
        // push_back places it directly after.
        entry = std::move(added);
        ++counts.added;
        break;
      }
      case Edit::move_and_turn:
        move(entry);
        turn(entry);
        ++counts.moved;
        ++counts.rotated;
        break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

skald::IoResult<MprtEditCounts> write_edited_mprt(const std::filesystem::path& path,
                                                  const MprtEditPlan& plan) {
  MprtEditCounts counts;
  const std::vector<GeneratedMprtEntry> entries = edited_mprt_entries(plan, counts);
  // The count comes from the finished list, since removals and insertions make it differ from
  // plan.count.
  const auto header = mprt_header(static_cast<std::uint32_t>(entries.size()));
  std::vector<std::byte> bytes(header.begin(), header.end());
  for (const GeneratedMprtEntry& entry : entries) append_mprt_entry(bytes, entry);
  auto file = skald::ReplacementFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return std::unexpected(written.error());
  if (auto committed = file->commit(); !committed) return std::unexpected(committed.error());
  return counts;
}

}  // namespace orvane
