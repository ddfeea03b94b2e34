// What vorn-dump asks of the desktop when it is started from the file
// manager rather than a prompt: whether the console it shows is its own, and
// opening a document in the program that the user chose for it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::dump {

// True when the process was given a console window of its own (no other
// process, no prompt, shares it: Explorer started it, for instance with
// files dropped on its icon) and its standard output goes to that window.
// False when started from a prompt or a script, with standard output
// redirected, and always on POSIX, where a program never gets a window of
// its own.
bool started_in_own_console();

// Hands `document` to the program that the system opens its kind of file
// with (a page: the default web browser), waiting only long enough to see
// whether that program fails at once (ends with a status other than 0).
// Fails with the reason in words: the system's own, for instance when no
// program is chosen for the kind, or that status; on POSIX, where nothing
// calls it, always. A program that reports success without showing the
// document (wine's winebrowser when no browser is found) cannot be told.
std::expected<void, std::string> open_in_default_program(const std::filesystem::path& document);

}  // namespace orvane::dump
