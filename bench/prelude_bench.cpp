// Start-up cost: a runtime with the standard prelude (what every engine pays) against a bare one.
#include <benchmark/benchmark.h>

#include "runtime/runtime.h"

namespace {

using quarvel::runtime::Runtime;

void BM_RuntimeBare(benchmark::State& state) {
  for (auto _ : state) {
    Runtime runtime;
    benchmark::DoNotOptimize(runtime.vm().globals.size());
  }
}
BENCHMARK(BM_RuntimeBare)->Unit(benchmark::kMillisecond);

void BM_RuntimeWithPrelude(benchmark::State& state) {
  for (auto _ : state) {
    auto runtime = Runtime::with_stdlib();
    if (!runtime) {
      state.SkipWithError(runtime.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(runtime->vm().globals.size());
  }
}
BENCHMARK(BM_RuntimeWithPrelude)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
