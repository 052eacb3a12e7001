// Persistent vector and hash map against their std counterparts, one million elements each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "persist/hash_map.h"
#include "persist/vector.h"

namespace {

using quarvel::persist::HashMap;
using quarvel::persist::Vector;

// Element count for every benchmark below; also the modulus that keeps each random index in [0,
// kCount).
constexpr std::size_t kCount = 1'000'000;

// Adds a fixed increment to state in place and mixes the sum into the result, so successive calls
// on one state give a sequence fixed by its starting value, the same on every run.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Built once, on first call (a function-local static), from seed 1: each entry is a mixed value
// reduced modulo kCount, so indexes repeat and some positions never appear. Shared by the vector
// reads and the map lookups.
const std::vector<std::size_t>& random_indexes() {
  static const std::vector<std::size_t> indexes = [] {
    std::vector<std::size_t> out(kCount);
    std::uint64_t state = 1;
    for (auto& i : out) i = static_cast<std::size_t>(splitmix(state) % kCount);
    return out;
  }();
  return indexes;
}

// Built once from seed 2 and independent of random_indexes; each key is the full 64-bit mixed
// value read as signed. Duplicate keys are possible, so a map built from all of them can hold
// fewer than kCount entries.
const std::vector<std::int64_t>& random_keys() {
  static const std::vector<std::int64_t> keys = [] {
    std::vector<std::int64_t> out(kCount);
    std::uint64_t state = 2;
    for (auto& k : out) k = static_cast<std::int64_t>(splitmix(state));
    return out;
  }();
  return keys;
}

// Both maps use the key itself as hash; the persistent map scrambles it with its seed.
struct KeyHash {
  // Identity hash; only Map uses it, since StdMap is declared with the default std::hash.
  std::uint64_t operator()(std::int64_t k) const { return static_cast<std::uint64_t>(k); }
};
struct KeyEq {
  bool operator()(std::int64_t a, std::int64_t b) const { return a == b; }
};
using Map = HashMap<std::int64_t, std::int64_t, KeyHash, KeyEq>;
using StdMap = std::unordered_map<std::int64_t, std::int64_t>;

// The builder is created and consumed inside the timed loop, so each iteration pays for the whole
// build; reading size() through DoNotOptimize keeps the result from being discarded.
void BM_VectorBuilder(benchmark::State& state) {
  for (auto _ : state) {
    Vector<std::int64_t>::Builder builder;
    for (std::size_t i = 0; i < kCount; ++i) builder.push_back(static_cast<std::int64_t>(i));
    Vector<std::int64_t> v = builder.build();
    benchmark::DoNotOptimize(v.size());
  }
  // Items per iteration are kCount, e.g. 7 iterations report 7,000,000 items, which the library
  // turns into a rate.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_VectorBuilder)->Unit(benchmark::kMillisecond);

// push_back returns a new vector and v is reassigned each time, so every one of the kCount steps
// produces a new version and drops the previous one.
void BM_VectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    Vector<std::int64_t> v;
    for (std::size_t i = 0; i < kCount; ++i) v = v.push_back(static_cast<std::int64_t>(i));
    benchmark::DoNotOptimize(v.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

// Baseline with no reserve, so growth reallocations are part of the timing.
void BM_StdVectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::int64_t> v;
    for (std::size_t i = 0; i < kCount; ++i) v.push_back(static_cast<std::int64_t>(i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdVectorPushBack)->Unit(benchmark::kMillisecond);

// The vector is built before the timed loop; only the kCount reads at random positions are
// measured, all in range because the indexes are below kCount.
void BM_VectorRandomRead(benchmark::State& state) {
  Vector<std::int64_t>::Builder builder;
  for (std::size_t i = 0; i < kCount; ++i) builder.push_back(static_cast<std::int64_t>(i));
  Vector<std::int64_t> v = builder.build();
  const auto& indexes = random_indexes();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : indexes) sum += v[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_VectorRandomRead)->Unit(benchmark::kMillisecond);

void BM_StdVectorRandomRead(benchmark::State& state) {
  std::vector<std::int64_t> v(kCount);
  for (std::size_t i = 0; i < kCount; ++i) v[i] = static_cast<std::int64_t>(i);
  const auto& indexes = random_indexes();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : indexes) sum += v[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdVectorRandomRead)->Unit(benchmark::kMillisecond);

// Same contents as the read benchmark, read in order through the vector's iterators.
void BM_VectorIterate(benchmark::State& state) {
  Vector<std::int64_t>::Builder builder;
  for (std::size_t i = 0; i < kCount; ++i) builder.push_back(static_cast<std::int64_t>(i));
  Vector<std::int64_t> v = builder.build();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t x : v) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_VectorIterate)->Unit(benchmark::kMillisecond);

// As with the vector, insert returns a new map that replaces the old one on each of the kCount
// keys.
void BM_MapInsert(benchmark::State& state) {
  const auto& keys = random_keys();
  for (auto _ : state) {
    Map map;
    for (std::int64_t k : keys) map = map.insert(k, k);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_MapInsert)->Unit(benchmark::kMillisecond);

void BM_MapBuilderInsert(benchmark::State& state) {
  const auto& keys = random_keys();
  for (auto _ : state) {
    Map::Builder builder;
    for (std::int64_t k : keys) builder.insert(k, k);
    Map map = builder.build();
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_MapBuilderInsert)->Unit(benchmark::kMillisecond);

// insert_or_assign keeps the last value for a duplicate key; since each value equals its key, the
// stored contents are the same either way.
void BM_StdMapInsert(benchmark::State& state) {
  const auto& keys = random_keys();
  for (auto _ : state) {
    StdMap map;
    for (std::int64_t k : keys) map.insert_or_assign(k, k);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond);

// Every looked-up key is one that was inserted, so find always has a result to dereference;
// random_indexes picks positions in keys, so some keys are looked up several times and others
// never.
void BM_MapLookup(benchmark::State& state) {
  const auto& keys = random_keys();
  Map::Builder builder;
  for (std::int64_t k : keys) builder.insert(k, k);
  Map map = builder.build();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : random_indexes()) sum += *map.find(keys[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_MapLookup)->Unit(benchmark::kMillisecond);

// emplace keeps the first entry for a duplicate key, which holds the same value as any later one.
void BM_StdMapLookup(benchmark::State& state) {
  const auto& keys = random_keys();
  StdMap map;
  for (std::int64_t k : keys) map.emplace(k, k);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : random_indexes()) sum += map.find(keys[i])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdMapLookup)->Unit(benchmark::kMillisecond);

// The same lookups over 10,000 keys, small enough to stay in cache: computation rather than memory latency.
constexpr std::size_t kSmallCount = 10'000;

// Only the first kSmallCount keys are inserted, and i % kSmallCount folds each random index into
// that range, e.g. 123456 becomes keys[3456]; the loop still does kCount lookups per iteration.
void BM_MapLookupSmall(benchmark::State& state) {
  const auto& keys = random_keys();
  Map::Builder builder;
  for (std::size_t i = 0; i < kSmallCount; ++i) builder.insert(keys[i], keys[i]);
  Map map = builder.build();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : random_indexes()) sum += *map.find(keys[i % kSmallCount]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_MapLookupSmall)->Unit(benchmark::kMillisecond);

void BM_StdMapLookupSmall(benchmark::State& state) {
  const auto& keys = random_keys();
  StdMap map;
  for (std::size_t i = 0; i < kSmallCount; ++i) map.emplace(keys[i], keys[i]);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i : random_indexes()) sum += map.find(keys[i % kSmallCount])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_StdMapLookupSmall)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
