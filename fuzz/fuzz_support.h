// Shared by the fuzz targets that run code: one runtime with the prelude, created on first use
// and kept for every input, the collector switches of the test binaries, and the checks that an
// input left the VM as it found it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/runtime.h"
#include "vm/heap.h"

namespace quarvel::fuzzing {

// Stops the process (which libFuzzer reports with the input) with a message.
[[noreturn]] inline void fatal(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "") != 0 && std::strcmp(value, "0") != 0;
}

inline std::unique_ptr<runtime::Runtime> new_runtime() {
  auto created = runtime::Runtime::with_stdlib();
  if (!created.ok()) fatal("the prelude does not load");
  return std::make_unique<runtime::Runtime>(std::move(created).value());
}

inline std::unique_ptr<runtime::Runtime>& runtime_slot() {
  static std::unique_ptr<runtime::Runtime> rt = [] {
    if (switched_on("QUARVEL_GC_STRESS")) vm::collector_debug_modes.stress = true;
    if (switched_on("QUARVEL_HEAP_VERIFY")) vm::collector_debug_modes.verify = true;
    return new_runtime();
  }();
  return rt;
}

// The runtime every input runs on. QUARVEL_GC_STRESS and QUARVEL_HEAP_VERIFY work as in the
// test binaries, so replaying a corpus under collector stress checks rooting too.
inline runtime::Runtime& shared_runtime() { return *runtime_slot(); }

// A fresh runtime in place of the shared one, for inputs that changed what later inputs (and the
// checks) mean, or left much data behind in globals.
inline void replace_shared_runtime() { runtime_slot() = new_runtime(); }

// Nothing of a finished evaluation may stay behind: no stack values, frames, handlers, native
// calls, inhibited collection or scratch roots; and the runtime still computes.
inline void check_clean(runtime::Runtime& rt) {
  vm::VM& machine = rt.vm();
  if (!machine.stack.empty()) fatal("values left on the stack");
  if (!machine.frames.empty()) fatal("frames left");
  if (!machine.handlers.empty()) fatal("handlers left");
  if (machine.native_depth != 0) fatal("native depth left raised");
  if (machine.heap.gc_inhibit_depth != 0) fatal("collection left inhibited");
  if (!machine.scratch_roots.empty()) fatal("scratch roots left");
  if (machine.pending_abort) fatal("an abort left pending");
  auto three = rt.eval_str("(+ 1 2)");
  if (!three.ok() || !three.value().is_int() || three.value().int_value() != 3) fatal("(+ 1 2) is not 3");
  if (!machine.stack.empty() || !machine.frames.empty()) fatal("(+ 1 2) left values or frames");
}

}  // namespace quarvel::fuzzing
