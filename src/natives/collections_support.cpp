// The sequence view, sequence-or-nil arguments, string characters and the natural order shared by
// the collection natives.
#include "natives/collections_support.h"

#include <string>

namespace quarvel::natives {

bool sequence_items(VM& vm, VMValue value, ValueVector& items) {
  if (value.is_nil()) {
    items = ValueVector();
    return true;
  }
  const HeapObject* obj = heap_object(vm, value);
  if (obj == nullptr) return false;
  if (const SeqData* seq = obj->as_seq()) {
    items = seq->data;
    return true;
  }
  if (const ValueSet* set = obj->as_set()) {
    ValueVector::Builder out;
    for (const VMValue& element : *set) out.push_back(element);
    items = out.build();
    return true;
  }
  if (const ValueMap* found = obj->as_map()) {
    // Copied first: the entry vectors are allocated while the entries are walked.
    const ValueMap map = *found;
    ValueVector::Builder out;
    map.for_each([&](const VMValue& key, const VMValue& v) { out.push_back(new_vector(vm, ValueVector::from({key, v}))); });
    items = out.build();
    return true;
  }
  return false;
}

bool seq_or_nil(const VM& vm, VMValue value, ValueVector& items, SeqKind& kind) {
  if (value.is_nil()) {
    items = ValueVector();
    kind = SeqKind::List;
    return true;
  }
  if (const SeqData* seq = as_seq(vm, value)) {
    items = seq->data;
    kind = seq->kind;
    return true;
  }
  return false;
}

ValueVector string_chars(VM& vm, std::string_view text) {
  const std::string copy(text);  // allocation below must not outlive the view's owner
  ValueVector::Builder out;
  for_each_char(copy, [&](std::string_view c) { out.push_back(new_string(vm, c)); });
  return out.build();
}

bool natural_less(VMValue a, VMValue b) {
  if (a.is_int() && b.is_int()) return a.int_value() < b.int_value();
  const auto x = a.as_float(), y = b.as_float();
  return x && y && *x < *y;  // false for NaN
}

Result<Unit, VMError> check_generated_size(const char* native, std::uint64_t count) {
  if (count <= vm::kMaxGeneratedElements) return Unit{};
  return fail(VMError::value_error(std::string(native) + " would produce more than " +
                                   std::to_string(vm::kMaxGeneratedElements) + " elements"));
}

}  // namespace quarvel::natives
