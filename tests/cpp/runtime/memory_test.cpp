// Programs whose live data is bounded run in bounded memory: allocation in loops, in natives and
// in the callbacks natives run is collected, and small collections are compact. The heap's own
// statistics tell: its peak stays within a bound that unbounded growth at these sizes would pass
// several times over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "natives/printer.h"
#include "persist/slot_map.h"
#include "persist/vector.h"
#include "runtime/runtime.h"
#include "vm/heap.h"

namespace quarvel::runtime {
namespace {

struct Program {
  const char* source;  // N stands for the iteration count
  const char* value;   // its readable value at kIterations
  // Bytes of live data per iteration the program must be allowed (its range and its results).
  std::uint64_t live_per_item;
};

constexpr std::uint64_t kIterations = 300000;

std::string with_count(std::string source, std::uint64_t n) {
  for (std::size_t at = source.find('N'); at != std::string::npos; at = source.find('N', at))
    source.replace(at, 1, std::to_string(n));
  return source;
}

TEST(BoundedMemory, LoopsNativesAndCallbacksRunInMemoryProportionalToLiveData) {
  using vm::VMValue;
  const std::uint64_t element = sizeof(VMValue);
  const std::uint64_t pair = persist::SlotMap<vm::GcCell>::kSlotBytes +
                             persist::vector_detail::Leaf<VMValue>::bytes_for(2) + element;
  const Program programs[] = {
      {"(reduce (fn [acc x] (do [x x x] acc)) 0 (range N))", "0", element},
      {"(loop [i 0] (if (< i N) (do (vector i i i) (recur (+ i 1))) i))", "300000", 0},
      {"(loop [i 0] (if (< i N) (do [i i i] (recur (+ i 1))) i))", "300000", 0},
      {"(loop [i 0] (if (< i N) (do (str i \"x\") (recur (+ i 1))) i))", "300000", 0},
      {"(count (map (fn [x] [x x]) (range N)))", "300000", element + pair},
  };
  const bool stress = vm::collector_debug_modes.stress;
  for (const Program& p : programs) {
    SCOPED_TRACE(p.source);
    auto made = Runtime::with_stdlib();
    ASSERT_TRUE(made) << made.error().display();
    Runtime& runtime = *made;
    vm::VM& machine = runtime.vm();
    if (stress) {  // a collection at every point: small sizes, for the rooting only
      auto result = runtime.eval_str(with_count(p.source, 300));
      ASSERT_TRUE(result) << result.error().display();
      continue;
    }
    machine.heap.collect(machine.roots());
    const std::uint64_t base = machine.heap.live_bytes_after_collection();
    const std::uint64_t collections_before = machine.heap.collections();
    auto result = runtime.eval_str(with_count(p.source, kIterations));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(natives::value_to_pr_string(machine, *result), p.value);
    const vm::HeapStats stats = machine.heap.stats();
    EXPECT_GT(stats.collections, collections_before) << "the garbage was collected on the way";
    // Live data may grow the heap to (1 + ratio) times itself between collections, with a floor;
    // a quarter more allows for the tries' branches and the prelude's own churn.
    const std::uint64_t live = p.live_per_item * kIterations;
    const std::uint64_t bound = (1 + vm::kGcAllocationRatio) * live * 5 / 4 + vm::kGcMinBytes + (std::uint64_t{1} << 20);
    EXPECT_LE(stats.peak_heap_bytes - base, bound) << "peak " << stats.peak_heap_bytes << " over a base of " << base;
    // Afterwards only the prelude's data is left.
    machine.heap.collect(machine.roots());
    EXPECT_LE(machine.heap.live_bytes_after_collection(), base + (std::uint64_t{64} << 10));
  }
}

}  // namespace
}  // namespace quarvel::runtime
