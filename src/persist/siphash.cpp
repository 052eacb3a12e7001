// One-shot SipHash over a contiguous buffer.
#include "persist/siphash.h"

namespace quarvel::persist {

// Hashes the whole buffer with one writer and one finish. siphash24 below differs only in using
// two and four rounds.
std::uint64_t siphash13(const void* data, std::size_t len, std::uint64_t k0, std::uint64_t k1) {
  SipHasher13 hasher(k0, k1);
  hasher.write(data, len);
  return hasher.finish();
}

std::uint64_t siphash24(const void* data, std::size_t len, std::uint64_t k0, std::uint64_t k1) {
  SipHasher24 hasher(k0, k1);
  hasher.write(data, len);
  return hasher.finish();
}

}  // namespace quarvel::persist
