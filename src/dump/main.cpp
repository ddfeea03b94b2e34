// The entry point of vorn-dump.
#include <vector>

#include "desktop_shell.hpp"
#include "dropped_files.hpp"
#include "dump_output.hpp"
#include "skald/arena_block.hpp"
#include "skald/console.hpp"
#include "skald/large_heap_blocks.hpp"
#include "skald/process_arguments.hpp"
#include "standard_streams.hpp"
#include "vorn_dump.hpp"

int main(int argc, char** argv) {
  skald::install_arena_new_handler();
  // The tables of a big file's check and page are made and freed one after
  // another: each freed table leaves, so that the peak holds one of them.
  skald::release_large_heap_blocks_when_freed();
  const std::vector<skald::NativeString> arguments = skald::process_arguments(argc, argv);
  // Started from Explorer (files dropped on the icon, or a double click), a
  // dump would flash by in a window that closes at once: the maps open in
  // the browser instead.
  if (orvane::dump::started_in_own_console()) {
    return orvane::dump::run_dropped_files(arguments, skald::process_console(),
                                           orvane::dump::open_in_default_program);
  }
  orvane::dump::DumpOutput out(orvane::dump::write_standard_output);
  orvane::dump::DumpOutput err(orvane::dump::write_standard_error);
  return orvane::dump::run_vorn_dump(arguments, out, err);
}
