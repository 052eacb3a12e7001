// Effects: installing and removing handlers, performing operations, dispatching them to the
// innermost enabled handler (or the host's), capturing and resuming one-shot continuations, the
// return of handler clauses, the built-in effects, and catchable errors raised through exn.
#include <string>

#include "vm/global_slot.h"
#include "vm/interpreter_internal.h"

namespace quarvel::vm {

namespace detail {

namespace {

// The live Effect a value refers to, or null.
const Effect* effect_of(const VM& vm, VMValue value) {
  if (!value.is_heap_ref()) return nullptr;
  const HeapObject* obj = vm.heap.get(value.heap_key());
  return obj ? obj->as_effect() : nullptr;
}

// The identity of the effect held by the global `name`.
Result<EffectId, VMError> effect_of_global(const VM& vm, StringKey name) {
  const auto value = vm.get_global(name);
  if (!value) return fail(VMError::undefined_global(std::string(vm.text_of(name))));
  const Effect* effect = effect_of(vm, *value);
  if (!effect) return fail(VMError::type_error("expected effect"));
  return effect->id;
}

// Where the installing frame goes on when a clause of the handler installed at `from` aborts:
// just past the PopHandler that closes the region (handlers nest within one prototype).
std::uint32_t find_abort_ip(const Prototype& proto, std::uint32_t from) {
  std::uint32_t depth = 1;
  const auto size = static_cast<std::uint32_t>(proto.code.size());
  for (std::uint32_t i = from; i < size; ++i) {
    const auto op = static_cast<std::uint8_t>(proto.code[i] & 0xFF);
    if (op == static_cast<std::uint8_t>(OpCode::PushHandler)) {
      ++depth;
    } else if (op == static_cast<std::uint8_t>(OpCode::PopHandler) && --depth == 0) {
      return i + 1;
    }
  }
  return size;
}

Continuation* continuation_of(VM& vm, HeapKey key) {
  HeapObject* obj = vm.heap.get_mut(key);
  return obj ? obj->as_continuation() : nullptr;
}

constexpr const char* kInPlaceResume =
    "A continuation captured inside a native call can only be resumed as its handler's last expression";
constexpr const char* kStaleContinuation = "Continuation resumed outside the handler that captured it";

// Ends the handled region of the guard's handler with `value`: everything above the handler's
// prompt goes, the handler and those above it are removed, and the installing frame continues
// after the region. When that frame is itself a resumption whose end is this region's end, the
// value flows out through it instead, as the result of the resume that created it. When the
// installing frame is below the running native call, the abort travels out through the call as
// an uncatchable error that the owning run loop turns back into this.
Status finish_region(VM& vm, const HandlerGuard& guard, VMValue value) {
  if (guard.prompt_frame <= vm.run_floor) {
    vm.pending_abort = VM::PendingAbort{guard.handler_index, guard.prompt_sp, guard.prompt_frame, guard.abort_ip, value};
    return fail(VMError::invalid_continuation());
  }
  vm.stack.resize(std::min<std::size_t>(guard.prompt_sp, vm.stack.size()));
  vm.frames.resize(std::min<std::size_t>(guard.prompt_frame, vm.frames.size()));
  vm.handlers.resize(std::min<std::size_t>(guard.handler_index, vm.handlers.size()));
  if (!vm.frames.empty()) {
    CallFrame& top = vm.frames.back();
    const bool ends_resumption = top.return_at_ip && guard.abort_ip > 0 && *top.return_at_ip == guard.abort_ip - 1;
    top.ip = ends_resumption ? *top.return_at_ip : guard.abort_ip;
  }
  vm.stack.push_back(value);
  return Unit{};
}

// Where a capture at (sp, frame, handler) moved to at a resumption at (new_sp, new_frame,
// new_handler): positions at or above the capture's move by the same distance, others stay.
struct Rebase {
  std::uint32_t sp, frame, handler;
  std::uint32_t new_sp, new_frame, new_handler;
  std::uint32_t stack_pos(std::uint32_t at) const { return at >= sp ? new_sp + (at - sp) : at; }
  std::uint32_t frame_count(std::uint32_t at) const { return at >= frame ? new_frame + (at - frame) : at; }
  std::uint32_t handler_pos(std::uint32_t at) const { return at >= handler ? new_handler + (at - handler) : at; }
};

// A clause frame carried by a resumption: its guard, and the continuation it was given (when that
// is still waiting), now describe the moved frames.
void rebase_guard(VM& vm, HandlerGuard& guard, const Rebase& to) {
  if (Continuation* inner = continuation_of(vm, guard.continuation_key); inner && !inner->resumed && !inner->in_place) {
    // Its body frame moved only when it was among the carried frames.
    if (inner->prompt_frame > to.frame) inner->body_fp = to.stack_pos(inner->body_fp);
    inner->prompt_sp = to.stack_pos(inner->prompt_sp);
    inner->prompt_frame = to.frame_count(inner->prompt_frame);
    inner->handler_index = to.handler_pos(inner->handler_index);
  }
  guard.prompt_sp = to.stack_pos(guard.prompt_sp);
  guard.prompt_frame = to.frame_count(guard.prompt_frame);
  guard.handler_index = to.handler_pos(guard.handler_index);
}

}  // namespace

Status exec_push_handler(VM& vm, VMValue constant) {
  // The handler value leaves the stack whether or not the handler can be installed.
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  EffectId id = 0;
  if (constant.is_symbol()) {
    auto found = effect_of_global(vm, constant.symbol_key());
    if (!found) return fail(std::move(found).error());
    id = *found;
  } else if (constant.is_heap_ref()) {
    const Effect* effect = effect_of(vm, constant);
    if (!effect) return fail(VMError::type_error("expected effect"));
    id = effect->id;
  } else {
    return fail(VMError::type_error("expected symbol or effect for handler"));
  }
  Handler handler;
  handler.effect_id = id;
  if (value.is_heap_ref()) {
    const HeapObject* obj = vm.heap.get(value.heap_key());
    if (obj && obj->as_map()) {
      handler.dispatch_table = value.heap_key();
    } else if (const Closure* closure = obj ? obj->as_closure() : nullptr) {
      if (!closure->clauses || closure->clauses->empty()) return fail(VMError::not_callable());
      handler.handler_closure = value.heap_key();
      handler.handler_proto = closure->clauses->front().proto_idx;
    } else {
      return fail(VMError::type_error("expected closure or map for handler"));
    }
  } else if (!value.is_nil()) {
    return fail(VMError::type_error("expected closure, map, or nil for handler"));
  }
  const CallFrame& frame = vm.frames.back();
  handler.abort_ip = find_abort_ip(vm.prototypes[frame.proto_idx], frame.ip);
  handler.prompt_sp = handler.install_prompt_sp = static_cast<std::uint32_t>(vm.stack.size());
  handler.prompt_frame = handler.install_prompt_frame = static_cast<std::uint32_t>(vm.frames.size());
  vm.handlers.push_back(handler);
  return Unit{};
}

Status exec_pop_handler(VM& vm) {
  if (!vm.handlers.empty()) vm.handlers.pop_back();
  return Unit{};
}

Status exec_perform(VM& vm, VMValue effect_constant, std::optional<VMValue> op_constant, std::uint8_t argc,
                    StepResult& yield) {
  if (!vm.stack.has_at_least(argc)) return fail(VMError::stack_underflow());
  // A perform that fails takes its arguments with it, like a failing call.
  const auto failed = [&](VMError error) {
    vm.stack.resize(vm.stack.size() - argc);
    return fail(std::move(error));
  };
  if (!effect_constant.is_symbol()) return failed(VMError::type_error("expected symbol for effect"));
  if (op_constant && !op_constant->is_symbol()) return failed(VMError::type_error("expected symbol for operation"));
  auto id = effect_of_global(vm, effect_constant.symbol_key());
  if (!id) return failed(std::move(id).error());
  yield.kind = StepResult::Kind::Yield;
  yield.effect_id = *id;
  yield.op_name = op_constant ? op_constant->symbol_key() : effect_constant.symbol_key();
  yield.args.assign(vm.stack.end() - argc, vm.stack.end());
  vm.stack.resize(vm.stack.size() - argc);
  return Unit{};
}

Status exec_resume(VM& vm) {
  if (vm.stack.size() < 2) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  const VMValue continuation = vm.stack.back();
  vm.stack.pop_back();
  if (!continuation.is_heap_ref()) return fail(VMError::type_error("expected continuation"));
  return vm.resume_continuation(continuation.heap_key(), value);
}

// Whether the clause resumed or not, its value is the value of its handled region.
Status return_from_handler_clause(VM& vm, const CallFrame& frame, VMValue value) {
  return finish_region(vm, *frame.handler_guard, value);
}

// Whether the frame's next instructions return the value just computed (through jumps only).
bool returns_next(const VM& vm, const CallFrame& frame) {
  const auto& code = vm.prototypes[frame.proto_idx].code;
  std::uint32_t ip = frame.ip;
  for (int hops = 0; hops < 64 && ip < code.size(); ++hops) {
    const Instruction word = code[ip];
    if (op_byte(word) == static_cast<std::uint8_t>(OpCode::Return)) return true;
    if (op_byte(word) != static_cast<std::uint8_t>(OpCode::Jump)) return false;
    ip = static_cast<std::uint32_t>(static_cast<std::int64_t>(ip) + 1 + operand_i16(word));
  }
  return false;
}

Status resume_from_call(VM& vm, HeapKey key, VMValue value) {
  Continuation* continuation = continuation_of(vm, key);
  if (!continuation || !continuation->in_place) return vm.resume_continuation(key, value);
  if (continuation->resumed) return fail(VMError::invalid_continuation());
  const CallFrame& top = vm.frames.back();
  if (!top.handler_guard || top.handler_guard->continuation_key != key || !returns_next(vm, top))
    return fail(VMError::value_error(kInPlaceResume));
  // The clause was called like a function from the perform: returning resumes the performer.
  continuation->resumed = true;
  if (continuation->handler_index < vm.handlers.size()) vm.handlers[continuation->handler_index].masked = false;
  vm.stack.resize(std::min<std::size_t>(top.fp, vm.stack.size()));
  vm.frames.pop_back();
  vm.stack.push_back(value);
  return Unit{};
}

bool take_pending_abort(VM& vm, std::size_t base_depth) {
  if (!vm.pending_abort) return false;
  if (vm.pending_abort->prompt_frame <= std::max<std::size_t>(vm.run_floor, base_depth)) return false;
  const VM::PendingAbort abort = *vm.pending_abort;
  vm.pending_abort.reset();
  HandlerGuard guard;
  guard.prompt_sp = abort.prompt_sp;
  guard.prompt_frame = abort.prompt_frame;
  guard.abort_ip = abort.abort_ip;
  guard.handler_index = abort.handler_index;
  return static_cast<bool>(finish_region(vm, guard, abort.value));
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
  std::size_t index = handlers.size();
  while (index > 0 && (handlers[index - 1].effect_id != effect_id || handlers[index - 1].masked)) --index;
  if (index == 0) {
    const auto it = native_handlers.find(effect_id);
    if (it == native_handlers.end()) return fail(VMError::effect_not_handled(effect_id, effect_name_by_id(effect_id)));
    const NativeHandler handler = it->second;  // kept alive while it runs
    // The arguments stay rooted while the host works with them (it may call back in and collect).
    const std::size_t scratch_before = scratch_roots.size();
    scratch_roots.insert(scratch_roots.end(), args.begin(), args.end());
    auto action = (*handler)(*this, op_name, std::move(args));
    scratch_roots.resize(std::min(scratch_before, scratch_roots.size()));
    if (!action) return fail(std::move(action).error());
    if (action->kind == HandlerAction::Kind::Abort) {
      // Nothing in the language may intercept it: it travels out through every native call and
      // nested run as an uncatchable error, and VM::run turns it back into the value.
      host_abort = action->value;
      return fail(VMError::stack_overflow(detail::kHostAbort));
    }
    stack.push_back(action->value);
    return Unit{};
  }
  const std::size_t p = index - 1;
  const Handler handler = handlers[p];
  HeapKey clause;
  if (handler.dispatch_table) {
    const HeapObject* obj = heap.get(*handler.dispatch_table);
    const ValueMap* table = obj ? obj->as_map() : nullptr;
    if (!table) return fail(VMError::type_error("expected dispatch table map"));
    const auto found = map_get(*table, VMValue::symbol(op_name));
    if (!found || !found->is_heap_ref())
      return fail(VMError::operation_not_handled(effect_id, effect_name_by_id(effect_id), std::string(text_of(op_name))));
    clause = found->heap_key();
  } else if (handler.handler_closure) {
    clause = *handler.handler_closure;
  } else {
    return fail(VMError::type_error("handler closure is None"));
  }

  const std::uint32_t sp = handler.prompt_sp, fr = handler.prompt_frame;
  Continuation captured;
  // A handler installed below the running native call cannot take the frames above it (the
  // native's own state is on the C++ stack): its clause runs on top of the performer instead.
  const bool in_place = fr <= run_floor || sp > stack.size() || fr > frames.size();
  captured.handler_index = static_cast<std::uint32_t>(p);
  if (in_place) {
    captured.in_place = true;
  } else {
    captured.stack_segment.assign(stack.begin() + sp, stack.end());
    captured.frames.reserve(frames.size() - fr);
    for (std::size_t i = fr; i < frames.size(); ++i) {
      const CallFrame& frame = frames[i];
      CapturedFrame saved;
      saved.ip = frame.ip;
      saved.proto_idx = frame.proto_idx;
      saved.fp_offset = frame.fp - sp;
      saved.closure = frame.closure;
      saved.arg_count = frame.arg_count;
      saved.return_at_ip = frame.return_at_ip;
      if (frame.cleanup_fp) saved.cleanup_fp_offset = *frame.cleanup_fp - sp;
      saved.handler_guard = frame.handler_guard;
      saved.remask_handler_idx = frame.remask_handler_idx;
      captured.frames.push_back(saved);
    }
    for (std::size_t i = p; i < handlers.size(); ++i) {
      const Handler& h = handlers[i];
      CapturedHandler saved;
      saved.effect_id = h.effect_id;
      saved.op_name = op_name;
      saved.handler_ip = h.handler_ip;
      saved.handler_proto = h.handler_proto;
      saved.handler_closure = h.handler_closure;
      saved.dispatch_table = h.dispatch_table;
      saved.masked = h.masked;
      saved.abort_ip = h.abort_ip;
      // Offsets wrap like the unsigned 32-bit values they are; resumption adds them back.
      saved.prompt_sp_offset = h.prompt_sp - sp;
      saved.prompt_frame_offset = h.prompt_frame - fr;
      saved.install_prompt_sp_offset = h.install_prompt_sp - sp;
      saved.install_prompt_frame_offset = h.install_prompt_frame - fr;
      captured.handlers.push_back(saved);
    }
    const CallFrame& top = frames.back();
    captured.resume_ip = top.ip;
    captured.resume_proto = top.proto_idx;
    if (fr == 0) {
      captured.body_proto = top.proto_idx;
      captured.body_ip = top.ip;
      captured.body_fp = sp;
    } else {
      const CallFrame& body = frames[fr - 1];
      captured.body_proto = body.proto_idx;
      captured.body_ip = body.ip;
      captured.body_fp = body.fp;
      captured.body_closure = body.closure;
    }
    captured.body_end_ip = handler.abort_ip == 0 ? 0 : handler.abort_ip - 1;
  }
  captured.prompt_sp = sp;
  captured.prompt_frame = fr;
  captured.native_depth = native_depth;

  // The arguments are held only here while the continuation is stored.
  const std::size_t scratch_before = scratch_roots.size();
  scratch_roots.insert(scratch_roots.end(), args.begin(), args.end());
  const HeapKey key = alloc(HeapObject(std::move(captured)));
  scratch_roots.resize(scratch_before);

  if (!in_place) {
    stack.resize(sp);
    frames.resize(fr);
    handlers.resize(p + 1);
  }
  handlers[p].masked = true;
  args.push_back(VMValue::heap_ref(key));
  if (auto called = call_closure_with_args(clause, args); !called) return called;
  frames.back().handler_guard = HandlerGuard{key, sp, fr, handler.abort_ip, static_cast<std::uint32_t>(p)};
  return Unit{};
}

Result<Unit, VMError> VM::resume_continuation(HeapKey key, VMValue value) {
  Continuation* continuation = detail::continuation_of(*this, key);
  if (!continuation) return fail(VMError::type_error("expected continuation"));
  if (continuation->resumed) return fail(VMError::invalid_continuation());
  if (continuation->in_place) return fail(VMError::value_error(detail::kInPlaceResume));
  // The resumed code runs in the frame that installed the handler, which must still be live.
  const std::uint32_t body_frame = continuation->prompt_frame;
  if (body_frame > 0 && (body_frame > frames.size() || frames[body_frame - 1].proto_idx != continuation->body_proto ||
                         frames[body_frame - 1].fp != continuation->body_fp))
    return fail(VMError::value_error(detail::kStaleContinuation));
  const std::size_t base = stack.size();
  if (frames.size() + 1 + continuation->frames.size() > kMaxFrames ||
      base + continuation->stack_segment.size() + 1 > kMaxStackSlots)
    return fail(VMError::stack_overflow(detail::kTooManyCalls));
  continuation->resumed = true;

  std::optional<std::uint32_t> resuming;
  if (!handlers.empty()) {
    resuming = static_cast<std::uint32_t>(handlers.size() - 1);
    handlers.back().masked = false;
  }
  const auto origin = static_cast<std::uint32_t>(base);
  stack.insert(stack.end(), continuation->stack_segment.begin(), continuation->stack_segment.end());
  {
    CallFrame& frame = frames.push_default();
    frame.ip = continuation->body_ip;
    frame.fp = continuation->body_fp;
    frame.proto_idx = continuation->body_proto;
    frame.closure = continuation->body_closure;
    frame.return_at_ip = continuation->body_end_ip;
    frame.cleanup_fp = origin;
    frame.remask_handler_idx = resuming;
  }
  const auto pushed = static_cast<std::uint32_t>(frames.size());
  const detail::Rebase rebase{continuation->prompt_sp, continuation->prompt_frame, continuation->handler_index,
                              origin, pushed, static_cast<std::uint32_t>(handlers.size())};
  for (const CapturedFrame& saved : continuation->frames) {
    CallFrame& frame = frames.push_default();
    frame.ip = saved.ip;
    frame.fp = origin + saved.fp_offset;
    frame.proto_idx = saved.proto_idx;
    frame.closure = saved.closure;
    frame.arg_count = saved.arg_count;
    frame.return_at_ip = saved.return_at_ip;
    if (saved.cleanup_fp_offset) frame.cleanup_fp = origin + *saved.cleanup_fp_offset;
    if (saved.handler_guard) {
      frame.handler_guard = saved.handler_guard;
      detail::rebase_guard(*this, *frame.handler_guard, rebase);
    }
    if (saved.remask_handler_idx) frame.remask_handler_idx = rebase.handler_pos(*saved.remask_handler_idx);
  }
  for (const CapturedHandler& saved : continuation->handlers) {
    Handler handler;
    handler.effect_id = saved.effect_id;
    handler.handler_closure = saved.handler_closure;
    handler.dispatch_table = saved.dispatch_table;
    handler.handler_ip = saved.handler_ip;
    handler.handler_proto = saved.handler_proto;
    handler.prompt_sp = origin + saved.prompt_sp_offset;
    handler.install_prompt_sp = origin + saved.install_prompt_sp_offset;
    handler.prompt_frame = pushed + saved.prompt_frame_offset;
    handler.install_prompt_frame = pushed + saved.install_prompt_frame_offset;
    handler.abort_ip = saved.abort_ip;
    handler.masked = saved.masked;
    handlers.push_back(handler);
  }
  if (resuming) {
    handlers[*resuming].prompt_sp = origin;
    handlers[*resuming].prompt_frame = pushed;
  }
  stack.push_back(value);
  return Unit{};
}

Result<Unit, VMError> VM::try_raise_error(VMError error) {
  if (!error.is_catchable()) return fail(std::move(error));
  // A handler that cannot be installed fails its whole handled region: resuming gives the region
  // its value, so execution would go on after the region's PopHandler.
  std::optional<std::uint32_t> failed_ip;
  const std::size_t failed_frame = frames.size();
  if (!frames.empty()) {
    CallFrame& top = frames.back();
    const auto& code = prototypes[top.proto_idx].code;
    if (top.ip > 0 && top.ip <= code.size() && op_byte(code[top.ip - 1]) == static_cast<std::uint8_t>(OpCode::PushHandler)) {
      failed_ip = top.ip;
      top.ip = detail::find_abort_ip(prototypes[top.proto_idx], top.ip);
    }
  }
  const VMValue message = alloc_string(error.display());
  scratch_roots.push_back(message);
  ValueMap map;
  map = map.insert(VMValue::keyword(intern("type")), VMValue::keyword(intern(error.error_type())));
  map = map.insert(VMValue::keyword(intern("message")), message);
  const VMValue map_value = VMValue::heap_ref(alloc(HeapObject(std::move(map))));
  scratch_roots.pop_back();
  auto handled = handle_effect(kExnEffectId, intern("raise"), {map_value});
  if (handled) return Unit{};
  if (host_abort) return handled;  // the host's abort travels on in place of the error
  if (failed_ip && frames.size() == failed_frame) frames.back().ip = *failed_ip;
  return fail(std::move(error));
}

}  // namespace quarvel::vm
