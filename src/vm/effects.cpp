// Effects: the built-in effects, effect identities and names, dispatch of a performed operation
// to a host handler, and the conversion of catchable errors into raises of the exn effect.
// Language handlers (PushHandler, PopHandler, Perform, PerformOp, Resume, continuations) are
// not supported yet: their operations fail with an internal error.
#include <string>

#include "vm/interpreter_internal.h"

namespace quarvel::vm {

namespace detail {

namespace {

VMError not_supported(const char* operation) {
  return VMError::value_error(std::string("Internal error: ") + operation + " is not supported yet");
}

}  // namespace

Status exec_push_handler(VM&, VMValue) { return fail(not_supported("PushHandler")); }

Status exec_pop_handler(VM&) { return fail(not_supported("PopHandler")); }

Status exec_perform(VM&, VMValue, std::optional<VMValue> op_constant, std::uint8_t, StepResult&) {
  return fail(not_supported(op_constant ? "PerformOp" : "Perform"));
}

Status exec_resume(VM&) { return fail(not_supported("Resume")); }

Status return_from_handler_clause(VM&, const CallFrame&, VMValue) {
  return fail(not_supported("Returning from a handler clause"));
}

}  // namespace detail

void VM::register_builtin_effects() {
  const auto bind = [this](std::string_view name, EffectId id,
                           std::initializer_list<std::pair<std::string_view, std::uint8_t>> ops) {
    Effect effect;
    effect.id = id;
    effect.name = intern(name);
    for (const auto& [op, arity] : ops) effect.ops.emplace_back(intern(op), arity);
    const HeapKey key = heap.alloc_no_gc(HeapObject(std::move(effect)));
    set_global(intern(name), VMValue::heap_ref(key));
  };
  bind("exn", kExnEffectId, {{"raise", 1}});
  bind("console", kConsoleEffectId, {{"print", 1}, {"println", 1}, {"read-line", 0}});
  bind("random", kRandomEffectId, {{"rand", 0}, {"rand-int", 1}});
}

std::optional<EffectId> VM::get_effect_id(std::string_view name) const {
  const auto key = interner.lookup(name);
  if (!key) return std::nullopt;
  const auto value = get_global(*key);
  if (!value || !value->is_heap_ref()) return std::nullopt;
  const HeapObject* obj = heap.get(value->heap_key());
  const Effect* effect = obj ? obj->as_effect() : nullptr;
  if (!effect) return std::nullopt;
  return effect->id;
}

std::optional<std::string> VM::effect_name_by_id(EffectId id) const {
  std::optional<std::string> name;
  heap.for_each_live([&](HeapKey, const GcCell& cell) {
    if (name) return;
    if (const Effect* effect = cell.obj.as_effect(); effect && effect->id == id && effect->name)
      name = std::string(text_of(*effect->name));
  });
  return name;
}

Result<Unit, VMError> VM::handle_effect(EffectId effect_id, StringKey op_name, std::vector<VMValue> args) {
  for (const Handler& handler : handlers)
    if (handler.effect_id == effect_id && !handler.masked) return fail(detail::not_supported("Language handlers"));
  const auto it = native_handlers.find(effect_id);
  if (it == native_handlers.end()) return fail(VMError::effect_not_handled(effect_id, effect_name_by_id(effect_id)));
  const NativeHandler handler = it->second;  // kept alive while it runs
  auto action = (*handler)(*this, op_name, std::move(args));
  if (!action) return fail(std::move(action).error());
  stack.push_back(action->value);
  return Unit{};
}

Result<Unit, VMError> VM::resume_continuation(HeapKey, VMValue) { return fail(detail::not_supported("Resume")); }

Result<Unit, VMError> VM::try_raise_error(VMError error) {
  if (!error.is_catchable()) return fail(std::move(error));
  const VMValue message = alloc_string(error.display());
  scratch_roots.push_back(message);
  ValueMap map;
  map = map.insert(VMValue::keyword(intern("type")), VMValue::keyword(intern(error.error_type())));
  map = map.insert(VMValue::keyword(intern("message")), message);
  const VMValue map_value = VMValue::heap_ref(alloc(HeapObject(std::move(map))));
  scratch_roots.pop_back();
  if (handle_effect(kExnEffectId, intern("raise"), {map_value})) return Unit{};
  return fail(std::move(error));
}

}  // namespace quarvel::vm
