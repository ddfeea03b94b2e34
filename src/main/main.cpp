// The entry point of orvane.
#include <new>

#include "driver.hpp"
#include "process_arguments.hpp"
#include "skald/console.hpp"

int main(int argc, char** argv) {
  // Exhausted memory is a fatal stop, not an exception to unwind.
  std::set_new_handler([] { skald::fatal_stop("out of memory"); });
  return orvane::run_orvane(orvane::process_arguments(argc, argv));
}
