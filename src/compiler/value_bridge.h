// Runtime values back to syntax: what a macro returns becomes code again.
#pragma once

#include <string>
#include <unordered_map>

#include "syntax/result.h"
#include "syntax/value.h"
#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::compiler {

// Forms a macro was called with, by the collection each became: a collection the macro hands
// back unchanged becomes that form again, with the spans the user wrote.
using ArgumentForms = std::unordered_map<vm::HeapKey, syntax::Value, vm::HeapKeyHash>;

// The syntax form of a runtime value (no spans, except in forms taken from `originals`). Closures,
// atoms, effects, variants and other values without a written form fail with a message such as
// "cannot convert closure to AST", as does data nested deeper than any code can be. Never
// allocates in the VM.
Result<syntax::Value, std::string> vmvalue_to_value(const vm::VM& vm, vm::VMValue value);
Result<syntax::Value, std::string> vmvalue_to_value(const vm::VM& vm, vm::VMValue value,
                                                    const ArgumentForms* originals);

}  // namespace quarvel::compiler
