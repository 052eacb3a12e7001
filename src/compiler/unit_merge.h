// Merging a finished compilation into the running VM: reserved global slots, documentation, the
// unit's heap and its prototypes. Shared by the runtime and by macro definitions, whose code must
// be in the VM before the compilation that defines them ends.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "syntax/result.h"
#include "vm/vm_error.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::compiler {

// Finishes the compiler and moves its unit into the VM; answers the VM index of the unit's first
// prototype (unit prototype i becomes base + i). Never collects. Fails only when a predicted
// global slot cannot be represented; the VM is then unchanged.
Result<std::uint32_t, vm::VMError> merge_unit_into_vm(vm::VM& vm, Compiler& compiler);

}  // namespace quarvel::compiler
