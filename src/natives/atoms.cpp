// Atoms, effect values, type inspection, and the internal natives that generated code calls.
#include "natives/native_support.h"

namespace quarvel::natives {

QV_NATIVE_NOT_IMPLEMENTED(native_atom, "atom")
QV_NATIVE_NOT_IMPLEMENTED(native_deref, "deref")
QV_NATIVE_NOT_IMPLEMENTED(native_reset, "reset!")
QV_NATIVE_NOT_IMPLEMENTED(native_swap, "swap!")
QV_NATIVE_NOT_IMPLEMENTED(native_is_nil, "nil?")
QV_NATIVE_NOT_IMPLEMENTED(native_is_fn, "fn?")
QV_NATIVE_NOT_IMPLEMENTED(native_subvec, "__subvec")
QV_NATIVE_NOT_IMPLEMENTED(native_throw_arity, "__throw-arity")
QV_NATIVE_NOT_IMPLEMENTED(native_make_effect, "__make_effect__")
QV_NATIVE_NOT_IMPLEMENTED(native_is_effect, "effect?")
QV_NATIVE_NOT_IMPLEMENTED(native_assert_failed, "assert-failed")
QV_NATIVE_NOT_IMPLEMENTED(native_type, "type")

}  // namespace quarvel::natives
