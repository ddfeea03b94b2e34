/*
 * Turns a seed into a repeatable stream of synthetic entries and encodes them as MPRT bytes. The
 * seed is expanded into four state words, and each bounded integer or fraction drawn advances that
 * state by one step, so adding, dropping or reordering a draw changes everything after it. An
 * entry draws its name first, then position, angles and scale. The in-memory builder and the
 * streaming writer share the same header and entry encoders, so both produce the same bytes for
 * the same seed and count.
 */
#include "mprt_generator.hpp"

#include <bit>
#include <span>
#include <string_view>

#include "skald/replacement_file.hpp"

namespace orvane {
namespace {

// The pieces of a model name: "[folder/]category_material[_size]_NN".
constexpr std::string_view kFolders[] = {"props/", "env/", "nature/", "town/"};
constexpr std::string_view kCategories[] = {"rock", "tree",  "bush",  "grass",  "crate",  "barrel", "fence",
                                            "wall", "lamp",  "house", "cliff",  "log",    "stump",  "sign",
                                            "cart", "tower", "ruin",  "pillar", "statue", "bridge"};
constexpr std::string_view kMaterials[] = {"granite", "pine",  "oak",  "birch", "wood",   "metal", "stone",
                                           "moss",    "brick", "iron", "sand",  "marble", "old",   "slate"};
// A few names carry letters outside ASCII, as localised asset names do.
constexpr std::string_view kNonAsciiMaterials[] = {"d\xc3\xa9\x65sse",
                                                   "\xc3\xa9t\xc3\xa9",
                                                   "stra\xc3\x9f\x65",
                                                   "sk\xc3\xb6ld",
                                                   "\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbd\xd0\xb8\xd1\x82",
                                                   "\xe6\x9c\xa8"};
constexpr std::string_view kSizes[] = {"small", "large", "tall", "broken", "wide"};

// Counted in bytes, not characters. The longest category (6) with the longest material (12), two
// underscores and two digits takes 22, so a name without folder and size fits.
constexpr std::size_t kMaxNameBytes = 30;

constexpr std::uint32_t kMagic = 0x7472706D;  // "mprt"
constexpr std::uint32_t kHeaderMarker = 0x4E454721;

// Advances the caller's x as well as returning a mixed value, so repeated calls on one variable
// give different words.
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// The index may be any value, as it wraps round the list. Where N does not divide the drawn range
// the choice is slightly uneven: of 64 draws for five sizes, the first four get 13 each and the
// last 12.
template <std::size_t N>
std::string_view pick(const std::string_view (&list)[N], std::uint32_t index) {
  return list[index % N];
}

// Stores the low byte first whatever the host's byte order, so kMagic lands in the file as 6D 70
// 72 74, the letters "mprt".
void put_u32(std::byte* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>(v >> (8 * i));
}

void put_f32(std::vector<std::byte>& out, float f) {
  std::byte bytes[4];
  put_u32(bytes, std::bit_cast<std::uint32_t>(f));
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

MprtGenerator::MprtGenerator(std::uint64_t seed) {
  // The local copy of seed moves on with each word. The four words are therefore distinct, and the
  // state cannot be all zero, from which the engine would never leave.
  for (auto& word : state_) word = splitmix64(seed);
}

// xoshiro256**.
std::uint64_t MprtGenerator::next_u64() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  // Taken before state_[1] is changed below; the order of the updates that follow is part of the
  // algorithm.
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

// Scales the top 32 bits to the bound: a top half of 0x80000000 with bound 10 gives 5.
std::uint32_t MprtGenerator::below(std::uint32_t bound) {
  // Lemire's multiply-shift; the tiny bias is irrelevant for test data.
  return static_cast<std::uint32_t>(((next_u64() >> 32) * bound) >> 32);
}

// A float holds 24 significant bits, so the conversion is exact and the largest result is 1 -
// 2^-24, never 1.
float MprtGenerator::unit() { return static_cast<float>(next_u64() >> 40) * 0x1p-24f; }

// Makes the same eight draws for each name, even when the folder or size goes unused, so dropping
// a part for length does not disturb the rest of the stream.
void MprtGenerator::make_name(std::string& out) {
  const bool foldered = below(10) < 3;
  const std::string_view folder = pick(kFolders, below(64));
  const std::string_view category = pick(kCategories, below(1u << 16));
  const std::string_view material =
      below(50) == 0 ? pick(kNonAsciiMaterials, below(64)) : pick(kMaterials, below(1u << 16));
  const bool sized = below(10) < 4;
  const std::string_view size = pick(kSizes, below(64));
  const std::uint32_t number = 1 + below(24);

  auto length = [&](bool with_folder, bool with_size) {
    return (with_folder ? folder.size() : 0) + category.size() + 1 + material.size() +
           (with_size ? size.size() + 1 : 0) + 3;
  };
  bool use_folder = foldered;
  bool use_size = sized;
  // The size goes first, and the folder only if the name is still too long.
  // "nature/bridge_granite_broken_07" has 31 bytes; without the size it has 24 and keeps its
  // folder.
  if (length(use_folder, use_size) > kMaxNameBytes) use_size = false;
  if (length(use_folder, use_size) > kMaxNameBytes) use_folder = false;

  out.clear();
  if (use_folder) out += folder;
  out += category;
  out += '_';
  out += material;
  if (use_size) {
    out += '_';
    out += size;
  }
  out += '_';
  // Two digits are enough because number lies between 1 and 24.
  out += static_cast<char>('0' + number / 10);
  out += static_cast<char>('0' + number % 10);
}

void MprtGenerator::next(GeneratedMprtEntry& entry) {
  make_name(entry.name);

  // A map of 8 km by 8 km; a fifth of the objects snapped to a 0.25 m grid.
  float x = unit() * 8192.0f - 4096.0f;
  float y = unit() * 320.0f - 20.0f;
  float z = unit() * 8192.0f - 4096.0f;
  if (below(5) == 0) {
    // The cast truncates towards zero, so -3.3 becomes -13 quarters, or -3.25.
    x = static_cast<float>(static_cast<std::int32_t>(x * 4.0f)) * 0.25f;
    y = static_cast<float>(static_cast<std::int32_t>(y * 4.0f)) * 0.25f;
    z = static_cast<float>(static_cast<std::int32_t>(z * 4.0f)) * 0.25f;
  }
  entry.position = {x, y, z};

  // Out of 20 values, 12 give yaw only, 5 give right angles and 3 give free rotation.
  const std::uint32_t kind = below(20);
  if (kind < 12) {  // turned about the vertical axis only
    entry.angles = {0.0f, unit() * 360.0f, 0.0f};
  } else if (kind < 17) {  // axis-aligned
    // Braced initialisers are evaluated left to right, which fixes the order of the three draws;
    // as plain function arguments they could be drawn in a different order by another compiler.
    entry.angles = {static_cast<float>(below(4) * 90), static_cast<float>(below(4) * 90),
                    static_cast<float>(below(4) * 90)};
  } else {  // free rotation
    entry.angles = {unit() * 360.0f - 180.0f, unit() * 360.0f - 180.0f, unit() * 360.0f - 180.0f};
  }

  // Half the entries keep scale 1 and skip the second draw. The number of draws per entry thus
  // varies, and a later entry can be reached only by generating those before it.
  entry.scale = below(2) == 0 ? 1.0f : 0.75f + unit() * 0.5f;
}

GeneratedMprtEntry MprtGenerator::next() {
  GeneratedMprtEntry entry;
  next(entry);
  return entry;
}

std::array<std::byte, 12> mprt_header(std::uint32_t count) {
  std::array<std::byte, 12> header;
  put_u32(header.data(), kMagic);
  put_u32(header.data() + 4, kHeaderMarker);
  put_u32(header.data() + 8, count);
  return header;
}

// Takes the name's length plus 29 bytes: the terminator and seven 4-byte floats. A zero byte
// inside the name would look like its end.
void append_mprt_entry(std::vector<std::byte>& out, const GeneratedMprtEntry& entry) {
  const auto* name = reinterpret_cast<const std::byte*>(entry.name.data());
  out.insert(out.end(), name, name + entry.name.size());
  out.push_back(std::byte{0});
  for (float f : entry.position) put_f32(out, f);
  for (float f : entry.angles) put_f32(out, f);
  put_f32(out, entry.scale);
}

std::vector<std::byte> generate_mprt(std::uint64_t seed, std::uint32_t count) {
  const auto header = mprt_header(count);
  std::vector<std::byte> out(header.begin(), header.end());
  MprtGenerator generator(seed);
  GeneratedMprtEntry entry;
  for (std::uint32_t i = 0; i < count; ++i) {
    generator.next(entry);
    append_mprt_entry(out, entry);
  }
  return out;
}

std::vector<GeneratedMprtEntry> generate_mprt_entries(std::uint64_t seed, std::uint32_t count) {
  std::vector<GeneratedMprtEntry> entries;
  entries.reserve(count);
  MprtGenerator generator(seed);
  for (std::uint32_t i = 0; i < count; ++i) entries.push_back(generator.next());
  return entries;
}

skald::IoResult<std::uint64_t> write_generated_mprt(const std::filesystem::path& path, std::uint64_t seed,
                                                    std::uint32_t count) {
  constexpr std::size_t kChunk = 1 << 16;
  auto file = skald::ReplacementFile::create(path);
  if (!file) return std::unexpected(file.error());

  const auto header = mprt_header(count);
  std::vector<std::byte> chunk(header.begin(), header.end());
  // An append starts with fewer than kChunk bytes in the buffer and adds at most 59 for a
  // generated entry, so the slack of 256 prevents reallocation.
  chunk.reserve(kChunk + 256);
  std::uint64_t total = 0;
  MprtGenerator generator(seed);
  GeneratedMprtEntry entry;
  for (std::uint32_t i = 0; i < count; ++i) {
    generator.next(entry);
    append_mprt_entry(chunk, entry);
    if (chunk.size() >= kChunk) {
      if (auto written = file->write_all(chunk); !written) return std::unexpected(written.error());
      total += chunk.size();
      chunk.clear();
    }
  }
  // Writes what remains after the last full chunk; with a count of zero that is just the 12-byte
  // header.
  if (auto written = file->write_all(chunk); !written) return std::unexpected(written.error());
  total += chunk.size();
  // Commit comes only after all writes have succeeded; an earlier error returns without reaching
  // it.
  if (auto committed = file->commit(); !committed) return std::unexpected(committed.error());
  return total;
}

}  // namespace orvane
