#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace orvane::testing_support {
namespace fs = std::filesystem;
namespace {

// The running test's name as one file-name part: parameterised tests have
// slashes in theirs, and a long name is cut so that the path stays short
// (Windows' 260 characters).
std::string test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  if (name.size() > 80) name.resize(80);
  return name;
}

void make_writable(const fs::path& path) {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  if (!fs::is_directory(fs::symlink_status(path, ignored))) return;
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  const fs::path base = ::testing::TempDir();
  const std::string name = test_name();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
    fs::path candidate = base / ("orvane-" + name + suffix);
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = std::move(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a scratch folder in " << base;
  throw std::runtime_error("no scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // A test that took its own rights away (to make a write fail) leaves
  // entries that cannot be removed until they are given back.
  make_writable(path_);
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(path_)) {
    const std::u8string name = entry.path().filename().u8string();
    out.emplace_back(name.begin(), name.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orvane::testing_support
