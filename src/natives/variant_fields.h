// Reading and replacing a named field of a variant instance (used by keyword-style optics).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "vm/heap_object.h"
#include "vm/type_registry.h"
#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::natives {

// The field's value and position, or none when the instance's type is unknown to the registry or
// its variant has no field of that name.
std::optional<std::pair<vm::VMValue, std::uint8_t>> variant_field_lookup(const vm::TypeRegistry& registry,
                                                                         const vm::VariantInstance& instance,
                                                                         vm::StringKey field_name);

// An instance with the same tag whose field at `position` is `value` (interned, so an equal live
// instance may be answered). `position` must be a valid field position. Never collects.
vm::HeapKey variant_with_field(vm::VM& vm, const vm::VariantInstance& instance, std::uint8_t position,
                               vm::VMValue value);

}  // namespace quarvel::natives
