// The xpath native: XPath-like path text compiled to an optic.
#include "natives/native_support.h"

namespace quarvel::natives {

QV_NATIVE_NOT_IMPLEMENTED(native_xpath, "xpath")

}  // namespace quarvel::natives
