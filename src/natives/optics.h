// The optic engine as the natives use it: optic objects, coercion of values to optics, and the
// four operations view, view-all, over and sett (plus the first focus alone).
#pragma once

#include "natives/native_support.h"

namespace quarvel::natives {

// A new optic object / key box (never interned).
HeapKey alloc_optic(VM& vm, vm::OpticKind kind);
HeapKey alloc_key_box(VM& vm, VMValue value);

// The optic a value stands for: keyword, symbol or string -> Key (a new key box), integer ->
// Index, vector -> Compose of its elements each stored as its own optic object, optic object ->
// a copy of its kind. Anything else fails with "expected an optic".
Result<vm::OpticKind, VMError> get_optic(VM& vm, VMValue value);
// get_optic stored as a new optic object.
Result<HeapKey, VMError> make_optic_object(VM& vm, VMValue value);

// The operations behind view, view-all, over and sett; `optic` is coerced as above.
NativeResult optic_view(VM& vm, VMValue optic, VMValue data);
NativeResult optic_view_all(VM& vm, VMValue optic, VMValue data);  // a new vector
NativeResult optic_over(VM& vm, VMValue optic, VMValue f, VMValue data);
NativeResult optic_sett(VM& vm, VMValue optic, VMValue value, VMValue data);
// The first focus in view-all order (nil when none), found without collecting every focus.
NativeResult optic_view_first(VM& vm, VMValue optic, VMValue data);

// The comparison of Compare optics: orderings on numbers as doubles (false for anything else or
// NaN), Eq / Neq by the language's equality.
bool compare_vm_values(const VM& vm, VMValue a, VMValue b, vm::CompareOp op);

}  // namespace quarvel::natives
