// Helpers every native family uses: the arity policies, typed views of heap arguments, and
// allocation of results. Natives run with what they allocate pinned (and their arguments rooted),
// so values they hold stay valid while they allocate again or call back into the language.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "natives/natives.h"
#include "syntax/result.h"
#include "syntax/utf8.h"
#include "vm/vm.h"

namespace quarvel::natives {

using vm::HeapKey;
using vm::HeapKind;
using vm::HeapObject;
using vm::SeqData;
using vm::SeqKind;
using vm::StringObject;
using vm::ValueMap;
using vm::ValueSet;
using vm::ValueVector;
using vm::VMError;
using vm::VMValue;

// A native that still fails; replace the line with the implementation.
#define QV_NATIVE_NOT_IMPLEMENTED(fn, name)                                      \
  NativeResult fn(VM&, NativeArgs) {                                             \
    return ::quarvel::fail(VMError::value_error(name " is not implemented yet")); \
  }

using Status = Result<Unit, VMError>;

// exact n: any other count fails with ArityMismatch { expected: n, got }.
inline Status check_exact(NativeArgs args, std::size_t n) {
  if (args.size() != n) return fail(VMError::arity_mismatch(n, args.size()));
  return Unit{};
}

// at least n: fewer fail with ArityMismatch { expected: n, got }; extra arguments are ignored.
inline Status check_at_least(NativeArgs args, std::size_t n) {
  if (args.size() < n) return fail(VMError::arity_mismatch(n, args.size()));
  return Unit{};
}

// The argument at i, or nil when missing (the "unchecked" policy).
inline VMValue arg_or_nil(NativeArgs args, std::size_t i) { return i < args.size() ? args[i] : VMValue(); }

// Typed views of a heap argument: null for other values, other kinds and dead keys.
inline const HeapObject* heap_object(const VM& vm, VMValue v) {
  return v.is_heap_ref() ? vm.heap.get(v.heap_key()) : nullptr;
}
inline const SeqData* as_seq(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o ? o->as_seq() : nullptr;
}
inline const SeqData* as_seq_of(const VM& vm, VMValue v, SeqKind kind) {
  const SeqData* s = as_seq(vm, v);
  return s && s->kind == kind ? s : nullptr;
}
inline const StringObject* as_string(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o ? o->as_string() : nullptr;
}
inline const ValueMap* as_map(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o ? o->as_map() : nullptr;
}
inline const ValueSet* as_set(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o ? o->as_set() : nullptr;
}
inline vm::AtomCell* as_atom(VM& vm, VMValue v) {
  HeapObject* o = v.is_heap_ref() ? vm.heap.get_mut(v.heap_key()) : nullptr;
  return o ? o->as_atom() : nullptr;
}
inline const vm::VariantInstance* as_variant(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o ? o->as_variant() : nullptr;
}
inline bool is_closure(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  return o && o->as_closure();
}

// Results allocated through the VM (a collection point: what the native holds is pinned).
inline VMValue new_object(VM& vm, HeapObject obj) { return VMValue::heap_ref(vm.alloc(std::move(obj))); }
inline VMValue new_list(VM& vm, ValueVector items) { return new_object(vm, HeapObject::list(std::move(items))); }
inline VMValue new_vector(VM& vm, ValueVector items) { return new_object(vm, HeapObject::vector(std::move(items))); }
inline VMValue new_seq(VM& vm, ValueVector items, SeqKind kind) {
  return new_object(vm, HeapObject(SeqData{std::move(items), kind}));
}
inline VMValue new_string(VM& vm, std::string_view text) { return vm.alloc_string(text); }

// The characters (Unicode scalar values) of UTF-8 text, each as its bytes.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = syntax::decode_utf8(text, pos).length;
    f(text.substr(pos, length));
    pos += length;
  }
}
inline std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for_each_char(text, [&](std::string_view) { ++n; });
  return n;
}

}  // namespace quarvel::natives
