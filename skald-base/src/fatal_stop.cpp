/*
 * Ends the process after handing a message and then a newline, as two separate calls, to the
 * installed writer, or to standard error while none is installed.
 */
#include "skald/fatal_stop.hpp"

#include <atomic>

#include "standard_error.hpp"

namespace skald {
namespace {

constinit std::atomic<FatalMessageWriter> message_writer{nullptr};

}  // namespace

void set_fatal_message_writer(FatalMessageWriter writer) { message_writer.store(writer); }

void fatal_stop(std::string_view message) {
  const FatalMessageWriter writer = message_writer.load();
  const FatalMessageWriter write = writer != nullptr ? writer : write_standard_error;
  write(message);
  write("\n");
  end_process_now();
}

}  // namespace skald
