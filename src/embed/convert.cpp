// Conversions between host values and runtime values (both ways) and from syntax values.
#include <re2/re2.h>

#include <string>

#include "embed/value.h"
#include "syntax/value.h"
#include "vm/heap.h"
#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::embed {

namespace {

using vm::HeapKind;
using vm::VMValue;

// Runs with collection suspended, so the values built so far need no rooting.
class ToVm {
 public:
  // ToVm keeps only a reference to the VM, so the VM must outlive the converter. It is used only
  // through Value::to_vm, which supplies the suspended collection that the comment above relies
  // on.
  explicit ToVm(vm::VM& machine) : vm_(machine) {}

  // Depth counts nesting from 0 at the top value. Any subtree deeper than vm::kMaxHostValueDepth
  // is replaced by nil rather than failing. For example, a vector whose elements sit at depth
  // kMaxHostValueDepth + 1 comes back with each of those elements as nil.
  VMValue convert(const Value& value, std::size_t depth) {
    if (depth > vm::kMaxHostValueDepth) return VMValue::nil();
    switch (value.kind()) {
      case ValueKind::Nil:
      // Opaque host values have no runtime form, so they become nil. An opaque closure placeholder
      // produced by from_vm does not turn back into a closure.
      case ValueKind::Opaque:
        return VMValue::nil();
      case ValueKind::Bool:
        return VMValue::boolean(value.bool_value());
      case ValueKind::Int:
        return VMValue::integer(value.int_value());
      case ValueKind::Float:
        return VMValue::floating(value.float_value());
      case ValueKind::Ratio:
        return VMValue::ratio(value.ratio_value().numer, value.ratio_value().denom);
      case ValueKind::String:
        // The string is allocated on the VM heap. It cannot be collected before the enclosing
        // collection holds it, because collection is inhibited.
        return vm_.alloc_string(value.text());
      case ValueKind::Keyword:
        // Keywords and symbols carry an interned text key, so equal names give equal keys.
        return VMValue::keyword(vm_.intern(value.text()));
      case ValueKind::Symbol:
        return VMValue::symbol(vm_.intern(value.text()));
      case ValueKind::List:
      case ValueKind::Vector: {
        vm::ValueVector::Builder builder;
        // Items are converted in order, each one level deeper than the collection that holds them.
        for (const Value& item : value.items()) builder.push_back(convert(item, depth + 1));
        const auto kind = value.kind() == ValueKind::List ? vm::SeqKind::List : vm::SeqKind::Vector;
        // One branch serves both sequence kinds. Only the SeqKind tag records whether the host
        // value was a list or a vector.
        return VMValue::heap_ref(vm_.intern_seq(vm::SeqData{builder.build(), kind}));
      }
      case ValueKind::Map: {
        vm::ValueMap map;
        for (const auto& [key, entry] : value.entries()) {
          // The key is converted before its value. map_insert returns a new map, which replaces
          // the running one on each entry.
          const VMValue k = convert(key, depth + 1);
          const VMValue v = convert(entry, depth + 1);
          map = vm_.map_insert(map, k, v);
        }
        return VMValue::heap_ref(vm_.intern_map(std::move(map)));
      }
      case ValueKind::Set: {
        vm::ValueSet set;
        // Each converted element passes through the VM's canonicalize_key before being inserted
        // into the set.
        for (const Value& element : value.elements()) set = set.insert(vm_.canonicalize_key(convert(element, depth + 1)));
        return VMValue::heap_ref(vm_.intern_set(std::move(set)));
      }
      case ValueKind::Regex:
        // The regex is allocated with alloc_no_gc. It holds the host value's regex as its payload.
        return VMValue::heap_ref(vm_.heap.alloc_no_gc(vm::HeapObject(vm::RegexObject{value.regex_value()})));
    }
    // This is reached only for a kind that none of the cases above handles.
    return VMValue::nil();
  }

 private:
  vm::VM& vm_;
};

// This is declared ahead because from_heap_object and convert_items call back into it for nested
// values.
Value from_vm_at(const vm::VM& machine, VMValue value, std::size_t depth);

// Each element is converted at depth + 1, so callers pass the depth of the collection itself.
template <class Items>
ValueVector convert_items(const vm::VM& machine, const Items& items, std::size_t depth) {
  ValueVector::Builder builder;
  for (const VMValue& item : items) builder.push_back(from_vm_at(machine, item, depth + 1));
  return builder.build();
}

// Data kinds recurse into their contents. Every other heap kind becomes an opaque placeholder
// naming its kind, so the host can see what was there without being able to use it.
Value from_heap_object(const vm::VM& machine, const vm::HeapObject& object, std::size_t depth) {
  switch (object.kind()) {
    case HeapKind::String:
      return Value::string(object.as_string()->view());
    case HeapKind::Seq: {
      const vm::SeqData& seq = *object.as_seq();
      ValueVector items = convert_items(machine, seq.data, depth);
      return seq.kind == vm::SeqKind::List ? Value::list(std::move(items)) : Value::vector(std::move(items));
    }
    case HeapKind::Set: {
      ValueSet::Builder builder;
      // Set elements and map entries are converted one level deeper, like sequence items.
      for (const VMValue& element : *object.as_set()) builder.insert(from_vm_at(machine, element, depth + 1));
      return Value::set(builder.build());
    }
    case HeapKind::Map: {
      ValueMap::Builder builder;
      object.as_map()->for_each([&](const VMValue& key, const VMValue& value) {
        builder.insert(from_vm_at(machine, key, depth + 1), from_vm_at(machine, value, depth + 1));
      });
      return Value::map(builder.build());
    }
    case HeapKind::Closure:
    case HeapKind::ClosureTemplate:
      return Value::opaque("closure");
    case HeapKind::Continuation:
      return Value::opaque("continuation");
    case HeapKind::Atom:
      return Value::opaque("atom");
    case HeapKind::Optic:
      return Value::opaque("optic");
    case HeapKind::KeyBox:
      return Value::opaque("keybox");
    case HeapKind::Regex:
      return Value::regex(object.as_regex()->regex);
    case HeapKind::Effect:
      return Value::opaque("effect");
    case HeapKind::Variant:
      // The variant's tag number is written into the label; tag 3, for example, gives
      // "variant(tag=3)".
      return Value::opaque("variant(tag=" + std::to_string(object.as_variant()->tag) + ")");
  }
  return Value::nil();
}

// Immediate values convert directly and are never depth-limited. Only heap references are checked
// against kMaxHostValueDepth, so the limit applies to nested collections and strings.
Value from_vm_at(const vm::VM& machine, VMValue value, std::size_t depth) {
  switch (value.tag()) {
    case vm::ValueTag::Nil:
      return Value::nil();
    case vm::ValueTag::Bool:
      return Value::boolean(value.bool_value());
    case vm::ValueTag::Int:
      return Value::integer(value.int_value());
    case vm::ValueTag::Float:
      return Value::floating(value.float_value());
    case vm::ValueTag::Ratio:
      return Value::ratio(value.numer(), value.denom());
    case vm::ValueTag::Symbol:
      return Value::symbol(machine.text_of(value.symbol_key()));
    case vm::ValueTag::Keyword:
      return Value::keyword(machine.text_of(value.keyword_key()));
    case vm::ValueTag::NativeFn:
      return Value::opaque("native-fn");
    case vm::ValueTag::HeapRef: {
      const vm::HeapObject* object = machine.heap.get(value.heap_key());
      // A heap key with no object behind it converts to nil.
      if (object == nullptr) return Value::nil();
      // Unlike the host-to-VM direction, which yields nil, an over-deep object here becomes an
      // opaque kTooDeepText marker. This check happens only after the object is known to exist.
      if (depth > vm::kMaxHostValueDepth) return Value::opaque(kTooDeepText);
      return from_heap_object(machine, *object, depth);
    }
  }
  return Value::nil();
}

// This is declared ahead for convert_syntax_items, which recurses back into it.
Value from_ast_at(const syntax::Value& value, std::size_t depth);

template <class Items>
ValueVector convert_syntax_items(const Items& items, std::size_t depth) {
  ValueVector::Builder builder;
  for (const syntax::Value& item : items) builder.push_back(from_ast_at(item, depth + 1));
  return builder.build();
}

// The depth check comes first, so even a scalar past the limit becomes the opaque kTooDeepText
// marker.
Value from_ast_at(const syntax::Value& value, std::size_t depth) {
  if (depth > vm::kMaxHostValueDepth) return Value::opaque(kTooDeepText);
  using syntax::ValueKind;
  switch (value.kind()) {
    case ValueKind::Nil:
      return Value::nil();
    case ValueKind::Bool:
      // The kind matched by the switch decides which alternative get_if reads.
      return Value::boolean(*value.get_if<bool>());
    case ValueKind::Int:
      return Value::integer(*value.get_if<std::int64_t>());
    case ValueKind::Ratio:
      return Value::ratio(value.get_if<syntax::Ratio>()->numer, value.get_if<syntax::Ratio>()->denom);
    case ValueKind::Float:
      return Value::floating(*value.get_if<double>());
    case ValueKind::String:
      return Value::string(value.get_if<syntax::SharedString>()->view());
    case ValueKind::Symbol:
      return Value::symbol(value.get_if<syntax::Symbol>()->name());
    case ValueKind::Keyword:
      return Value::keyword(value.get_if<syntax::Keyword>()->name());
    case ValueKind::List:
      // The collection's own depth is passed here, and the helper adds one for each item.
      return Value::list(convert_syntax_items(*value.get_if<syntax::List>(), depth));
    case ValueKind::Vector:
      return Value::vector(convert_syntax_items(*value.get_if<syntax::Vector>(), depth));
    case ValueKind::Map: {
      ValueMap::Builder builder;
      for (const auto& [key, entry] : *value.get_if<syntax::Map>())
        builder.insert(from_ast_at(key, depth + 1), from_ast_at(entry, depth + 1));
      return Value::map(builder.build());
    }
    case ValueKind::Set: {
      ValueSet::Builder builder;
      for (const syntax::Value& element : *value.get_if<syntax::Set>()) builder.insert(from_ast_at(element, depth + 1));
      return Value::set(builder.build());
    }
    case ValueKind::Meta:
      // Metadata is dropped and the wrapped value is converted at the same depth, so Meta layers
      // do not count toward the limit.
      return from_ast_at(value.get_if<syntax::Meta>()->value(), depth);
    case ValueKind::Regex:
      return Value::regex(value.get_if<syntax::Regex>()->compiled);
    case ValueKind::NativeFn:
      return Value::opaque("native-fn");
    case ValueKind::Optic:
      return Value::opaque("optic");
    case ValueKind::Effect:
      return Value::opaque("effect");
    case ValueKind::Atom:
      return Value::opaque("atom");
  }
  return Value::nil();
}

}  // namespace

// The inhibit scope spans the whole recursive conversion. Without it, heap objects built for
// earlier items could be collected before their parent collection references them.
VMValue Value::to_vm(vm::VM& machine) const {
  vm::GcInhibitScope no_collection(machine.heap);
  return ToVm(machine).convert(*this, 0);
}

// Both entry points start the depth count at 0.
Value Value::from_vm(const vm::VM& machine, VMValue value) { return from_vm_at(machine, value, 0); }

Value Value::from_ast(const syntax::Value& value) { return from_ast_at(value, 0); }

}  // namespace quarvel::embed
