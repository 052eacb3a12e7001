// The process-wide seed counter behind map and set iteration order.
#include "persist/hash_seed.h"

#include <random>

namespace quarvel::persist {

std::uint64_t next_hash_seed() {
  static std::uint64_t counter = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()};
  }();
  return mix64(counter++);
}

}  // namespace quarvel::persist
