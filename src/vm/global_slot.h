// The mark of a global slot that is reserved for a name but not defined yet.
#pragma once

#include "vm/value.h"

namespace quarvel::vm {

// A reserved slot holds this native index, which no native can have (dynamic natives stop short of it).
inline constexpr NativeIndex kUndefinedGlobalMarker = 0xFFFF;

inline constexpr VMValue undefined_global() { return VMValue::native_fn(kUndefinedGlobalMarker); }

inline constexpr bool is_undefined_global(const VMValue& v) {
  return v.is_native_fn() && v.native_index() == kUndefinedGlobalMarker;
}

}  // namespace quarvel::vm
