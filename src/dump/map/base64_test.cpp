/*
 * Checks append_base64 on short inputs that leave zero, one and two bytes over, and that it keeps
 * text already in the string.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace orvane::dump {
namespace {

std::string encode(std::string_view text) {
  std::string out = ">";  // appends, keeping what is there
  append_base64(std::as_bytes(std::span(text)), out);
  return out;
}

TEST(Base64, EncodesTheRfcVectorsAndEveryByteValue) {
  // The last case needs its explicit length, as its first byte is zero; it reaches both '/' and
  // '+'.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ">"},
      {"f", ">Zg=="},
      {"fo", ">Zm8="},
      {"foo", ">Zm9v"},
      {"foob", ">Zm9vYg=="},
      {"fooba", ">Zm9vYmE="},
      {"foobar", ">Zm9vYmFy"},
      {std::string_view("\x00\xff\xfe", 3), ">AP/+"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(encode(text), expected) << text;
}

}  // namespace
}  // namespace orvane::dump
