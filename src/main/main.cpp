// The entry point of orvane.
#include "convert.hpp"
#include "driver.hpp"
#include "fatal_handlers.hpp"
#include "interrupt_handlers.hpp"
#include "process_arguments.hpp"
#include "skald/console.hpp"

int main(int argc, char** argv) {
  orvane::install_fatal_handlers();
  orvane::install_interrupt_handlers();
  return orvane::run_orvane(orvane::process_arguments(argc, argv), skald::process_console(),
                            orvane::convert_mprt_file);
}
