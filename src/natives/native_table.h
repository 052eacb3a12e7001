// The static native table (164 entries in their fixed order) and how natives are registered and
// called; see native_entry.h for the shape of a native and natives.h for the functions.
#pragma once

#include <span>

#include "natives/native_entry.h"

namespace quarvel::natives {

// The table, in order; built once, shared by every VM.
std::span<const vm::NativeEntry> build_native_table();

}  // namespace quarvel::natives
