/*
 * Applies the Windows directory rule to attributes already read, making no system call itself, so
 * tests can feed it made-up readings.
 */
#include "directory_check.hpp"

namespace orvane {
namespace {

bool counts_as_directory(const WindowsAttributes& a) {
  // A tag without the reparse attribute is ignored.
  const bool name_surrogate =
      (a.attributes & kFileAttributeReparsePoint) != 0 && (a.reparse_tag & kReparseTagNameSurrogateBit) != 0;
  return (a.attributes & kFileAttributeDirectory) != 0 && !name_surrogate;
}

}  // namespace

bool is_directory_by_attributes(const WindowsAttributeReading& reading) {
  if (reading.followed) return counts_as_directory(*reading.followed);
  if (reading.unfollowable_reparse_point && reading.own) return counts_as_directory(*reading.own);
  return false;
}

}  // namespace orvane
