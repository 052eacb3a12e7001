// The shape of a native: a plain function over the VM and an argument array, the row of the static
// table that names and documents it, and the host-registered natives that extend the table.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "syntax/result.h"
#include "vm/value.h"
#include "vm/vm_error.h"

namespace quarvel::vm {

class VM;

using NativeArgs = std::span<const VMValue>;
using NativeResult = Result<VMValue, VMError>;
using NativeFunc = NativeResult (*)(VM& vm, NativeArgs args);

// One row of the static table. `doc` is empty or "signature\ndescription".
struct NativeEntry {
  std::string_view name;
  std::string_view doc;
  NativeFunc func;
};

// Number of rows of the static table; dynamic natives are numbered from here on.
inline constexpr std::size_t kStaticNativeCount = 164;

// A host callable registered at run time (it may capture state).
using DynamicNativeFn = std::function<NativeResult(VM& vm, NativeArgs args)>;

struct DynamicNative {
  std::string name;
  std::shared_ptr<const DynamicNativeFn> func;
};

}  // namespace quarvel::vm
