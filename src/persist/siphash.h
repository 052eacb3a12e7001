// SipHash-1-3: keyed 64-bit hash used for content hashes and for seeded collection order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel::persist {

// SipHash state for any round counts; SipHasher13 and the one-shot functions are built on it.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
 public:
  // Keys default to zero. Each key half is XORed with SipHash's fixed initialization constants.
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t len) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    total_ += len;
    // First completes a word left partial by an earlier write. After 3 buffered bytes, a 6-byte
    // write adds 5, compresses the word, and leaves 1.
    if (buffered_ > 0) {
      while (len > 0 && buffered_ < 8) {
        pending_ |= std::uint64_t{*bytes++} << (8 * buffered_++);
        --len;
      }
      // The input did not fill the word, so it stays buffered.
      if (buffered_ < 8) return;
      compress(pending_);
      pending_ = 0;
      buffered_ = 0;
    }
    for (; len >= 8; len -= 8, bytes += 8) compress(load_le64(bytes));
    // Fewer than 8 bytes remain. pending_ is empty here, so OR-ing them in starts a new word.
    for (std::size_t i = 0; i < len; ++i) pending_ |= std::uint64_t{bytes[i]} << (8 * i);
    buffered_ = static_cast<unsigned>(len);
  }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u16(std::uint16_t v) { write_le(v, 2); }
  void write_u32(std::uint32_t v) { write_le(v, 4); }
  void write_u64(std::uint64_t v) { write_le(v, 8); }
  // Reinterprets the two's-complement bits, so -1 hashes like the all-ones 64-bit value.
  void write_i64(std::int64_t v) { write_u64(static_cast<std::uint64_t>(v)); }

  // Works on a copy, so more bytes can be written and finish called again. The last word carries
  // the length modulo 256 in its top byte.
  std::uint64_t finish() const {
    SipHasher copy = *this;
    copy.compress(copy.pending_ | (std::uint64_t{copy.total_ & 0xff} << 56));
    copy.v2_ ^= 0xff;
    for (int i = 0; i < FinalizationRounds; ++i) copy.round();
    return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  static std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Reads little-endian regardless of host byte order.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
  void write_le(std::uint64_t v, unsigned bytes) {
    unsigned char buffer[8];
    // Low byte first, so write_u16(0x0102) feeds 02 then 01 on any host.
    for (unsigned i = 0; i < bytes; ++i) buffer[i] = static_cast<unsigned char>(v >> (8 * i));
    write(buffer, bytes);
  }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < CompressionRounds; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t pending_ = 0;  // bytes not yet compressed, little-endian
  unsigned buffered_ = 0;
  std::size_t total_ = 0;  // only the low byte enters the hash
};

// Named round variants: 1 and 3 here, 2 and 4 below.
class SipHasher13 : public SipHasher<1, 3> {
 public:
  using SipHasher<1, 3>::SipHasher;
};
class SipHasher24 : public SipHasher<2, 4> {
 public:
  using SipHasher<2, 4>::SipHasher;
};

std::uint64_t siphash13(const void* data, std::size_t len, std::uint64_t k0 = 0, std::uint64_t k1 = 0);
std::uint64_t siphash24(const void* data, std::size_t len, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace quarvel::persist
