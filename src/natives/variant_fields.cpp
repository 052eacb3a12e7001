// Named field access on variant instances through the type registry.
#include "natives/variant_fields.h"

#include <cassert>
#include <vector>

#include "vm/vm.h"

namespace quarvel::natives {

std::optional<std::pair<vm::VMValue, std::uint8_t>> variant_field_lookup(const vm::TypeRegistry& registry,
                                                                         const vm::VariantInstance& instance,
                                                                         vm::StringKey field_name) {
  const vm::VariantDef* def = registry.variant_for_tag(instance.tag);
  if (def == nullptr) return std::nullopt;
  const std::optional<std::uint8_t> position = def->field_index(field_name);
  if (!position || *position >= instance.fields.size()) return std::nullopt;
  return std::pair{instance.fields[*position], *position};
}

vm::HeapKey variant_with_field(vm::VM& vm, const vm::VariantInstance& instance, std::uint8_t position,
                               vm::VMValue value) {
  assert(position < instance.fields.size());
  // Copied out first: `instance` may live in the heap that interning is about to grow.
  vm::VariantInstance updated{instance.tag & 0xFFFFFFu, instance.fields};
  updated.fields[position] = value;
  return vm.heap.intern_variant(std::move(updated));
}

}  // namespace quarvel::natives
