// The Runtime: form-by-form evaluation with unit merging, host definitions and handlers.
#include "runtime/runtime.h"

#include <unordered_map>

#include "runtime/prelude.h"
#include "syntax/reader.h"
#include "vm/global_slot.h"

namespace quarvel::runtime {

using vm::StringKey;
using vm::VMError;
using vm::VMValue;

std::string EvalError::display() const {
  switch (kind()) {
    case Kind::Parse:
      return parse()->display();
    case Kind::Compile:
      return "compile error: " + compile()->display();
    case Kind::Runtime:
      return runtime()->display();
  }
  return {};
}

namespace {

// A runtime failure outside any run: no span, no stack trace.
EvalError runtime_failure(VMError error) { return EvalError(vm::RichVMError{std::move(error), std::nullopt, {}}); }

}  // namespace

Runtime::Runtime() : vm_(std::make_unique<vm::VM>()) {}

Result<Runtime, EvalError> Runtime::with_stdlib() {
  Runtime runtime;
  if (auto loaded = runtime.load_stdlib(); !loaded) return fail(std::move(loaded).error());
  return runtime;
}

Result<Unit, EvalError> Runtime::load_stdlib() {
  const StringKey source = vm_->intern("<stdlib>");
  if (auto r = eval_str_with_source(prelude_text(), source); !r) return fail(std::move(r).error());
  if (auto type = vm_->type_registry.name_to_id(vm_->intern("ReduceSignal")))
    vm_->reduced_tag = vm::make_variant_tag(*type, 0);
  return Unit{};
}

Result<VMValue, EvalError> Runtime::eval_str(std::string_view text) {
  return eval_str_with_source(text, vm_->intern("<eval>"));
}

Result<VMValue, EvalError> Runtime::eval_str_with_source(std::string_view text, std::optional<StringKey> source_id) {
  syntax::Reader reader(text, source_id);
  auto forms = reader.read_all();
  if (!forms) return fail(EvalError(std::move(forms).error()));
  VMValue last;
  for (const syntax::Value& form : *forms) {
    auto value = eval_expr(form);
    if (!value) return fail(std::move(value).error());
    last = *value;
  }
  return last;
}

Result<VMValue, EvalError> Runtime::eval_expr(const syntax::Value& form) {
  compiler::Compiler compiler = compiler::Compiler::with_vm(*vm_);
  compiler.set_macros(macros_);
  auto entry = compiler.compile(form);
  if (!entry) return fail(EvalError(std::move(entry).error()));
  auto proto = merge_unit(compiler, *entry);
  if (!proto) return fail(std::move(proto).error());
  auto result = vm_->run(*proto);
  if (!result) return fail(EvalError(std::move(result).error()));
  return *result;
}

Result<std::uint32_t, EvalError> Runtime::merge_unit(compiler::Compiler& compiler, std::uint32_t entry) {
  vm::VM& vm = *vm_;
  // Reserve the slots the compiler predicted for new globals. Should a global have appeared
  // meanwhile (a macro may define one while the form compiles), the unit's slot references are
  // moved to the slots the names really have.
  std::unordered_map<std::uint32_t, std::uint32_t> moved_slots;
  for (const auto& [name, predicted] : compiler.new_globals()) {
    std::uint32_t actual;
    if (auto existing = vm.global_slot(name)) {
      actual = *existing;
    } else {
      actual = static_cast<std::uint32_t>(vm.globals.size());
      vm.set_global(name, vm::undefined_global());
    }
    if (actual != predicted) moved_slots[predicted] = actual;
  }
  for (const auto& [predicted, actual] : moved_slots)
    if (actual >= vm::kMaxGlobalSlots) return fail(runtime_failure(VMError::type_error("too many globals")));

  macros_ = compiler.macros();
  compiler::CompilationUnit unit = compiler.finish();
  vm.merge_docs(unit.docs);
  const auto base = static_cast<std::uint32_t>(vm.prototype_count());
  const vm::KeyRemap remap = vm.heap.import_from(unit.heap);
  std::vector<vm::HeapKey> imported;
  imported.reserve(remap.size());
  for (const auto& [old_key, new_key] : remap) imported.push_back(new_key);
  for (vm::Prototype& proto : unit.prototypes) {
    proto.remap_heap_keys(remap);
    proto.offset_proto_refs(base);
    if (!moved_slots.empty()) {
      for (vm::Instruction& word : proto.code) {
        if (vm::op_byte(word) != static_cast<std::uint8_t>(vm::OpCode::GetGlobalSlot)) continue;
        if (auto it = moved_slots.find(vm::operand_u16(word)); it != moved_slots.end())
          word = vm::with_u16(word, static_cast<std::uint16_t>(it->second));
      }
    }
  }
  vm.heap.offset_proto_refs(base, imported);
  std::vector<vm::HeapKey> macro_roots;
  macro_roots.reserve(macros_.size());
  for (const auto& [name, key] : macros_) macro_roots.push_back(key);
  vm.set_external_roots(std::move(macro_roots));
  for (vm::Prototype& proto : unit.prototypes) vm.add_prototype(std::move(proto));
  return base + entry;
}

void Runtime::define(std::string_view name, VMValue value) { vm_->set_global(vm_->intern(name), value); }

vm::NativeIndex Runtime::define_fn(std::string_view name, vm::DynamicNativeFn callable) {
  return vm_->register_dynamic_native(name, std::move(callable));
}

Result<Unit, EvalError> Runtime::register_native_handler_by_name(std::string_view effect_name,
                                                                 vm::NativeHandler handler) {
  const auto id = vm_->get_effect_id(effect_name);
  if (!id) return fail(runtime_failure(VMError::type_error("effect not found")));
  vm_->native_handlers[*id] = std::move(handler);
  return Unit{};
}

std::optional<vm::EffectId> Runtime::get_effect_id(std::string_view effect_name) const {
  return vm_->get_effect_id(effect_name);
}

}  // namespace quarvel::runtime
