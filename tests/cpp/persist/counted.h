// A test element that counts live instances, so leaks and double destruction show up without ASan.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel::persist::testing {

class Counted {
 public:
  static inline long live = 0;

  Counted() : value_(0) { ++live; }
  Counted(int value) : value_(value) { ++live; }  // NOLINT: implicit on purpose, keeps tables short
  Counted(const Counted& other) : value_(other.value_) { ++live; }
  Counted(Counted&& other) noexcept : value_(other.value_) { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) noexcept = default;
  ~Counted() {
    --live;
    value_ = -999999;  // poisons reads after destruction
  }

  int value() const { return value_; }
  friend bool operator==(const Counted& a, const Counted& b) { return a.value_ == b.value_; }

 private:
  int value_;
};

// Deterministic generator (SplitMix64) so every run replays the same operations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  int below_int(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

}  // namespace quarvel::persist::testing
