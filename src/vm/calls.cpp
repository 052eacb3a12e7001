// Calls: what calling each kind of value means (keywords, natives, closures, vectors, maps, sets,
// continuations), clause selection with patterns and guards, and tail calls that reuse the frame.
#include <algorithm>
#include <string>

#include "natives/printer.h"
#include "vm/interpreter_internal.h"

namespace quarvel::vm {

namespace detail {

namespace {

// (k target default): a variant field named k, a map's value under k, else the default.
VMValue keyword_lookup(const VM& vm, StringKey keyword, VMValue target, VMValue default_value) {
  if (target.is_heap_ref()) {
    if (const HeapObject* obj = vm.heap.get(target.heap_key())) {
      if (const VariantInstance* variant = obj->as_variant()) {
        if (const VariantDef* def = vm.type_registry.variant_for_tag(variant->tag))
          if (auto index = def->field_index(keyword); index && *index < variant->fields.size())
            return variant->fields[*index];
      } else if (const ValueMap* map = obj->as_map()) {
        if (const VMValue* found = map->find(VMValue::keyword(keyword))) return *found;
      }
    }
  }
  return default_value;
}

// Whether the set holds the canonical form of value. Content never interned has no canonical
// form yet, so it cannot be an element: probing allocates nothing.
bool set_contains(const VM& vm, const ValueSet& set, VMValue value) { return set.contains(vm.probe_key(value)); }

// A call that fails takes its arguments off the stack first, so that an exn handler resuming
// with a value leaves exactly that value where the call's result would have been.
Status fail_call(VM& vm, std::size_t base, VMError error) {
  vm.stack.resize(std::min(base, vm.stack.size()));
  return fail(std::move(error));
}

std::string arity_list(const std::vector<ClauseInfo>& clauses) {
  std::string out;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(clauses[i].arity);
    if (clauses[i].is_variadic) out += "+";
  }
  return out;
}

// Pushes the selected clause's frame, or reuses the current frame for a tail call. `locals` are
// the prepared slot values (null when the arguments already sit in their slots).
Status enter_clause(VM& vm, HeapKey key, const ClauseInfo& clause, std::uint32_t argc, std::uint32_t base,
                    const std::vector<VMValue>* locals, std::uint32_t slots, bool tail) {
  ValueStack& stack = vm.stack;
  slots = std::max(slots, locals ? static_cast<std::uint32_t>(locals->size()) : argc);
  if (!tail) {
    if (auto room = check_frame_room(vm, base, slots); !room) return room;
    if (locals) {
      stack.resize(base);
      stack.insert(stack.end(), locals->begin(), locals->end());
    }
    stack.resize(base + slots);
    push_frame(vm, base, clause.proto_idx, key, argc);
    return Unit{};
  }
  drop_frame_handlers(vm);
  CallFrame& frame = vm.frames.back();
  const std::uint32_t fp = frame.fp;
  if (fp + slots > kMaxStackSlots) return fail(VMError::stack_overflow(kTooManyCalls));
  if (locals) {
    stack.resize(fp);
    stack.insert(stack.end(), locals->begin(), locals->end());
  } else {
    std::copy(stack.begin() + base, stack.begin() + base + argc, stack.begin() + fp);
    stack.resize(fp + argc);
  }
  stack.resize(fp + slots);  // the remaining slots become nil
  frame.ip = 0;
  frame.proto_idx = clause.proto_idx;
  frame.closure = key;
  frame.arg_count = static_cast<std::uint8_t>(argc);
  return Unit{};
}

// Finishes the current frame as a return of value (a native reached by a tail call).
void return_from_frame(VM& vm, VMValue value) {
  const std::uint32_t fp = vm.frames.back().fp;
  vm.frames.pop_back();
  vm.stack.resize(std::min<std::size_t>(fp, vm.stack.size()));
  vm.stack.push_back(value);
}

// How a callee is named in a trace: a closure by its function's name and the span where its
// code starts (its definition), a native by its name, any other value by its readable form.
VMStackFrame callee_entry(const VM& vm, VMValue callee) {
  VMStackFrame entry;
  if (callee.is_native_fn()) {
    entry.name = std::string(vm.native_name(callee.native_index()));
    return entry;
  }
  const HeapObject* obj = callee.is_heap_ref() ? vm.heap.get(callee.heap_key()) : nullptr;
  const Closure* closure = obj ? obj->as_closure() : nullptr;
  if (closure && closure->clauses && !closure->clauses->empty()) {
    const std::uint32_t proto_idx = (*closure->clauses)[0].proto_idx;
    if (proto_idx >= vm.prototypes.size()) return entry;
    const Prototype& proto = vm.prototypes[proto_idx];
    if (proto.name) entry.name = std::string(vm.text_of(*proto.name));
    if (auto span = proto.span_for_ip(0)) entry.span = to_syntax_span(*span);
    entry.proto_idx = proto_idx;
    return entry;
  }
  constexpr std::size_t kLongest = 40;
  std::string text = natives::value_to_pr_string(vm, callee);
  if (text.size() > kLongest) {
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text.resize(cut);
    text += "...";
  }
  entry.name = std::move(text);
  return entry;
}

}  // namespace

VMError failed_call(const VM& vm, VMValue callee, VMError error) {
  auto trace = std::make_shared<NestedTrace>();
  trace->span_pending = true;
  trace->frames.push_back(callee_entry(vm, callee));
  error.set_nested_trace(std::move(trace));
  return error;
}

Status enter_closure(VM& vm, HeapKey key, std::uint32_t argc, std::uint32_t base, bool tail) {
  const HeapObject* obj = vm.heap.get(key);
  const Closure* closure = obj ? obj->as_closure() : nullptr;
  if (!closure) {
    vm.stack.resize(base);
    return fail(failed_call(vm, VMValue::heap_ref(key), VMError::not_callable()));
  }
  // The common case: the first clause that takes argc arguments has plain parameters and no
  // guard. No code runs and nothing allocates before its frame exists, so nothing can collect the
  // closure meanwhile.
  for (const ClauseInfo& clause : *closure->clauses) {
    if (clause.is_variadic ? argc < clause.arity : argc != clause.arity) continue;
    if (clause.guard_proto_idx || !is_positional_clause(clause) || clause.proto_idx >= vm.prototypes.size()) break;
    const std::uint32_t slots = std::max<std::uint32_t>(vm.prototypes[clause.proto_idx].locals, clause.arity);
    return enter_clause(vm, key, clause, argc, base, nullptr, slots, tail);
  }
  // Until its frame exists nothing roots the closure, nor what pattern binding allocates into
  // `locals`: both stay pinned while the clauses are tried (a guard's run pins nothing of its own).
  const ClauseList clauses = closure->clauses;
  PinScope pins(vm.heap);
  vm.heap.pin(key);
  bool any_accepted = false;
  std::vector<VMValue> locals;
  for (const ClauseInfo& clause : *clauses) {
    if (clause.is_variadic ? argc < clause.arity : argc != clause.arity) continue;
    any_accepted = true;
    if (clause.proto_idx >= vm.prototypes.size()) return fail(VMError::type_error("malformed bytecode"));
    const std::uint32_t slots =
        std::max<std::uint32_t>(vm.prototypes[clause.proto_idx].locals, clause.arity + (clause.is_variadic ? 1 : 0));
    // Recomputed per clause: a guard run may have moved the stack's storage.
    const std::span<const VMValue> args(vm.stack.data() + base, argc);
    const bool positional = is_positional_clause(clause);
    if (!positional) {
      locals.assign(slots, VMValue());
      if (!clause.patterns.empty()) {
        auto matched = vm.bind_pattern_args_for_clause(clause, args, locals);
        if (!matched) return fail_call(vm, base, std::move(matched).error());
        if (!*matched) continue;
      } else {
        std::copy(args.begin(), args.begin() + clause.arity, locals.begin());
        locals[clause.arity] = vm.make_list(args.subspan(clause.arity));
      }
    }
    if (clause.guard_proto_idx) {
      if (positional) {
        locals.assign(slots, VMValue());
        std::copy(args.begin(), args.end(), locals.begin());
      }
      auto verdict = vm.eval_guard(*clause.guard_proto_idx, locals, key);
      if (!verdict) return fail_call(vm, base, std::move(verdict).error());
      if (verdict->is_falsy()) continue;
    }
    return enter_clause(vm, key, clause, argc, base, positional ? nullptr : &locals, slots, tail);
  }
  vm.stack.resize(base);
  const VMValue callee = VMValue::heap_ref(key);
  if (any_accepted) return fail(failed_call(vm, callee, VMError::no_matching_clause()));
  return fail(failed_call(vm, callee,
                          VMError::value_error("Wrong number of arguments (" + std::to_string(argc) +
                                               "), function expects [" + arity_list(*clauses) + "]")));
}

Status call_value(VM& vm, VMValue callee, std::uint32_t argc, bool tail) {
  ValueStack& stack = vm.stack;
  const std::size_t base = stack.size() - argc;
  switch (callee.tag()) {
    case ValueTag::Keyword: {
      if (argc != 1 && argc != 2) return fail_call(vm, base, failed_call(vm, callee, VMError::arity_mismatch(1, argc)));
      const VMValue result =
          keyword_lookup(vm, callee.keyword_key(), stack[base], argc == 2 ? stack[base + 1] : VMValue());
      stack.resize(base);
      stack.push_back(result);
      return Unit{};
    }
    case ValueTag::NativeFn: {
      if (!tail) return vm.do_call_native(callee.native_index(), static_cast<std::uint8_t>(argc));
      // The arguments stay on the stack, rooted, until the native returns.
      const std::vector<VMValue> args(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
      drop_frame_handlers(vm);
      NativeResult result = vm.call_native_pinned(callee.native_index(), args);
      if (!result) {
        stack.resize(std::min(base, stack.size()));
        return fail(std::move(result).error());
      }
      return_from_frame(vm, *result);
      return Unit{};
    }
    case ValueTag::HeapRef:
      break;
    default:
      stack.resize(base);
      return fail(failed_call(vm, callee, VMError::not_callable()));
  }
  const HeapKey key = callee.heap_key();
  const HeapObject* obj = vm.heap.get(key);
  if (!obj) {
    stack.resize(base);
    return fail(failed_call(vm, callee, VMError::not_callable()));
  }
  switch (obj->kind()) {
    case HeapKind::Closure:
      return enter_closure(vm, key, argc, static_cast<std::uint32_t>(base), tail);
    case HeapKind::Seq: {
      const SeqData& seq = *obj->as_seq();
      if (seq.kind != SeqKind::Vector) break;
      if (argc != 1) return fail_call(vm, base, failed_call(vm, callee, VMError::arity_mismatch(1, argc)));
      const VMValue index = stack[base];
      stack.resize(base);
      if (!index.is_int()) return fail(VMError::type_error("vector index must be integer"));
      const std::int64_t i = index.int_value();
      if (i < 0 || static_cast<std::uint64_t>(i) >= seq.data.size())
        return fail(VMError::index_out_of_bounds(i, seq.data.size()));
      stack.push_back(seq.data[static_cast<std::size_t>(i)]);
      return Unit{};
    }
    case HeapKind::Map: {
      if (argc != 1 && argc != 2) return fail_call(vm, base, failed_call(vm, callee, VMError::arity_mismatch(1, argc)));
      const std::optional<VMValue> found = vm.map_get(*obj->as_map(), stack[base]);  // never collects
      const VMValue result = found ? *found : (argc == 2 ? stack[base + 1] : VMValue());
      stack.resize(base);
      stack.push_back(result);
      return Unit{};
    }
    case HeapKind::Set: {
      if (argc != 1) return fail_call(vm, base, failed_call(vm, callee, VMError::arity_mismatch(1, argc)));
      const VMValue arg = stack[base];
      const bool member = set_contains(vm, *obj->as_set(), arg);
      stack.resize(base);
      stack.push_back(member ? arg : VMValue());
      return Unit{};
    }
    case HeapKind::Continuation: {
      if (argc != 1) return fail_call(vm, base, failed_call(vm, callee, VMError::arity_mismatch(1, argc)));
      const VMValue arg = stack[base];
      stack.resize(base);
      return resume_from_call(vm, key, arg);
    }
    default:
      break;
  }
  stack.resize(base);
  return fail(failed_call(vm, callee, VMError::not_callable()));
}

}  // namespace detail

using detail::Status;

Result<Unit, VMError> VM::call_closure_inplace(HeapKey closure, std::uint8_t argc, std::uint32_t base, bool tail) {
  return detail::enter_closure(*this, closure, argc, base, tail);
}

Result<Unit, VMError> VM::call_closure_with_args(HeapKey closure, std::span<const VMValue> args) {
  const std::uint32_t base = static_cast<std::uint32_t>(stack.size());
  stack.insert(stack.end(), args.begin(), args.end());
  return detail::enter_closure(*this, closure, static_cast<std::uint32_t>(args.size()), base, false);
}

Result<std::optional<VMValue>, VMError> VM::do_call(std::uint8_t argc, bool tail) {
  if (stack.size() < static_cast<std::size_t>(argc) + 1) return fail(VMError::stack_underflow());
  const VMValue callee = stack.back();
  stack.pop_back();
  const std::size_t frames_before = frames.size();
  if (auto r = detail::call_value(*this, callee, argc, tail); !r) return fail(std::move(r).error());
  // A native reached by a tail call finished the last frame: its value is the run's value.
  if (tail && frames_before > 0 && frames.empty()) {
    const VMValue value = stack.back();
    stack.pop_back();
    return std::optional<VMValue>(value);
  }
  return std::optional<VMValue>();
}

Result<VMValue, VMError> VM::apply(VMValue callee, std::span<const VMValue> args) {
  detail::NativeDepthScope depth(*this);
  if (depth.exceeded()) return fail(VMError::stack_overflow(detail::kTooManyNativeCalls));
  switch (callee.tag()) {
    case ValueTag::Keyword:
      if (args.size() != 1 && args.size() != 2) return fail(detail::failed_call(*this, callee, VMError::arity_mismatch(1, args.size())));
      return detail::keyword_lookup(*this, callee.keyword_key(), args[0], args.size() == 2 ? args[1] : VMValue());
    case ValueTag::NativeFn: {
      // The caller's arguments may be held nowhere the collector sees: pinned for the call.
      NativeResult result = call_native_pinned(callee.native_index(), args, true);
      if (result && heap.pin_new_keys) heap.pin_value(*result);  // a native caller holds it
      return result;
    }
    case ValueTag::HeapRef:
      break;
    default:
      return fail(detail::failed_call(*this, callee, VMError::not_callable()));
  }
  if (const HeapObject* obj = heap.get(callee.heap_key()); obj && obj->as_set()) {
    if (args.size() != 1) return fail(detail::failed_call(*this, callee, VMError::arity_mismatch(1, args.size())));
    return detail::set_contains(*this, *obj->as_set(), args[0]) ? args[0] : VMValue();
  }
  // The arguments may live in the operand stack itself, which the call is about to grow.
  std::vector<VMValue> own_args;
  if (!stack.empty() && args.data() >= stack.data() && args.data() < stack.data() + stack.size()) {
    own_args.assign(args.begin(), args.end());
    args = own_args;
  }
  const std::size_t frames_before = frames.size(), stack_before = stack.size(), handlers_before = handlers.size();
  Result<VMValue, VMError> result = [&]() -> Result<VMValue, VMError> {
    // The nested run roots its own values; a native calling it keeps pinning what it allocates.
    PinScope nested(heap, false);
    if (auto entered = call_closure_with_args(callee.heap_key(), args); !entered) return fail(std::move(entered).error());
    return execute_until_depth(frames_before);
  }();
  if (!result) {
    VMError error = std::move(result).error();
    detail::unwind_to(*this, frames_before, stack_before, handlers_before, &error);
    return fail(std::move(error));
  }
  if (heap.pin_new_keys) heap.pin_value(*result);  // a native caller holds it
  return *result;
}

}  // namespace quarvel::vm
