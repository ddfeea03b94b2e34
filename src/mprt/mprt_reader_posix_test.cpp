// The reader under a memory limit: a name longer than the memory available
// is reported as out of memory instead of ending the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "mprt_builder.hpp"
#include "mprt_reader.hpp"
#include "scratch_dir.hpp"

namespace orvane {
namespace {

using namespace testing_support;

#if !defined(__SANITIZE_ADDRESS__)
// Address space use of this process, in bytes.
rlim_t current_address_space() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}
#endif

TEST(MprtReaderMemory, NameLongerThanMemoryIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#else
  ScratchDir dir;
  const auto path = dir / "huge_name.mprt";
  {
    // One entry whose name runs for 96 MiB without a zero byte.
    Bytes head = mprt_header(1);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    const std::string block(1 << 20, 'n');
    for (int i = 0; i < 96; ++i) f.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(f.good());
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the program and a name buffer of a few MiB, not for 96 MiB.
    const rlim_t limit = current_address_space() + (48u << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
    auto file = read_mprt_file(path);
    _exit(file ? 11 : file.error().kind == skald::IoErrorKind::out_of_memory ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader did not return";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: read succeeded, 12: another error";
#endif
}

}  // namespace
}  // namespace orvane
