/*
 * Runs the program from start to finish on one console: set-up and banner first, then either a
 * warning or the batch, then the optional key wait. The switch is taken out before the remaining
 * arguments are read, so that it neither counts as a path nor hides an empty command line.
 */
#include "driver.hpp"

#include <chrono>
#include <string>

#include "batch.hpp"
#include "skald/command_line.hpp"
#include "skald/console.hpp"

namespace orvane {
namespace {

using skald::ConsoleColor;
using skald::StyledSegment;

void print_banner(skald::Console& console) {
  auto print_info = [&](std::span<const StyledSegment> segments) {
    console.print_line("Info", segments, true);
  };
  const StyledSegment rule[] = {{std::string(89, '-'), std::nullopt, ConsoleColor::White}};
  const StyledSegment name[] = {{"Orvane", std::nullopt, ConsoleColor::White}};
  // The adjacent literals are joined at compile time, so ORVANE_AUTHOR_URL has to expand to a
  // string literal.
  const StyledSegment author[] = {
      {"Author: ", std::nullopt, ConsoleColor::White},
      {ORVANE_AUTHOR_NAME, std::nullopt, ConsoleColor::Pink},
      {" (" ORVANE_AUTHOR_URL ")", std::nullopt, ConsoleColor::White},
  };
  const StyledSegment description[] = {
      {"Desc: Converts those silly MPRT files to Vorn baby!", std::nullopt, ConsoleColor::White}};
  print_info(rule);
  print_info(name);
  print_info(author);
  print_info(description);
  print_info(rule);
}

}  // namespace

int run_orvane(std::vector<skald::NativeString> arguments_without_program, skald::Console& console,
               const ConvertFile& convert) {
  console.initialize("Orvane");
  print_banner(console);

  skald::ArgumentParser parser(std::move(arguments_without_program));
  const bool skip_pause = parser.take_switch("--skip-pause");
  // The reported time covers the selection and every message of the batch.
  const auto start_time = std::chrono::steady_clock::now();
  // This moves from the parser, so every switch must be taken before this point.
  const std::vector<skald::NativeString> free_arguments = std::move(parser).remaining();

  if (free_arguments.empty()) {
    const StyledSegment warning[] = {{"Either drag and drop files onto the app, or use the command line!",
                                      std::nullopt, ConsoleColor::Orange}};
    console.print_line("Warning", warning, true);
  } else {
    run_batch(free_arguments, start_time, console, convert);
  }

  if (!skip_pause) console.pause();
  // run_batch returns nothing, so failed conversions leave the exit status at 0.
  return 0;
}

}  // namespace orvane
