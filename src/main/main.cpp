// The entry point of orvane.
#include "batch.hpp"
#include "driver.hpp"
#include "fatal_handlers.hpp"
#include "interrupt_handlers.hpp"
#include "skald/arena_block.hpp"
#include "skald/console.hpp"
#include "skald/file_system.hpp"
#include "skald/process_arguments.hpp"

int main(int argc, char** argv) {
  // Every process-wide handler is installed here, before any work starts.
  skald::install_console_fatal_writer();
  skald::install_arena_new_handler();
  orvane::install_fatal_handlers();
  orvane::install_interrupt_handlers();
  return orvane::run_orvane(skald::process_arguments(argc, argv), skald::process_console(),
                            orvane::converting_on(skald::system_file_system()));
}
