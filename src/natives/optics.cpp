// Optic natives: reading and rebuilding nested data through lenses and traversals.
#include "natives/native_support.h"

namespace quarvel::natives {

QV_NATIVE_NOT_IMPLEMENTED(native_view, "view")
QV_NATIVE_NOT_IMPLEMENTED(native_view_all, "view-all")
QV_NATIVE_NOT_IMPLEMENTED(native_over, "over")
QV_NATIVE_NOT_IMPLEMENTED(native_sett, "sett")
QV_NATIVE_NOT_IMPLEMENTED(native_compose, "*>")
QV_NATIVE_NOT_IMPLEMENTED(native_compose_right_to_left, "<*")
QV_NATIVE_NOT_IMPLEMENTED(native_optic_idx, "_idx")
QV_NATIVE_NOT_IMPLEMENTED(native_filtered, "filtered")
QV_NATIVE_NOT_IMPLEMENTED(native_optic_slice, "_slice")
QV_NATIVE_NOT_IMPLEMENTED(native_optic_when, "_when")
QV_NATIVE_NOT_IMPLEMENTED(native_optic_first, "_first")
QV_NATIVE_NOT_IMPLEMENTED(native_lens, "lens")
QV_NATIVE_NOT_IMPLEMENTED(native_is_optic, "optic?")

}  // namespace quarvel::natives
