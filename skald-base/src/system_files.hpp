// The real system's own steps that the file layer takes outside its file
// system's interface (clean-up, names, error codes).
#pragma once

#include <cstdint>
#include <filesystem>

#include "skald/file_system.hpp"

namespace skald::detail {

// Closes `file` on the real system, ignoring any failure: for clean-up.
void release_file(std::intptr_t file) noexcept;

// Removes the file `path`, ignoring any failure. Safe in a signal handler.
void remove_file(const std::filesystem::path::value_type* path) noexcept;

// Removes the file `name` of `folder`, ignoring any failure.
void remove_file_in(const Folder& folder, const std::filesystem::path& name) noexcept;

// This process's id, for names that no other running Orvane uses.
std::uint64_t current_process_id() noexcept;

// The system's error codes for a full disk, for a file that may not be
// written, for a path that names no regular file, and for a chain of links
// too long to follow.
std::uint32_t disk_full_error() noexcept;
std::uint32_t access_denied_error() noexcept;
std::uint32_t not_a_file_error() noexcept;
std::uint32_t too_many_links_error() noexcept;

// Whether `code` says that the folder may not be written to.
bool is_permission_error(std::uint32_t code) noexcept;

// Whether `code` says that another program holds a file, for a moment or
// for as long as it likes, so that the same step may succeed later.
bool is_busy_error(std::uint32_t code) noexcept;

}  // namespace skald::detail
