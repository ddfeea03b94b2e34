// A scripted console backend for the tests: it records every visible effect
// in order, answers from settings the test chose, and turns the end of the
// process into an exception the test can catch.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console_backend.hpp"

namespace skald::testing {

// Thrown by FakeConsoleBackend::end_process.
struct ProcessEnded {};

class FakeConsoleBackend final : public ConsoleBackend {
 public:
  // Settings.
  bool present = true;
  bool console = false;
  std::optional<std::uint32_t> mode;  // nullopt: the mode cannot be read
  bool accept_mode = true;            // whether set_stdout_mode succeeds
  std::optional<std::uint16_t> attributes = 0x07;
  std::map<std::string, EnvironmentValue> environment;
  std::deque<ConsoleInput> inputs;  // empty: no_input
  // The write_stdout call (counted from 0) that fails, and how.
  std::optional<std::size_t> failing_write;
  IoError write_error = IoError::system(32, {});

  // Effects, in order: "out:<bytes>", "attr:<hex>", "title:<units>",
  // "palette:<hex entries>", "mode:<hex>", "flush_input", "read_input",
  // "err:<bytes>", "end".
  std::vector<std::string> log;
  std::size_t writes = 0;

  void set_env(const std::string& name, std::string value, bool valid = true) {
    environment[name] = {.set = true, .valid_unicode = valid, .value = std::move(value)};
  }

  // The concatenated bytes of all "out:" entries.
  std::string output() const {
    std::string all;
    for (const std::string& entry : log) {
      if (entry.starts_with("out:")) all += entry.substr(4);
    }
    return all;
  }

  bool stdout_present() override { return present; }
  bool stdout_is_console() override { return present && console; }
  std::optional<std::uint32_t> stdout_mode() override { return mode; }
  bool set_stdout_mode(std::uint32_t new_mode) override {
    if (!accept_mode) return false;
    mode = new_mode;
    log.push_back("mode:" + hex(new_mode));
    return true;
  }
  IoResult<void> write_stdout(std::string_view bytes) override {
    if (failing_write && *failing_write == writes++) return std::unexpected(write_error);
    log.push_back("out:" + std::string(bytes));
    return {};
  }
  std::optional<std::uint16_t> text_attributes() override { return attributes; }
  IoResult<void> set_text_attributes(std::uint16_t value) override {
    attributes = value;
    log.push_back("attr:" + hex(value));
    return {};
  }
  void set_title(std::u16string_view title) override {
    std::string entry = "title:";
    for (char16_t unit : title) entry += hex(unit) + " ";
    log.push_back(entry);
  }
  void apply_palette(const std::array<std::uint32_t, 8>& entries) override {
    std::string entry = "palette:";
    for (std::uint32_t e : entries) entry += hex(e) + " ";
    log.push_back(entry);
  }
  EnvironmentValue environment_variable(std::string_view name) override {
    const auto it = environment.find(std::string(name));
    return it == environment.end() ? EnvironmentValue{} : it->second;
  }
  void flush_input() override { log.push_back("flush_input"); }
  ConsoleInput read_input() override {
    log.push_back("read_input");
    if (inputs.empty()) return {};
    const ConsoleInput next = inputs.front();
    inputs.pop_front();
    return next;
  }
  // Consecutive writes to standard error form one entry.
  void write_stderr(std::string_view bytes) override {
    if (log.empty() || !log.back().starts_with("err:")) log.push_back("err:");
    log.back() += bytes;
  }
  [[noreturn]] void end_process() override {
    log.push_back("end");
    throw ProcessEnded{};
  }

  static std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
  }
};

}  // namespace skald::testing
