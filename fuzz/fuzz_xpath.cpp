// Fuzz target: XPath queries on a fixed nested value (maps, vectors, a list, a set, variants,
// strings and numbers). The query is compiled with xpath, then read and rebuilt through the optic
// with view, view-all, the first focus, over (a language function) and sett; every outcome is a
// value or a runtime error, and the VM stays clean.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

namespace {

constexpr std::string_view kSetup = R"((defdata FuzzShape (FuzzCircle [r]) (FuzzRect [w h]) (FuzzNone))
(def fuzz-data
  {:users [{:name "ann" :age 31 :id 1 :tags #{:a :b} :active true}
           {:name "bob" :age 17 :id 2 :active false :score 2.5}
           {:name "cy" :id 3 :items [1 2 [3 4]] :shape (FuzzCircle 2)}]
   :meta {:count 3 :id 42 :shape (FuzzRect 1 {:id 7}) :none FuzzNone}
   :xs (list 1 [2 [3 [4]]] "five")
   "text" 5
   :empty {}})
(defn fuzz-f [x] (if (int? x) (+ x 1) x)))";

struct Natives {
  quarvel::vm::VMValue xpath, view, view_all, over, sett, first, data, f;
};

Natives setup(quarvel::runtime::Runtime& rt) {
  if (!rt.eval_str(kSetup).ok()) quarvel::fuzzing::fatal("the fixed value does not evaluate");
  quarvel::vm::VM& vm = rt.vm();
  auto global = [&](const char* name) { return *vm.get_global(vm.intern(name)); };
  return Natives{global("xpath"), global("view"), global("view-all"), global("over"), global("sett"),
                 global("_first"), global("fuzz-data"), global("fuzz-f")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quarvel::vm::VMValue;
  quarvel::runtime::Runtime& rt = quarvel::fuzzing::shared_runtime();
  static const Natives n = setup(rt);
  quarvel::vm::VM& vm = rt.vm();
  // Runs a callable; errors are displayed (their texts are built) and otherwise ignored.
  auto call = [&](VMValue callee, std::initializer_list<VMValue> args) {
    auto result = vm.apply(callee, std::span<const VMValue>(args.begin(), args.size()));
    if (!result.ok()) (void)result.error().display();
    return result;
  };
  auto run = [&](VMValue callee, std::initializer_list<VMValue> args) { (void)call(callee, args); };

  const std::string_view query(reinterpret_cast<const char*>(data), size);
  // Every descendant step multiplies the foci of view-all, over and sett by the number of nodes
  // (the specified results repeat a node once per chain of steps reaching it); without a step
  // limit a few dozen of them would run for ever, so longer chains are left out.
  std::size_t deep_steps = 0;
  for (std::size_t at = query.find("**"); at != std::string_view::npos; at = query.find("**", at + 2)) ++deep_steps;
  if (deep_steps > 4) return 0;
  const VMValue text = vm.alloc_string(query);
  vm.scratch_roots.push_back(text);
  auto optic = call(n.xpath, {text});
  if (optic.ok()) {
    const VMValue o = optic.value();
    vm.scratch_roots.push_back(o);
    run(n.view, {o, n.data});
    run(n.view_all, {o, n.data});
    run(n.over, {o, n.f, n.data});
    run(n.sett, {o, VMValue::integer(0), n.data});
    if (auto first = call(n.first, {o}); first.ok()) {
      vm.scratch_roots.push_back(first.value());
      run(n.view, {first.value(), n.data});
      run(n.over, {first.value(), n.f, n.data});
    }
  }
  vm.scratch_roots.clear();
  quarvel::fuzzing::check_clean(rt);
  return 0;
}
