// SipHash: published SipHash-2-4 vectors validate the rounds; SipHash-1-3 values come from an
// independent implementation (CPython 3.11's bytes hash with a zero key); streaming equals one-shot.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "counted.h"
#include "persist/siphash.h"

namespace quarvel::persist {
namespace {

// Fills the bytes 0, 1, 2, and so on, wrapping at 256 through the cast; n = 3 gives 00 01 02.
std::vector<unsigned char> counting_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

// The reference key 00 01 .. 0f, read little-endian.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// One test case: the length of a counting_bytes message and the 64-bit digest expected for it.
struct Vector64 {
  std::size_t length;
  std::uint64_t expected;
};

TEST(SipHash, TwoFourMatchesReferenceVectors) {
  const Vector64 cases[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL}, {15, 0xa129ca6149be45e5ULL},
  };
  for (const Vector64& c : cases) {
    auto message = counting_bytes(c.length);
    // The streamed length is printed on failure so a mismatching case can be identified.
    EXPECT_EQ(siphash24(message.data(), c.length, kRefK0, kRefK1), c.expected) << "length " << c.length;
  }
}

TEST(SipHash, OneThreeMatchesIndependentValues) {
  const Vector64 cases[] = {
      {1, 0x68a914128e01e473ULL},  {2, 0x010bac45c41e3669ULL},  {3, 0x4d4c9a4a8ef6e0adULL},
      {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},
      {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL},
      {63, 0x385d3e39e5f37359ULL}, {64, 0x75e05fd5bbc870c6ULL}, {100, 0x1c6a66e1506e7908ULL},
  };
  // The lengths straddle the 8-byte block boundary (7, 8, 9, 15, 16, 17, 63, 64), so the final
  // partial block is exercised for several remainders, including none.
  for (const Vector64& c : cases) {
    auto message = counting_bytes(c.length);
    EXPECT_EQ(siphash13(message.data(), c.length), c.expected) << "length " << c.length;
  }
  const char text[] = "hello world";
  // The length 11 is passed explicitly so the array's terminating NUL is not hashed.
  EXPECT_EQ(siphash13(text, 11), 0xb1b1f2e707e4ac8aULL);
}

TEST(SipHash, KeysChangeTheResult) {
  auto message = counting_bytes(20);
  std::uint64_t plain = siphash13(message.data(), message.size());
  // Setting either key word on its own must change the digest, so neither half of the key can be
  // ignored.
  EXPECT_NE(siphash13(message.data(), message.size(), 1, 0), plain);
  EXPECT_NE(siphash13(message.data(), message.size(), 0, 1), plain);
  // With the same message and key the two round counts must give different digests.
  EXPECT_NE(siphash13(message.data(), message.size(), kRefK0, kRefK1),
            siphash24(message.data(), message.size(), kRefK0, kRefK1));
}

TEST(SipHash, StreamingEqualsOneShotForEverySplit) {
  testing::Rng rng(3);
  // Lengths around and across the 8-byte block size, including the empty message.
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 31u, 40u}) {
    std::vector<unsigned char> message(length);
    for (auto& b : message) b = static_cast<unsigned char>(rng.next());
    std::uint64_t k0 = rng.next(), k1 = rng.next();
    std::uint64_t expected = siphash13(message.data(), length, k0, k1);
    // Every pair a <= b splits the message into three writes, empty pieces included; for length 9,
    // a = 0 and b = 9 writes 0, 9 and 0 bytes. Length 40 alone yields 41 * 42 / 2 = 861 splits.
    for (std::size_t a = 0; a <= length; ++a) {
      for (std::size_t b = a; b <= length; ++b) {
        SipHasher13 hasher(k0, k1);
        hasher.write(message.data(), a);
        hasher.write(message.data() + a, b - a);
        hasher.write(message.data() + b, length - b);
        ASSERT_EQ(hasher.finish(), expected) << length << ": " << a << ", " << b;
      }
    }
    // finish() does not consume the state.
    SipHasher13 hasher(k0, k1);
    hasher.write(message.data(), length);
    EXPECT_EQ(hasher.finish(), hasher.finish());
  }
}

TEST(SipHash, IntegersAreWrittenLittleEndian) {
  // The 23 bytes are what the writes below must feed, in order: 1 + 2 + 4 + 8 + 8 bytes, each
  // integer lowest byte first; write_u16(0x4523), for example, accounts for the second and third
  // bytes, 0x23 then 0x45.
  const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x11, 0x22, 0x33, 0x44,
                                 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xfe, 0xff};
  SipHasher13 ints(5, 6);
  ints.write_u8(0x01);
  ints.write_u16(0x4523);
  ints.write_u32(0xcdab8967u);
  ints.write_u64(0x77665544332211efULL);
  // A negative i64 must be fed as the same eight bytes as its unsigned bit pattern.
  ints.write_i64(static_cast<std::int64_t>(0xfffeddccbbaa9988ULL));
  EXPECT_EQ(ints.finish(), siphash13(bytes, 23, 5, 6));
}

}  // namespace
}  // namespace quarvel::persist
