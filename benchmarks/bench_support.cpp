#include "bench_support.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "mprt_generator.hpp"
#include "rotation.hpp"

namespace orvane::bench {

namespace {

// The benchmark directory; one made here is removed with everything in it
// when the program ends.
struct BenchDir {
  std::filesystem::path path;
  bool owned = false;
  BenchDir() {
    if (const char* env = std::getenv("ORVANE_BENCH_DIR"); env && *env) {
      path = env;
    } else {
      path = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(::getpid()));
      owned = true;
    }
    std::filesystem::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& bench_dir() {
  static const BenchDir dir;
  return dir.path;
}

const std::filesystem::path& generated_input(std::uint32_t count) {
  static std::map<std::uint32_t, std::filesystem::path> files;
  auto [it, inserted] = files.try_emplace(count);
  if (inserted) {
    it->second = bench_dir() / ("generated_" + std::to_string(count) + ".mprt");
    if (auto written = write_generated_mprt(it->second, 1, count); !written) {
      throw std::runtime_error("cannot write " + it->second.string() + ": " + written.error().message());
    }
  }
  return it->second;
}

std::vector<SceneEntry> scene_entries(std::uint32_t count) {
  std::vector<SceneEntry> entries;
  entries.reserve(count);
  MprtGenerator generator(1);
  GeneratedMprtEntry g;
  for (std::uint32_t i = 0; i < count; ++i) {
    generator.next(g);
    entries.push_back({g.name + "/" + g.name + "_LOD0.vorn",
                       g.position,
                       angles_to_quaternion(g.angles[0], g.angles[1], g.angles[2]),
                       {g.scale, g.scale, g.scale}});
  }
  return entries;
}

skald::VornNode build_scene(const std::vector<SceneEntry>& entries) {
  using skald::VornNodeId;
  using skald::VornPropertyType;
  skald::VornNode root = skald::VornNode::make_root();
  for (const SceneEntry& e : entries) {
    skald::VornNode& inst = root.add_child(VornNodeId::inst);
    inst.add_property(VornPropertyType::v3, "p").append(skald::VornVec3(e.position));
    inst.add_property(VornPropertyType::v4, "r").append(skald::VornVec4(e.rotation));
    inst.add_property(VornPropertyType::v3, "s").append(skald::VornVec3(e.scale));
    skald::VornNode& file = inst.add_child(VornNodeId::file);
    file.add_property(VornPropertyType::s, "p").append(e.model_path);
    inst.add_property(VornPropertyType::l, "rf").append(file.hash());
  }
  return root;
}

std::uint64_t peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

}  // namespace orvane::bench
