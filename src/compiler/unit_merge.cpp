// Merging a finished compilation unit into the VM.
#include "compiler/unit_merge.h"

#include <unordered_map>
#include <vector>

#include "vm/global_slot.h"
#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::compiler {

Result<std::uint32_t, vm::VMError> merge_unit_into_vm(vm::VM& vm, Compiler& compiler) {
  // Reserve the slots the compiler predicted for new globals. Should a global have appeared
  // meanwhile (a macro may define one while the form compiles), the unit's slot references are
  // moved to the slots the names really have.
  std::unordered_map<std::uint32_t, std::uint32_t> moved_slots;
  std::uint32_t next_free = static_cast<std::uint32_t>(vm.globals.size());
  for (const auto& [name, predicted] : compiler.new_globals()) {
    std::uint32_t actual = next_free;
    if (auto existing = vm.global_slot(name)) actual = *existing;
    else ++next_free;
    if (actual != predicted) {
      if (actual >= vm::kMaxGlobalSlots) return fail(vm::VMError::type_error("too many globals"));
      moved_slots[predicted] = actual;
    }
  }
  for (const auto& [name, predicted] : compiler.new_globals())
    if (!vm.global_slot(name)) vm.set_global(name, vm::undefined_global());

  CompilationUnit unit = compiler.finish();
  vm.merge_docs(unit.docs);
  const auto base = static_cast<std::uint32_t>(vm.prototype_count());
  const vm::KeyRemap remap = vm.heap.import_from(unit.heap);
  std::vector<vm::HeapKey> imported;
  imported.reserve(remap.size());
  for (const auto& [old_key, new_key] : remap) imported.push_back(new_key);
  for (vm::Prototype& proto : unit.prototypes) {
    proto.remap_heap_keys(remap);
    proto.offset_proto_refs(base);
    if (moved_slots.empty()) continue;
    for (vm::Instruction& word : proto.code) {
      if (vm::op_byte(word) != static_cast<std::uint8_t>(vm::OpCode::GetGlobalSlot)) continue;
      if (auto it = moved_slots.find(vm::operand_u16(word)); it != moved_slots.end())
        word = vm::with_u16(word, static_cast<std::uint16_t>(it->second));
    }
  }
  vm.heap.offset_proto_refs(base, imported);
  for (vm::Prototype& proto : unit.prototypes) vm.add_prototype(std::move(proto));
  return base;
}

}  // namespace quarvel::compiler
