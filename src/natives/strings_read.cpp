// read-string: reads the first form of a text with the Reader and converts it to a runtime value.
// Nested data is converted with an explicit work list, so the depth the reader allows never
// grows the C++ stack here.
#include <vector>

#include "natives/strings_support.h"
#include "syntax/reader.h"

namespace quarvel::natives {

namespace {

using syntax::ValueKind;

// A collection whose elements (for maps: key, value, key, value ...) are being converted.
struct PendingCollection {
  const syntax::Value* node;
  std::vector<const syntax::Value*> elements;
  std::vector<VMValue> converted;
};

bool is_collection(const syntax::Value& v) {
  const ValueKind k = v.kind();
  return k == ValueKind::List || k == ValueKind::Vector || k == ValueKind::Map || k == ValueKind::Set;
}

PendingCollection open_collection(const syntax::Value& node) {
  PendingCollection pending{&node, {}, {}};
  if (const auto* list = node.get_if<syntax::List>()) {
    for (const syntax::Value& item : *list) pending.elements.push_back(&item);
  } else if (const auto* vector = node.get_if<syntax::Vector>()) {
    for (const syntax::Value& item : *vector) pending.elements.push_back(&item);
  } else if (const auto* map = node.get_if<syntax::Map>()) {
    for (const auto& [key, value] : *map) {
      pending.elements.push_back(&key);
      pending.elements.push_back(&value);
    }
  } else {
    for (const syntax::Value& item : *node.get_if<syntax::Set>()) pending.elements.push_back(&item);
  }
  pending.converted.reserve(pending.elements.size());
  return pending;
}

// A value without elements; nil marks kinds that cannot be converted.
Result<VMValue, VMError> convert_scalar(VM& vm, const syntax::Value& v) {
  switch (v.kind()) {
    case ValueKind::Nil:
      return VMValue();
    case ValueKind::Bool:
      return VMValue::boolean(*v.get_if<bool>());
    case ValueKind::Int:
      return VMValue::integer(*v.get_if<std::int64_t>());
    case ValueKind::Float:
      return VMValue::floating(*v.get_if<double>());
    case ValueKind::Ratio:
      return VMValue::ratio(v.get_if<syntax::Ratio>()->numer, v.get_if<syntax::Ratio>()->denom);
    case ValueKind::String:
      return new_string(vm, v.get_if<syntax::SharedString>()->view());
    case ValueKind::Symbol:
      return VMValue::symbol(vm.intern(v.get_if<syntax::Symbol>()->full_name()));
    case ValueKind::Keyword:
      return VMValue::keyword(vm.intern(v.get_if<syntax::Keyword>()->full_name()));
    default:
      return fail(VMError::type_error("unsupported value type for read-string"));
  }
}

VMValue close_collection(VM& vm, const PendingCollection& done) {
  switch (done.node->kind()) {
    case ValueKind::List:
    case ValueKind::Vector: {
      ValueVector::Builder items;
      for (const VMValue& v : done.converted) items.push_back(v);
      return new_seq(vm, items.build(), done.node->kind() == ValueKind::List ? SeqKind::List : SeqKind::Vector);
    }
    case ValueKind::Map: {
      ValueMap map;
      for (std::size_t i = 0; i + 1 < done.converted.size(); i += 2)
        map = vm.map_insert(map, done.converted[i], done.converted[i + 1]);
      return new_object(vm, HeapObject(std::move(map)));
    }
    default: {
      ValueSet::Builder elements;
      for (const VMValue& v : done.converted) elements.insert(vm.canonicalize_key(v));
      return new_object(vm, HeapObject(elements.build()));
    }
  }
}

Result<VMValue, VMError> convert(VM& vm, const syntax::Value& root) {
  const syntax::Value& top = root.strip_meta();
  if (!is_collection(top)) return convert_scalar(vm, top);
  std::vector<PendingCollection> work;
  work.push_back(open_collection(top));
  for (;;) {
    PendingCollection& current = work.back();
    if (current.converted.size() < current.elements.size()) {
      const syntax::Value& element = current.elements[current.converted.size()]->strip_meta();
      if (is_collection(element)) {
        work.push_back(open_collection(element));
      } else {
        auto scalar = convert_scalar(vm, element);
        if (!scalar) return fail(std::move(scalar).error());
        current.converted.push_back(*scalar);
      }
      continue;
    }
    const VMValue value = close_collection(vm, current);
    work.pop_back();
    if (work.empty()) return value;
    work.back().converted.push_back(value);
  }
}

}  // namespace

NativeResult native_read_string(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  // The source must outlive the reader and the forms: the argument's buffer does. Values built
  // so far are held only here; they stay pinned until the native returns.
  syntax::Reader reader(s->view());
  auto forms = reader.read_all();
  if (!forms) return fail(VMError::value_error(forms.error().display()));
  if (forms->empty()) return VMValue();
  return convert(vm, forms->front());
}

}  // namespace quarvel::natives
