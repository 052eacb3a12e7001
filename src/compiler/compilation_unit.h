// CompilationUnit: what one compilation hands to the runtime for merging into the VM.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vm/doc_entry.h"
#include "vm/heap.h"
#include "vm/prototype.h"

namespace quarvel::compiler {

struct CompilationUnit {
  std::vector<vm::Prototype> prototypes;  // indexes are relative to the unit
  vm::Heap heap;                          // constants created at compile time
  std::unordered_map<vm::StringKey, vm::DocEntry> docs;
};

}  // namespace quarvel::compiler
