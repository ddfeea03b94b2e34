// Test helper: a console that records what the program asks of it instead of
// printing, so that tests can check the lines, their colours and their order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skald/console.hpp"

namespace orvane::testing_support {

class FakeConsole final : public skald::Console {
 public:
  struct Line {
    std::string label;
    std::vector<skald::StyledSegment> segments;
    bool newline = false;
  };

  // Every call in order: "initialize <title>", "pause", or a line as
  // "<label>: <the texts of its segments>".
  std::vector<std::string> log;
  // Every printed line, in order.
  std::vector<Line> lines;

  void print_line(std::string_view label, std::span<const skald::StyledSegment> segments,
                  bool newline) override {
    lines.push_back({std::string(label), {segments.begin(), segments.end()}, newline});
    std::string entry = std::string(label) + ": ";
    for (const skald::StyledSegment& segment : segments) entry += segment.text;
    log.push_back(std::move(entry));
  }
  void initialize(std::string_view title) override { log.push_back("initialize " + std::string(title)); }
  void pause() override { log.push_back("pause"); }
};

}  // namespace orvane::testing_support
