// A test fixture that runs vorn-dump in process, with a scratch folder for
// its input files and what it prints collected as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dump_output.hpp"
#include "file_contents.hpp"
#include "scratch_dir.hpp"
#include "skald/native_text.hpp"
#include "vorn_dump.hpp"

namespace orvane::dump {

class DumpRunTest : public testing::Test {
 protected:
  // Writes `bytes` to the file `name` in the scratch folder; returns its path.
  skald::NativeString write_bytes(const std::string& name, std::string_view bytes) {
    testing_support::write_file(dir_ / name, bytes);
    return (dir_ / name).native();
  }
  skald::NativeString write_bytes(const std::string& name, const testing_support::Bytes& bytes) {
    return write_bytes(name, testing_support::as_chars(bytes));
  }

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

  testing_support::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
  std::string out_;
  std::string err_;
};

}  // namespace orvane::dump
