// A test fixture that runs vorn-dump in process, with a fresh temporary
// folder for its input files and what it prints collected as text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dump_output.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {

class DumpRunTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn_dump_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program; `out_` and `err_` receive what it printed.
  int run(const std::vector<skald::NativeString>& arguments) {
    out_.clear();
    err_.clear();
    DumpOutput out([this](std::string_view text) {
      out_ += text;
      return true;
    });
    DumpOutput err([this](std::string_view text) {
      err_ += text;
      return true;
    });
    return run_vorn_dump(arguments, out, err);
  }

  std::filesystem::path dir_;
  std::string out_;
  std::string err_;
};

}  // namespace orvane::dump
