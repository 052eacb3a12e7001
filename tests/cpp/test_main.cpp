// The main of the test binaries that run a VM: besides GoogleTest's own flags it reads two
// switches from the environment, so one build serves the plain and the collector-stress runs:
// QUARVEL_GC_STRESS=1 collects at every collection point, QUARVEL_HEAP_VERIFY=1 checks the heap's
// invariants after every collection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vm/heap.h"

namespace {

bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "") != 0 && std::strcmp(value, "0") != 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (switched_on("QUARVEL_GC_STRESS")) quarvel::vm::collector_debug_modes.stress = true;
  if (switched_on("QUARVEL_HEAP_VERIFY")) quarvel::vm::collector_debug_modes.verify = true;
  return RUN_ALL_TESTS();
}
