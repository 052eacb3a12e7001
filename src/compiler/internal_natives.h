// Positions in the native table of the natives that compiled destructuring calls directly.
#pragma once

#include "vm/value.h"

namespace quarvel::compiler {

inline constexpr vm::NativeIndex kNativeNth = 0;
inline constexpr vm::NativeIndex kNativeGet = 8;
inline constexpr vm::NativeIndex kNativeSubvec = 72;

}  // namespace quarvel::compiler
