/*
 * Installs a terminate handler that turns whatever exception is in flight into a fatal stop with a
 * matching message.
 */
#include "fatal_handlers.hpp"

#include <exception>
#include <new>
#include <string>

#include "skald/console.hpp"

namespace orvane {
namespace {

[[noreturn]] void stop_on_terminate() {
  const std::exception_ptr current = std::current_exception();
  if (!current) skald::fatal_stop("terminate called without an exception");
  try {
    // Rethrowing recovers the exception's type; bad_alloc derives from std::exception, so its
    // handler must come first.
    std::rethrow_exception(current);
  } catch (const std::bad_alloc&) {
    skald::fatal_stop("out of memory");
  } catch (const std::exception& e) {
    skald::fatal_stop(std::string("unexpected exception: ") + e.what());
  } catch (...) {
    skald::fatal_stop("unexpected exception");
  }
}

}  // namespace

void install_fatal_handlers() { std::set_terminate(stop_on_terminate); }

}  // namespace orvane
