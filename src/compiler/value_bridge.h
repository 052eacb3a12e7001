// Runtime values back to syntax: what a macro returns becomes code again.
#pragma once

#include <string>

#include "syntax/result.h"
#include "syntax/value.h"
#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::compiler {

// The syntax form of a runtime value (no spans). Closures, atoms, effects, variants and other
// values without a written form fail with a message such as "cannot convert closure to AST", as
// does data nested deeper than any code can be. Never allocates in the VM.
Result<syntax::Value, std::string> vmvalue_to_value(const vm::VM& vm, vm::VMValue value);

}  // namespace quarvel::compiler
