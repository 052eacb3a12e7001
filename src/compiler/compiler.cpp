// The compiler's lifecycle: linking to the VM, compiling one top-level form at a time with a clean
// rollback on failure, and handing over the finished unit.
#include <cstdio>
#include <cstdlib>

#include "compiler/compiler.h"
#include "vm/vm.h"

namespace quarvel::compiler {

using vm::OpCode;

// Native names are mapped to their indexes. The VM's global index is copied, and new slots
// continue from the VM's global count.
Compiler::Compiler(vm::VM& vm) : interner_(&vm.interner_mut()), vm_(&vm) {
  for (std::size_t i = 0; i < vm.native_count(); ++i) {
    auto index = static_cast<vm::NativeIndex>(i);
    native_names_.try_emplace(intern(vm.native_name(index)), index);
  }
  global_slots_ = vm.global_index;
  next_global_slot_ = static_cast<std::uint32_t>(vm.global_count());
  vm.type_registry.for_each_variant([&](vm::TypeId type_id, std::uint8_t index, const vm::VariantDef& variant) {
    variant_constructors_[variant.name] =
        VariantConstructor{type_id, index, static_cast<std::uint16_t>(variant.field_count())};
  });
}

Result<std::uint32_t, syntax::CompileError> Compiler::compile(const syntax::Value& expr) {
  // These sizes, the next slot and a copy of docs_ are taken before the form compiles so that a
  // failure can restore them.
  std::size_t functions_before = functions_.size();
  std::size_t prototypes_before = prototypes_.size();
  std::size_t globals_before = new_globals_.size();
  std::uint32_t next_slot_before = next_global_slot_;
  auto docs_before = docs_;

  // Each top-level form becomes a fresh zero-argument function with no name.
  push_function(std::nullopt, 0, false);
  CompileStatus status = compile_expr(expr);
  if (status.ok()) {
    emit(OpCode::Return);
    prototypes_.push_back(finish_function());
    return static_cast<std::uint32_t>(prototypes_.size() - 1);
  }

  // Rollback truncates the stacks and removes from global_slots_ each name this form added. The
  // nesting depth and current span are then reset so that the next form starts at top level.
  functions_.resize(functions_before);
  prototypes_.resize(prototypes_before);
  for (std::size_t i = globals_before; i < new_globals_.size(); ++i) global_slots_.erase(new_globals_[i].first);
  new_globals_.resize(globals_before);
  next_global_slot_ = next_slot_before;
  docs_ = std::move(docs_before);
  nesting_depth_ = 0;
  form_span_.reset();
  return fail(std::move(status).error().release());
}

CompilationUnit Compiler::finish() {
  // After merging, unit prototype i becomes VM prototype base + i; MakeClosure carries only 16
  // bits of it, so closures of prototypes beyond that reach go through a one-clause template.
  std::size_t base = vm_->prototype_count();
  // For example, with 65,500 prototypes already in the VM, a MakeClosure of unit prototype 50
  // would address 65,550. That exceeds 0xFFFF, so it is rewritten as MakeMultiClosure of a
  // one-clause template, keeping operand c.
  if (base + prototypes_.size() > 0x10000) {
    for (vm::Prototype& proto : prototypes_) {
      std::unordered_map<std::uint16_t, std::uint16_t> templates;  // prototype index -> constant
      for (vm::Instruction& word : proto.code) {
        if (vm::op_byte(word) != static_cast<std::uint8_t>(OpCode::MakeClosure)) continue;
        std::uint16_t target = vm::operand_u16(word);
        if (base + target <= 0xFFFF) continue;
        // Each prototype shares one template constant per target, however many MakeClosure
        // instructions refer to it.
        auto found = templates.find(target);
        if (found == templates.end()) {
          // No constant slot remains for the template, so compilation aborts the process.
          if (proto.constants.size() >= vm::kMaxConstants) {
            std::fprintf(stderr, "internal compiler error: no constant left for a closure template\n");
            std::abort();
          }
          vm::ClauseInfo clause;
          clause.proto_idx = target;
          clause.arity = prototypes_[target].arity;
          clause.is_variadic = prototypes_[target].is_variadic;
          auto clauses = std::make_shared<const std::vector<vm::ClauseInfo>>(1, clause);
          vm::HeapKey key = heap_.alloc_no_gc(vm::HeapObject(vm::ClosureTemplate{std::move(clauses)}));
          proto.constants.push_back(vm::VMValue::heap_ref(key));
          found = templates.emplace(target, static_cast<std::uint16_t>(proto.constants.size() - 1)).first;
        }
        word = vm::encode_u16(OpCode::MakeMultiClosure, found->second, vm::operand_c(word));
      }
    }
  }
  CompilationUnit unit;
  unit.prototypes = std::move(prototypes_);
  unit.heap = std::move(heap_);
  unit.docs = std::move(docs_);
  // After the move the compiler holds no prototypes or docs, so the next unit starts empty.
  prototypes_.clear();
  docs_.clear();
  return unit;
}

}  // namespace quarvel::compiler
