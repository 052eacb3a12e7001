// Evaluation helpers for the collection tests: a runtime whose reduce knows the Reduced variant,
// and source text evaluated to its readable form or its error text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::testing {

// Registers ReduceSignal with its variant Reduced [value] directly in the type registry, with a
// host function `Reduced` that builds instances, and records its tag as the VM's reduced_tag.
inline void register_reduce_signal(runtime::Runtime& rt) {
  vm::VM& machine = rt.vm();
  vm::VariantDef reduced;
  reduced.name = machine.intern("Reduced");
  reduced.field_names = {machine.intern("value")};
  auto id = machine.type_registry.register_type(machine.intern("ReduceSignal"), {reduced});
  ASSERT_TRUE(id);
  const std::uint32_t tag = vm::make_variant_tag(*id, 0);
  machine.reduced_tag = tag;
  rt.define_fn("Reduced", [tag](vm::VM& m, vm::NativeArgs args) -> vm::NativeResult {
    if (args.size() != 1) return fail(vm::VMError::arity_mismatch(1, args.size()));
    return vm::VMValue::heap_ref(m.alloc(vm::HeapObject(vm::VariantInstance{tag, {args[0]}})));
  });
}

// The runtime with the prelude, whose ReduceSignal lets reduce stop early; while the prelude lacks
// it, the type is declared here the same way.
inline runtime::Runtime make_collections_runtime() {
  auto made = runtime::Runtime::with_stdlib();
  EXPECT_TRUE(made) << made.error().display();
  runtime::Runtime rt = made ? std::move(*made) : runtime::Runtime();
  if (!rt.vm().reduced_tag) {
    if (rt.eval_str("(defdata ReduceSignal (Reduced [value]))")) {
      auto loaded = rt.load_stdlib();
      EXPECT_TRUE(loaded) << loaded.error().display();
    } else {
      register_reduce_signal(rt);
    }
  }
  return rt;
}

// The readable form of the value of the last form, or "error: " and the error's text.
inline std::string eval_to_text(runtime::Runtime& rt, std::string_view source) {
  auto result = rt.eval_str(source);
  if (!result) return "error: " + result.error().display();
  return natives::value_to_pr_string(rt.vm(), *result);
}

}  // namespace quarvel::testing
