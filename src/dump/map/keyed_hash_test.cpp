#include "keyed_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::dump {
namespace {

// The key 00 01 .. 0f and the messages 00 01 .. of the SipHash paper's
// test vectors (SipHash-2-4, which shares all but the round counts).
TEST(KeyedHash, SipHashGivesThePublishedValues) {
  const HashKey key{0x0706050403020100, 0x0F0E0D0C0B0A0908};
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  EXPECT_EQ((siphash<2, 4>("", key)), 0x726FDB47DD0E0E31u);
  EXPECT_EQ((siphash<2, 4>(message, key)), 0xA129CA6149BE45E5u);
}

TEST(KeyedHash, DependsOnTheKeyAndEveryByte) {
  const HashKey key = HashKey::random();
  const HashKey other = HashKey::random();
  EXPECT_NE(keyed_hash("env/rock_LOD0.vorn", key), keyed_hash("env/rock_LOD0.vorn", other));
  const std::string name = "env/buildings/tavern_a_LOD0.vorn";
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::string changed = name;
    changed[i] ^= 1;
    EXPECT_NE(keyed_hash(changed, key), keyed_hash(name, key)) << i;
  }
  // A length of its own: trailing zero bytes are not padding.
  EXPECT_NE(keyed_hash(std::string("ab\0", 3), key), keyed_hash("ab", key));
}

}  // namespace
}  // namespace orvane::dump
