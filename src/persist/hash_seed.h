// Per-collection hash seeds: a random per-process start, advanced by one for every new map or set.
#pragma once

#include <cstdint>

namespace quarvel::persist {

// A fresh seed, already scrambled so that consecutive seeds share no bit patterns.
std::uint64_t next_hash_seed();

// Bijective 64-bit finaliser: distinct inputs stay distinct, nearby inputs spread over all bits.
inline std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace quarvel::persist
