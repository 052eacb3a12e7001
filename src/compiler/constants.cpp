// Syntax values to runtime constants: quoted data, pattern keys and defaults, allocated in the
// compiler's heap (or the VM's). Collections are interned so equal constants share one object.
#include "compiler/compiler.h"
#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::compiler {

using vm::VMValue;

CompileResult<VMValue> Compiler::value_to_constant(const syntax::Value& value) {
  return convert_constant(value, heap_, false, 0);
}

CompileResult<VMValue> Compiler::value_to_vm_constant(const syntax::Value& value) {
  return convert_constant(value, vm_->heap_mut(), false, 0);
}

// `as_key`: the value will be a map key or set element, so strings take their canonical
// (interned) form, as the VM would give them when storing the key.
CompileResult<VMValue> Compiler::convert_constant(const syntax::Value& value, vm::Heap& heap, bool as_key,
                                                  std::size_t depth) {
  // split_meta separates any metadata from the value, so the switch below sees the underlying
  // value and errors can point at the span the metadata carries.
  auto split = value.split_meta();
  // depth counts nesting inside this constant and is added to the compiler's own nesting_depth_,
  // so both share one limit. Example: with nesting_depth_ at kMaxCompileDepth-2, the outer
  // collection (depth 0) and its child (depth 1) pass, but a grandchild at depth 2 fails.
  if (depth + nesting_depth_ >= vm::kMaxCompileDepth) return fail(nested_too_deeply(split.span));
  const syntax::Value& inner = split.value;
  using Kind = syntax::ValueKind;
  switch (inner.kind()) {
    case Kind::Nil:
      return VMValue::nil();
    case Kind::Bool:
      return VMValue::boolean(*inner.get_if<bool>());
    case Kind::Int:
      return VMValue::integer(*inner.get_if<std::int64_t>());
    case Kind::Float:
      return VMValue::floating(*inner.get_if<double>());
    case Kind::Ratio: {
      const auto& ratio = *inner.get_if<syntax::Ratio>();
      return VMValue::ratio(ratio.numer, ratio.denom);
    }
    case Kind::String: {
      std::string_view text = inner.get_if<syntax::SharedString>()->view();
      // Key strings go through intern_string to get their canonical form. Other strings get a new
      // object from alloc_no_gc, so two equal non-key strings are converted separately.
      return VMValue::heap_ref(as_key ? heap.intern_string(text) : heap.alloc_no_gc(vm::HeapObject::string(text)));
    }
    case Kind::Symbol:
      return VMValue::symbol(intern(inner.get_if<syntax::Symbol>()->full_name()));
    case Kind::Keyword:
      return VMValue::keyword(intern(inner.get_if<syntax::Keyword>()->full_name()));
    case Kind::List:
    case Kind::Vector: {
      vm::ValueVector::Builder elements;
      auto add_all = [&](const auto& items) -> CompileStatus {
        for (const syntax::Value& item : items) {
          // Elements are converted with as_key false even when this sequence is itself a map key
          // or set element, so strings nested inside a key are not put in canonical form.
          VMValue element = QV_TRY(convert_constant(item, heap, false, depth + 1));
          elements.push_back(element);
        }
        return Unit{};
      };
      // Lists and vectors share this code: add_all is a generic lambda that works over either
      // syntax container, and the first failing element aborts the whole conversion.
      if (const auto* list = inner.get_if<syntax::List>()) QV_TRY(add_all(*list));
      else QV_TRY(add_all(*inner.get_if<syntax::Vector>()));
      // The kind goes into the SeqData handed to intern_seq, so the result keeps whether the
      // source was a list or a vector.
      vm::SeqKind kind = inner.is<syntax::List>() ? vm::SeqKind::List : vm::SeqKind::Vector;
      return VMValue::heap_ref(heap.intern_seq(vm::SeqData{elements.build(), kind}));
    }
    case Kind::Map: {
      vm::ValueMap::Builder entries;
      for (const auto& [key, item] : *inner.get_if<syntax::Map>()) {
        // Each key is converted in key form, and its value is not. A failure in either one stops
        // the map conversion.
        VMValue converted_key = QV_TRY(convert_constant(key, heap, true, depth + 1));
        VMValue converted_value = QV_TRY(convert_constant(item, heap, false, depth + 1));
        entries.insert(converted_key, converted_value);
      }
      return VMValue::heap_ref(heap.intern_map(entries.build()));
    }
    case Kind::Set: {
      vm::ValueSet::Builder elements;
      for (const syntax::Value& item : *inner.get_if<syntax::Set>()) {
        VMValue element = QV_TRY(convert_constant(item, heap, true, depth + 1));
        elements.insert(element);
      }
      return VMValue::heap_ref(heap.intern_set(elements.build()));
    }
    case Kind::Regex:
      // The regex was already compiled in the syntax value; the heap object only wraps that
      // compiled form.
      return VMValue::heap_ref(heap.alloc_no_gc(vm::HeapObject(vm::RegexObject{inner.get_if<syntax::Regex>()->compiled})));
    // These kinds have no constant form. They leave the switch and reach the error below.
    case Kind::Meta:
    case Kind::NativeFn:
    case Kind::Optic:
    case Kind::Effect:
    case Kind::Atom:
      break;
  }
  return fail(invalid_syntax("cannot quote this value", split.span));
}

}  // namespace quarvel::compiler
