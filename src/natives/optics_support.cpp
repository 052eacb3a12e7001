// What every optic rule looks at: copies of the data's shape, key lookup in maps and variants,
// index and slice normalisation, the predicates of filtering optics, and the shared errors.
#include <algorithm>

#include "natives/optics_internal.h"
#include "natives/variant_fields.h"

namespace quarvel::natives {

// Eq and Neq use the VM's own equality on values of any kind. The ordering operators first read
// both sides as doubles: a ratio becomes numerator divided by denominator, and anything else goes
// through as_float. If either side has no numeric reading, the answer is false rather than an
// error. For example, the ratio 1/2 compared with Lt against 0.75 becomes 0.5 < 0.75, which is
// true.
bool compare_vm_values(const VM& vm, VMValue a, VMValue b, vm::CompareOp op) {
  using vm::CompareOp;
  if (op == CompareOp::Eq) return vm.values_equal(a, b);
  if (op == CompareOp::Neq) return !vm.values_equal(a, b);
  auto number = [](VMValue v) -> std::optional<double> {
    if (v.is_ratio()) return static_cast<double>(v.numer()) / static_cast<double>(v.denom());
    return v.as_float();
  };
  const auto x = number(a), y = number(b);
  // A nil or a string on either side ends here, so every ordering comparison on a missing key is
  // false.
  if (!x || !y) return false;
  switch (op) {
    case CompareOp::Gt:
      return *x > *y;
    case CompareOp::Lt:
      return *x < *y;
    case CompareOp::Gte:
      return *x >= *y;
    case CompareOp::Lte:
      return *x <= *y;
    default:
      return false;
  }
}

namespace optics {

VMError optic_too_deep() { return VMError::stack_overflow("Stack overflow: optic nested too deeply"); }
VMError data_too_deep() { return VMError::stack_overflow("Stack overflow: data nested too deeply for a deep update"); }

bool is_type_error(const VMError& error) { return error.kind() == vm::VMErrorKind::TypeError; }
VMError type_error(const char* text) { return VMError::type_error(text); }

// Each of these four helpers returns a copy of the collection object, or nullopt when the value is
// not of that kind. Callers can keep the copy while they allocate new objects.
std::optional<SeqData> seq_of(const VM& vm, VMValue v) {
  if (const SeqData* s = as_seq(vm, v)) return *s;
  return std::nullopt;
}
std::optional<ValueMap> map_of(const VM& vm, VMValue v) {
  if (const ValueMap* m = as_map(vm, v)) return *m;
  return std::nullopt;
}
std::optional<ValueSet> set_of(const VM& vm, VMValue v) {
  if (const ValueSet* s = as_set(vm, v)) return *s;
  return std::nullopt;
}
std::optional<VariantInstance> variant_of(const VM& vm, VMValue v) {
  if (const VariantInstance* i = as_variant(vm, v)) return *i;
  return std::nullopt;
}

// Only keyword keys can name a variant field. The result pairs the field's value with its
// position, and the position is what with_variant_field needs to rebuild the variant.
std::optional<std::pair<VMValue, std::uint8_t>> variant_field(const VM& vm, const VariantInstance& v, VMValue key) {
  if (!key.is_keyword()) return std::nullopt;
  return variant_field_lookup(vm.type_registry, v, key.keyword_key());
}

// Gives nil in four cases: the data is not a heap object, the object is neither a map nor a
// variant, the map has no such key, or the variant has no such keyword field.
VMValue lookup_key(const VM& vm, VMValue data, VMValue key) {
  const HeapObject* obj = heap_object(vm, data);
  if (obj == nullptr) return VMValue();
  if (const ValueMap* m = obj->as_map()) return vm.map_get(*m, key).value_or(VMValue());
  if (const VariantInstance* v = obj->as_variant()) {
    if (auto field = variant_field(vm, *v, key)) return field->first;
  }
  return VMValue();
}

std::optional<std::size_t> normalize_index(std::int64_t index, std::size_t length) {
  const auto n = static_cast<std::int64_t>(length);
  // A negative index counts from the end: with length 3, -1 becomes 2, while -4 becomes -1 and is
  // rejected. With length 0, every index is rejected.
  const std::int64_t i = index < 0 ? index + n : index;
  if (i < 0 || i >= n) return std::nullopt;
  return static_cast<std::size_t>(i);
}

// Both bounds may be negative and then count from the end, and each is clamped below at 0. Only
// the end is clamped above at the length, but a start at or past the end gives the empty range {0,
// 0}. With length 5, from -2 and no to gives {3, 5}, and from 7 gives {0, 0}.
std::pair<std::size_t, std::size_t> slice_range(const Step& step, std::size_t length) {
  const auto n = static_cast<std::int64_t>(length);
  auto bound = [n](std::int64_t b) {
    const std::int64_t v = b < 0 ? b + n : b;
    return v < 0 ? std::int64_t{0} : v;
  };
  const std::int64_t start = step.from ? bound(*step.from) : 0;
  const std::int64_t end = std::min(step.to ? bound(*step.to) : n, n);
  if (start >= end) return {0, 0};
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

Result<bool, VMError> matches(VM& vm, const Step& step, VMValue data) {
  switch (step.kind) {
    case Kind::Filtered:
      if (step.never_matches) return false;
      // A filter whose key is a keyword tests that key's truthiness in the data. Any other key
      // falls through and is called as a predicate, the same as When.
      if (step.key.is_keyword()) return lookup_key(vm, data, step.key).is_truthy();
      [[fallthrough]];
    case Kind::When: {
      vm::PinScope verdict(vm.heap);  // only its truth is kept
      const VMValue result = QV_TRY(vm.apply(step.key, std::span<const VMValue>(&data, 1)));
      return result.is_truthy();
    }
    case Kind::FalsyKey:
      return lookup_key(vm, data, step.key).is_falsy();
    case Kind::Compare:
      // A missing key reads as nil, so Eq against nil matches it and every ordering operator
      // fails.
      return compare_vm_values(vm, lookup_key(vm, data, step.key), step.aux, step.op);
    default:
      return false;
  }
}

// The set form ignores the focus and returns the stored value. The other form calls the stored
// value as a one-argument function on the focus.
ValueResult Update::operator()(VM& vm, VMValue focus) const {
  if (is_set) return value;
  return vm.apply(value, std::span<const VMValue>(&focus, 1));
}

}  // namespace optics
}  // namespace quarvel::natives
