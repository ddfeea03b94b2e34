// The entry point of vorn-dump.
#include "dump_output.hpp"
#include "skald/arena_block.hpp"
#include "skald/process_arguments.hpp"
#include "standard_streams.hpp"
#include "vorn_dump.hpp"

int main(int argc, char** argv) {
  skald::install_arena_new_handler();
  orvane::dump::DumpOutput out(orvane::dump::write_standard_output);
  orvane::dump::DumpOutput err(orvane::dump::write_standard_error);
  return orvane::dump::run_vorn_dump(skald::process_arguments(argc, argv), out, err);
}
