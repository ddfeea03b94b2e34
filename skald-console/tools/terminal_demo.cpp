// A small program over the console library for the terminal check
// (scripts/console-tmux-check): sets the title, prints one line in every
// colour, then waits for a key and reports that it returned.
#include <vector>

#include "skald/console.hpp"

int main(int argc, char** argv) {
  using skald::ConsoleColor;
  using skald::StyledSegment;
  skald::initialize_console(argc > 1 ? argv[1] : "Orvane");
  const std::vector<StyledSegment> colors = {
      {"Red", std::nullopt, ConsoleColor::Red},          {"Blue", std::nullopt, ConsoleColor::Blue},
      {"Green", std::nullopt, ConsoleColor::Green},      {"Orange", std::nullopt, ConsoleColor::Orange},
      {"Yellow", std::nullopt, ConsoleColor::Yellow},    {"Pink", std::nullopt, ConsoleColor::Pink},
      {"Gray", ConsoleColor::White, ConsoleColor::Gray}, {"White", std::nullopt, ConsoleColor::White},
  };
  skald::print_line("Info", colors);
  skald::pause();
  const StyledSegment done[] = {{"key taken", std::nullopt, ConsoleColor::Green}};
  skald::print_line("", {}, true);
  skald::print_line("Probe", done);
  return 0;
}
