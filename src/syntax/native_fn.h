// The callable behind a NativeFn syntax value.
#pragma once

#include <functional>
#include <span>

#include "syntax/error.h"
#include "syntax/result.h"
#include "syntax/value.h"

namespace quarvel::syntax {

struct NativeCallable {
  std::function<Result<Value, Error>(std::span<const Value>)> call;
};

}  // namespace quarvel::syntax
