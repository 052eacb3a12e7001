// Effect handlers provided by the host: how the VM calls them and what they answer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "syntax/result.h"
#include "vm/value.h"
#include "vm/vm_error.h"

namespace quarvel::vm {

class VM;

// The answer of a host handler: resuming makes the value the result of the perform; aborting
// ends the whole evaluation with it.
struct HandlerAction {
  enum class Kind : std::uint8_t { Resume, Abort };
  Kind kind = Kind::Resume;
  VMValue value;

  static HandlerAction resume(VMValue v) { return {Kind::Resume, v}; }
  static HandlerAction abort(VMValue v) { return {Kind::Abort, v}; }
};

// Called with the VM, the operation name (an interned symbol) and the arguments.
using NativeHandlerFn = std::function<Result<HandlerAction, VMError>(VM& vm, StringKey op_name, std::vector<VMValue> args)>;
using NativeHandler = std::shared_ptr<const NativeHandlerFn>;

}  // namespace quarvel::vm
