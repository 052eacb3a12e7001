// Atoms, effect values, type inspection, and the internal natives that generated code calls.
#include "natives/native_support.h"
#include "natives/printer.h"

namespace quarvel::natives {

// A missing argument makes an atom holding nil; the atom is allocated on the heap and a reference
// to it is returned.
NativeResult native_atom(VM& vm, NativeArgs args) {
  return new_object(vm, HeapObject(vm::AtomCell{arg_or_nil(args, 0)}));
}

// Only the first argument is read; extra arguments are accepted and ignored.
NativeResult native_deref(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const vm::AtomCell* atom = as_atom(vm, args[0]);
  if (!atom) return fail(VMError::type_error("deref requires an atom"));
  return atom->value;
}

// Replaces the atom's value unconditionally and returns the new value, not the old one.
NativeResult native_reset(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  vm::AtomCell* atom = as_atom(vm, args[0]);
  if (!atom) return fail(VMError::type_error("reset! requires an atom"));
  atom->value = args[1];
  return args[1];
}

// Calls the function with the current value followed by any arguments after the function, then
// stores and returns the result.
NativeResult native_swap(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const vm::AtomCell* atom = as_atom(vm, args[0]);
  if (!atom) return fail(VMError::type_error("swap! expects an atom"));
  // The key is kept because the call runs language code that can change the heap, so the atom
  // pointer is not used after it.
  const HeapKey key = args[0].heap_key();
  std::vector<VMValue> call_args{atom->value};
  call_args.insert(call_args.end(), args.begin() + 2, args.end());
  auto result = vm.apply(args[1], call_args);
  if (!result) return result;
  // The atom is found again by its key; if it is gone, the call's result is dropped and an error
  // is returned instead.
  vm::AtomCell* again = as_atom(vm, VMValue::heap_ref(key));
  if (!again) return fail(VMError::type_error("atom was collected during swap!"));
  again->value = *result;
  return *result;
}

// With no arguments the answer is false rather than true.
NativeResult native_is_nil(VM&, NativeArgs args) { return VMValue::boolean(!args.empty() && args[0].is_nil()); }

// Native functions and closures count as functions; a closure template or continuation does not.
NativeResult native_is_fn(VM& vm, NativeArgs args) {
  const VMValue v = arg_or_nil(args, 0);
  return VMValue::boolean(v.is_native_fn() || is_closure(vm, v));
}

NativeResult native_is_effect(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const HeapObject* obj = heap_object(vm, args[0]);
  return VMValue::boolean(obj && obj->as_effect());
}

// Answers a keyword naming the kind; a variant answers its registered type name, or variant when
// its type id has no entry.
NativeResult native_type(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const VMValue v = args[0];
  std::string_view name;
  switch (v.tag()) {
    case vm::ValueTag::Nil: name = "nil"; break;
    case vm::ValueTag::Bool: name = "bool"; break;
    case vm::ValueTag::Int: name = "int"; break;
    case vm::ValueTag::Float: name = "float"; break;
    case vm::ValueTag::Ratio: name = "ratio"; break;
    case vm::ValueTag::Symbol: name = "symbol"; break;
    case vm::ValueTag::Keyword: name = "keyword"; break;
    case vm::ValueTag::NativeFn: name = "fn"; break;
    case vm::ValueTag::HeapRef: {
      const HeapObject* obj = vm.heap.get(v.heap_key());
      // A heap reference whose object is gone reports unknown instead of failing.
      if (!obj) {
        name = "unknown";
        break;
      }
      switch (obj->kind()) {
        case HeapKind::String: name = "string"; break;
        case HeapKind::Seq: name = obj->as_seq()->kind == SeqKind::List ? "list" : "vector"; break;
        case HeapKind::Set: name = "set"; break;
        case HeapKind::Map: name = "map"; break;
        case HeapKind::Closure: name = "fn"; break;
        case HeapKind::ClosureTemplate: name = "closure-template"; break;
        case HeapKind::Continuation: name = "continuation"; break;
        case HeapKind::Atom: name = "atom"; break;
        case HeapKind::Optic: name = "optic"; break;
        case HeapKind::KeyBox: name = "keybox"; break;
        case HeapKind::Regex: name = "regex"; break;
        case HeapKind::Effect: name = "effect"; break;
        case HeapKind::Variant: {
          const vm::TypeDef* type = vm.type_registry.get(obj->as_variant()->type_id());
          name = type ? vm.text_of(type->name) : std::string_view("variant");
          break;
        }
      }
      break;
    }
  }
  return VMValue::keyword(vm.intern(name));
}

// Each count is taken modulo 256 from an integer argument, and a non-integer counts as 0; 300
// becomes 44.
NativeResult native_throw_arity(VM&, NativeArgs args) {
  const auto byte = [&](std::size_t i) {
    const VMValue v = arg_or_nil(args, i);
    return v.is_int() ? static_cast<std::size_t>(v.int_value() & 0xFF) : 0;
  };
  return fail(VMError::arity_mismatch(byte(0), byte(1)));
}

// Returns a new vector of the items from start up to end; nil acts as an empty sequence, a list is
// accepted too, and the result is always a vector.
NativeResult native_subvec(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[1].is_int()) return fail(VMError::type_error("start must be integer"));
  ValueVector items;
  if (const SeqData* seq = as_seq(vm, args[0])) {
    items = seq->data;
  } else if (!args[0].is_nil()) {
    return fail(VMError::type_error("subvec requires a sequence"));
  }
  if (args.size() >= 3 && !args[2].is_int()) return fail(VMError::type_error("end must be integer"));
  // Positions compare as unsigned: a negative start is past the end, a negative end reaches it.
  const std::uint64_t start = static_cast<std::uint64_t>(args[1].int_value());
  const std::uint64_t end = std::min<std::uint64_t>(
      args.size() >= 3 ? static_cast<std::uint64_t>(args[2].int_value()) : items.size(), items.size());
  // For a three-item vector, start 1 with end -1 clamps end to 3 and yields the last two items;
  // start 3 or more yields an empty vector.
  if (start >= end) return new_vector(vm, ValueVector());
  return new_vector(vm, items.slice(static_cast<std::size_t>(start), static_cast<std::size_t>(end)));
}

// A string argument becomes the message as is; any other value is printed in its readable form
// first.
NativeResult native_assert_failed(VM& vm, NativeArgs args) {
  if (args.empty()) return fail(VMError::assertion_failed("assertion failed"));
  if (const StringObject* text = as_string(vm, args[0])) return fail(VMError::assertion_failed(std::string(text->view())));
  return fail(VMError::assertion_failed(value_to_pr_string(vm, args[0])));
}

// (__make_effect__ [op1 arity1 op2 arity2 ...]): a new unnamed effect with the next identity; a
// last name without an arity is ignored.
NativeResult native_make_effect(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const SeqData* spec = as_seq(vm, args[0]);
  if (!spec) return fail(VMError::type_error("expected ops vector"));
  vm::Effect effect;
  const ValueVector& items = spec->data;
  // Names and arities are read in pairs; each arity is kept modulo 256.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const VMValue name = items[i], arity = items[i + 1];
    if (!name.is_symbol()) return fail(VMError::type_error("operation name must be a symbol"));
    if (!arity.is_int()) return fail(VMError::type_error("operation arity must be an integer"));
    effect.ops.emplace_back(name.symbol_key(), static_cast<std::uint8_t>(arity.int_value() & 0xFF));
  }
  // The identity is taken only after every pair has passed its checks, so a rejected spec uses up
  // no id.
  effect.id = vm.next_effect_id++;
  return new_object(vm, HeapObject(std::move(effect)));
}

}  // namespace quarvel::natives
