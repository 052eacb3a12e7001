// Hash and equality functors for the map and set tests, from well spread to fully colliding.
#pragma once

#include <cstdint>

#include "counted.h"

namespace quarvel::persist::testing {

struct SpreadHash {
  std::uint64_t operator()(const Counted& c) const { return static_cast<std::uint64_t>(c.value()); }
};
// Every four consecutive keys share one full hash, so collision nodes sit among ordinary entries.
struct GroupHash {
  std::uint64_t operator()(const Counted& c) const { return static_cast<std::uint64_t>(c.value() / 4); }
};
// Every key collides with every other.
struct ConstHash {
  std::uint64_t operator()(const Counted&) const { return 42; }
};
// A hash with state: the collections must carry their own functor object along.
struct ScaledHash {
  std::uint64_t divisor = 1;
  std::uint64_t operator()(const Counted& c) const { return static_cast<std::uint64_t>(c.value()) / divisor; }
};
struct CountedEq {
  bool operator()(const Counted& a, const Counted& b) const { return a.value() == b.value(); }
};

}  // namespace quarvel::persist::testing
