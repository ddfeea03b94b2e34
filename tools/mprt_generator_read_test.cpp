// Generated files are what the reader reads: the benchmarks measure real
// conversions, not failing ones.
#include <gtest/gtest.h>

#include <bit>

#include "mprt_generator.hpp"
#include "mprt_reader.hpp"
#include "rotation.hpp"
#include "scratch_dir.hpp"

namespace orvane {
namespace {

TEST(MprtGeneratorRead, ReaderGivesTheGeneratedEntries) {
  const std::uint32_t count = 20000;
  const testing_support::ScratchDir dir;
  const auto path = dir / "generated.mprt";
  ASSERT_TRUE(write_generated_mprt(path, 5, count));
  auto file = read_mprt_file(path);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->entries.size(), count);

  auto bits = [](const auto& floats) {
    std::vector<std::uint32_t> out;
    out.reserve(floats.size());
    for (float f : floats) out.push_back(std::bit_cast<std::uint32_t>(f));
    return out;
  };
  // A second generator with the file's seed supplies the expected entries one at a time, in step
  // with the file's.
  MprtGenerator generator(5);
  for (std::uint32_t i = 0; i < count; ++i) {
    const GeneratedMprtEntry g = generator.next();
    const MprtEntry& e = file->entries[i];
    // The reader expands the stored name into a path, folder included: "env/log_oak_03" is
    // expected as "env/log_oak_03/env/log_oak_03_LOD0.vorn".
    ASSERT_EQ(e.model_path, g.name + "/" + g.name + "_LOD0.vorn") << "entry " << i;
    ASSERT_EQ(bits(e.position), bits(g.position)) << "entry " << i;
    // Compared without tolerance, so the reader's quaternion must match this conversion to the
    // last bit.
    ASSERT_EQ(bits(e.rotation), bits(angles_to_quaternion(g.angles[0], g.angles[1], g.angles[2])))
        << "entry " << i;
    // The file stores one scale, which the reader is expected to repeat for all three axes.
    ASSERT_EQ(bits(e.scale), bits(std::array{g.scale, g.scale, g.scale})) << "entry " << i;
  }
}

}  // namespace
}  // namespace orvane
