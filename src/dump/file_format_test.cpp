/*
 * Checks judge_file_format against a table of file starts and names, each with the format or the
 * exact error text expected. Names that contradict the bytes show that the content wins, and empty
 * heads show when the extension counts. The loop at the end feeds each row through the same call.
 */
#include "file_format.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvane::dump {
namespace {

TEST(JudgeFileFormat, TheBytesDecideAndTheNameOnlyForAnEmptyFile) {
  struct Case {
    std::string_view head;
    const char* name;
    std::expected<FileFormat, std::string> judged;
  };
  // The length is spelled out because the text holds NUL bytes: without it the string would end
  // after \1, at 5 bytes instead of 16. It is a named string because two rows keep views into it.
  const std::string full_vorn("vorn\1\0\0\0\0\0\0\0\0\0\0\0", 16);
  const Case cases[] = {
      {std::string_view("mprt\0\0\0\0\0\0\0\0", 12), "a.vorn", FileFormat::mprt},
      {full_vorn, "a.mprt", FileFormat::vorn},
      {full_vorn, "pipe", FileFormat::vorn},
      // A start of one magic that ends there is that format, cut short.
      {"vo", "a.mprt",
       std::unexpected("not a valid Vorn file: the file ends after 2 bytes, inside the 16-byte header")},
      {"m", "a.vorn",
       std::unexpected("not a valid MPRT file: the file ends after 1 byte, inside the 12-byte header")},
      {"", "A.VORN",
       std::unexpected("not a valid Vorn file: the file is empty, shorter than the 16-byte header")},
      {"", "x/a.Mprt",
       std::unexpected("not a valid MPRT file: the file is empty, shorter than the 12-byte header")},
      {"", "a.vorn.txt", std::unexpected("not an MPRT or Vorn file: it is empty")},
      {"mprx", "a.mprt", std::unexpected("not an MPRT or Vorn file: it starts with \"mprx\"")},
      // Eight bytes are shown, and a character cut there is shown whole.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE", "a.mprt",
       std::unexpected("not an MPRT or Vorn file: it starts with \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"")},
      {std::string_view("\0\0\0\0\0\0\0\0\0\0", 10), "zeros.vorn",
       std::unexpected("not an MPRT or Vorn file: it starts with "
                       "\"\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\"")},
  };
  for (const Case& c : cases) {
    const auto judged = judge_file_format(std::as_bytes(std::span(c.head)),
                                          std::filesystem::path(c.name).native(), PathStyle::posix);
    // EXPECT lets the remaining rows run after a mismatch, and the error text is compared in full.
    EXPECT_EQ(judged, c.judged) << c.name << " " << c.head;
  }
}

}  // namespace
}  // namespace orvane::dump
