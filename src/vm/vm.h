// The virtual machine's state (heap, interner, globals, prototypes, stack, frames, handlers, type
// registry) and the heap operations that know its roots. The interpreter proper (step, calls,
// effects, natives) lives in its own files and is declared in the marked section below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "natives/native_entry.h"
#include "persist/interner.h"
#include "syntax/result.h"
#include "vm/doc_entry.h"
#include "vm/frame.h"
#include "vm/frame_stack.h"
#include "vm/heap.h"
#include "vm/heap_object.h"
#include "vm/host_handler.h"
#include "vm/limits.h"
#include "vm/prototype.h"
#include "vm/step_result.h"
#include "vm/type_registry.h"
#include "vm/value.h"
#include "vm/value_stack.h"
#include "vm/vm_error.h"

namespace quarvel::vm {

class VM {
 public:
  // Heap and interner, the five built-in optic objects (allocated first, in the order Each, Vals,
  // Keys, Deep, Some, without collecting), the arrays at their initial capacity, then
  // install_builtins().
  VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  // ---- State (public: the interpreter, natives, compiler and runtime work on it directly). ----
  Heap heap;
  persist::Interner interner;  // symbols, keywords, names, source ids; shared with the compiler
  ValueStack stack;  // operand stack; frames address it by absolute index
  FrameStack frames;
  std::vector<Handler> handlers;  // last = innermost
  std::vector<VMValue> globals;
  std::unordered_map<StringKey, std::uint32_t> global_index;  // interned name -> global slot
  std::vector<Prototype> prototypes;  // only appended to
  EffectId next_effect_id = 1;
  HeapKey optic_each;
  HeapKey optic_vals;
  HeapKey optic_keys;
  HeapKey optic_deep;
  HeapKey optic_some;
  std::vector<HeapKey> external_roots;  // kept alive for the host (the Runtime's macro closures)
  TypeRegistry type_registry;
  std::optional<std::uint32_t> reduced_tag;  // tag of the prelude's Reduced variant
  // Effects: the frame count below which the innermost run loop may not unwind (frames under it
  // belong to a native call in progress), and an abort travelling out through such calls to the
  // run loop that owns its handler's frames.
  std::uint32_t run_floor = 0;
  struct PendingAbort {
    std::uint32_t handler_index = 0;
    std::uint32_t prompt_sp = 0;
    std::uint32_t prompt_frame = 0;
    std::uint32_t abort_ip = 0;
    VMValue value;
  };
  std::optional<PendingAbort> pending_abort;
  // A host handler's abort on its way out: it ends the innermost VM::run with this value, and
  // the Runtime stops the evaluation there.
  std::optional<VMValue> host_abort;
  // Values a C++ caller holds across a collection point; rooted last. Push, use, pop.
  std::vector<VMValue> scratch_roots;

  // ---- Accessors. ----
  Heap& heap_mut() { return heap; }
  const Heap& get_heap() const { return heap; }
  persist::Interner& interner_mut() { return interner; }
  TypeRegistry& type_registry_mut() { return type_registry; }
  StringKey intern(std::string_view text) { return interner.intern(text); }
  std::string_view text_of(StringKey key) const { return interner.text(key); }

  // ---- Globals and prototypes. ----
  void set_global(StringKey name, VMValue value);
  std::optional<VMValue> get_global(StringKey name) const;
  std::optional<std::uint32_t> global_slot(StringKey name) const;
  std::size_t global_count() const { return globals.size(); }
  std::uint32_t add_prototype(Prototype prototype);
  std::size_t prototype_count() const { return prototypes.size(); }

  // ---- Roots, in this order: prototype constants, the five optics, the operand stack, globals,
  // frame closures, handler closures and dispatch tables, external roots, type-registry singletons,
  // then scratch_roots. ----
  std::vector<HeapKey> roots() const;
  void collect_roots(std::vector<HeapKey>& out) const;

  // ---- Functions below marked "collects" run a collection point: any heap key the caller holds
  // must be reachable from the roots, except the arguments of that call, which are protected. ----

  // Collects when the threshold (or GC stress) says so; extra values are rooted for this point.
  void collection_point(std::span<const VMValue> extra = {}) {
    if (heap.should_collect()) collect_at_point(extra);
  }
  // Collects. Stores obj through the collection point (obj's own keys are protected).
  HeapKey alloc(HeapObject obj);
  // Collects. A new uninterned string.
  VMValue alloc_string(std::string_view text);
  // Never collects (the compiler's constants). A new uninterned string.
  VMValue alloc_string_constant(std::string_view text);
  // Collects, then interns.
  HeapKey intern_seq(SeqData seq);
  HeapKey intern_set(ValueSet set);
  HeapKey intern_map(ValueMap map);
  // Collects. A new uninterned list / vector of the values.
  VMValue make_list(std::span<const VMValue> values);
  VMValue make_vector(std::span<const VMValue> values);

  // The value to use as a map key or set element: non-heap values, dead keys, interned objects
  // and objects of other kinds (or whose content has no hash) are returned unchanged; otherwise
  // the interned twin, or, when there is none, the value itself, interned where it stands. Never
  // collects or allocates.
  VMValue canonicalize_key(VMValue value);
  // Inserts with a canonical key, replacing a present key's value. Never collects.
  ValueMap map_insert(const ValueMap& map, VMValue key, VMValue value);
  // Never collects. Looks the key up by identity, then by its canonical twin: a key whose content
  // was never interned cannot be in a map built with canonical keys, so none is created.
  std::optional<VMValue> map_get(const ValueMap& map, VMValue key) const;
  // Never collects. The key to probe a map or set with: the canonical twin when one exists, else
  // the value itself (found only by identity).
  VMValue probe_key(VMValue value) const;

  // The language's equality (=, Eq/Ne, literal patterns). Never collects.
  bool values_equal(VMValue a, VMValue b) const { return heap.language_equal(a, b); }

  // ---- Interpreter, effects and natives (declared here, defined in their own files). ----

  // Natives and documentation (natives/native_table.cpp, natives/native_calls.cpp).
  std::span<const NativeEntry> natives;  // the static table, in table order
  std::vector<DynamicNative> dynamic_natives;  // index kStaticNativeCount + position
  std::unordered_map<StringKey, DocEntry> docs;  // interned name -> documentation
  std::unordered_map<EffectId, NativeHandler> native_handlers;  // host handlers of effects
  // Runs nested on the C++ stack (VM::apply, guards); bounded by kMaxNativeReentryDepth.
  std::uint32_t native_depth = 0;
  // The one-clause array MakeClosure shares between closures of a prototype, built on first use.
  std::vector<ClauseList> single_clause_cache;

  // The rest of construction, in this order: the native table with its documentation and one
  // global per native, the built-in effects exn, console and random, then the optic globals.
  void install_builtins();
  void register_natives();
  void register_builtin_effects();
  void register_optic_globals();

  std::span<const NativeEntry> native_table() const { return natives; }
  std::size_t native_count() const { return natives.size(); }
  std::string_view native_name(NativeIndex index) const;
  // Appends a host native, binds the global `name` to it and returns its index.
  NativeIndex register_dynamic_native(std::string_view name, DynamicNativeFn func);
  NativeResult call_native_by_idx(NativeIndex index, NativeArgs args);
  // How natives run: collection point first, then the call with everything it allocates (or gets
  // back from code it calls) pinned until it returns. The arguments must be rooted by the caller,
  // or pinned here for the call's length with pin_args.
  NativeResult call_native_pinned(NativeIndex index, NativeArgs args, bool pin_args = false);
  // The CallNative operation: the top argc values are the arguments; the result is pushed.
  Result<Unit, VMError> do_call_native(NativeIndex index, std::uint8_t argc);
  void merge_docs(const std::unordered_map<StringKey, DocEntry>& entries);
  void set_external_roots(std::vector<HeapKey> keys) { external_roots = std::move(keys); }

  // Execution (vm/interpreter.cpp, vm/calls.cpp, vm/patterns.cpp). A failed run or apply removes
  // the frames, stack slots and handlers it added.
  Result<VMValue, RichVMError> run(std::uint32_t proto_idx, std::span<const VMValue> args = {});
  Result<VMValue, VMError> apply(VMValue callee, std::span<const VMValue> args);
  Result<StepResult, VMError> step();
  Result<VMValue, RichVMError> execute_rich();
  Result<VMValue, VMError> execute_until_depth(std::size_t depth);
  Result<VMValue, VMError> eval_guard(std::uint32_t guard_proto, std::span<const VMValue> locals, HeapKey closure);
  Result<Unit, VMError> call_closure_with_args(HeapKey closure, std::span<const VMValue> args);
  // Call/TailCall; a value is returned when a tail call returned out of the last frame.
  Result<std::optional<VMValue>, VMError> do_call(std::uint8_t argc, bool tail);
  Result<Unit, VMError> call_closure_inplace(HeapKey closure, std::uint8_t argc, std::uint32_t base,
                                             bool tail = false);
  Result<bool, VMError> bind_pattern_args_for_clause(const ClauseInfo& clause, std::span<const VMValue> args,
                                                     std::span<VMValue> locals);
  Result<bool, VMError> match_pattern_with_idx(std::uint32_t proto_idx, const CompiledPattern& pattern,
                                               VMValue value, std::span<VMValue> locals);

  // Errors with span and stack trace (vm/error_trace.cpp). None of them changes the VM.
  RichVMError make_error(VMError error) const;
  std::optional<Span> current_span() const;
  std::vector<VMStackFrame> build_stack_trace() const;

  // Effects (vm/effects.cpp).
  std::optional<EffectId> get_effect_id(std::string_view name) const;
  std::optional<std::string> effect_name_by_id(EffectId id) const;
  Result<Unit, VMError> handle_effect(EffectId effect_id, StringKey op_name, std::vector<VMValue> args);
  Result<Unit, VMError> resume_continuation(HeapKey continuation, VMValue value);
  // Offers a catchable error to the exn effect; answers the error itself when nothing took it.
  Result<Unit, VMError> try_raise_error(VMError error);

 private:
  void add_value_roots(std::vector<HeapKey>& roots, std::span<const VMValue> values) const;
  void collect_now(std::vector<HeapKey>& roots);
  void collect_at_point(std::span<const VMValue> extra);
};

}  // namespace quarvel::vm
