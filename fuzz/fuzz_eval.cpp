// Fuzz target: evaluation of arbitrary source text on one runtime kept across inputs. After each
// input the VM must be clean and still compute.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

namespace {

constexpr std::size_t kMaxLiveObjects = 1000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarvel::runtime::Runtime& rt = quarvel::fuzzing::shared_runtime();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = rt.eval_str(text);
  if (!result.ok()) (void)result.error().display();
  // A macro named + gives (+ 1 2) another meaning; the runtime is replaced before the check.
  if (rt.macros().count(rt.vm().intern("+")) != 0) {
    quarvel::fuzzing::replace_shared_runtime();
    return 0;
  }
  quarvel::fuzzing::check_clean(rt);
  // Globals keep what inputs defined; a runtime holding much of it is replaced.
  if (rt.vm().heap.live_count() > kMaxLiveObjects) quarvel::fuzzing::replace_shared_runtime();
  return 0;
}
