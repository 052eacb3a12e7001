// The run loops around the dispatch loop: the top-level run (VM::run, execute_rich), the nested
// run used when natives call back into the language (execute_until_depth), guard evaluation and
// single steps. A failed run removes what it added to the stack, frames and handlers.
#include <algorithm>

#include "vm/interpreter_internal.h"

namespace quarvel::vm {

namespace detail {

namespace {

// Runs the dispatch loop down to state.base_depth, handing performed effects to handle_effect and
// failures to try_raise_error (when `raise` is set) before giving up.
Result<VMValue, VMError> drive(VM& vm, LoopState& state, bool raise) {
  // Restores run_floor on every return path, so a nested drive hands the outer run its own floor
  // back.
  struct FloorScope {
    VM& vm;
    std::uint32_t saved;
    ~FloorScope() { vm.run_floor = saved; }
  } floor{vm, vm.run_floor};
  vm.run_floor = static_cast<std::uint32_t>(state.base_depth);
  for (;;) {
    // Returning to or below the base depth without a Returned exit happens after effect handling,
    // which leaves the result on the stack.
    if (vm.frames.size() <= state.base_depth) {
      // Effect handling finished the frames of this run; its value is on top of the stack.
      if (vm.stack.empty()) return fail(VMError::stack_underflow());
      const VMValue value = vm.stack.back();
      vm.stack.pop_back();
      return value;
    }
    // Clears the error from the previous iteration before interpreting again.
    state.error.reset();
    std::optional<VMError> error;
    switch (interpret<false>(vm, state)) {
      case LoopExit::Returned:
        return state.value;
      case LoopExit::Yielded: {
        StepResult yield = std::move(state.yield);
        // On success the loop simply continues with whatever frames handle_effect set up.
        auto handled = vm.handle_effect(yield.effect_id, yield.op_name, std::move(yield.args));
        if (handled) continue;
        error.emplace(std::move(handled).error());
        break;
      }
      case LoopExit::Failed:
      case LoopExit::Stepped:
        error.emplace(std::move(*state.error));
        break;
    }
    // After a host abort, the error is returned as is and never raised into the language.
    if (vm.host_abort) return fail(std::move(*error));
    // When take_pending_abort reports an abort for this run's depth, the loop carries on instead
    // of treating the error as failure.
    if (take_pending_abort(vm, state.base_depth)) continue;
    // Guard runs (raise false) end on the first error.
    if (!raise) return fail(std::move(*error));
    // The error is raised as a language-level error. If that succeeds the loop goes on; otherwise
    // the raise's own error ends the run.
    if (auto raised = vm.try_raise_error(std::move(*error)); !raised) return fail(std::move(raised).error());
  }
}

std::optional<syntax::Span> frame_span(const VM& vm, const CallFrame& frame) {
  if (frame.proto_idx >= vm.prototypes.size()) return std::nullopt;
  // Uses ip - 1, the instruction just executed. An ip of 0 maps to 0 instead of wrapping to
  // 0xFFFFFFFF.
  const std::uint32_t at = frame.ip == 0 ? 0 : frame.ip - 1;
  if (auto span = vm.prototypes[frame.proto_idx].span_for_ip(at)) return to_syntax_span(*span);
  return std::nullopt;
}

VMStackFrame trace_entry(const VM& vm, const CallFrame& frame) {
  VMStackFrame entry;
  if (frame.proto_idx < vm.prototypes.size())
    if (const auto& name = vm.prototypes[frame.proto_idx].name) entry.name = std::string(vm.text_of(*name));
  entry.span = frame_span(vm, frame);
  entry.proto_idx = frame.proto_idx;
  return entry;
}

}  // namespace

// With an error given and frames to drop, the dropped frames are recorded innermost first into the
// error's nested trace. For example, going from 5 frames to 2 records frames[4], frames[3] and
// frames[2]. An existing trace is extended, and its span is taken from the innermost frame only
// when it has none or it is still pending.
void unwind_to(VM& vm, std::size_t frames, std::size_t stack, std::size_t handlers, VMError* error) {
  if (error && vm.frames.size() > frames) {
    auto trace = std::make_shared<NestedTrace>();
    if (const auto& inner = error->nested_trace()) *trace = *inner;
    if (!error->nested_trace() || trace->span_pending) {
      trace->span = frame_span(vm, vm.frames.back());
      trace->span_pending = false;
    }
    for (std::size_t i = vm.frames.size(); i > frames; --i) trace->frames.push_back(trace_entry(vm, vm.frames[i - 1]));
    error->set_nested_trace(std::move(trace));
  }
  // min keeps resize from growing: a target above the current size leaves that vector as it is.
  vm.frames.resize(std::min(frames, vm.frames.size()));
  vm.stack.resize(std::min(stack, vm.stack.size()));
  vm.handlers.resize(std::min(handlers, vm.handlers.size()));
}

}  // namespace detail

std::optional<Span> VM::current_span() const {
  if (frames.empty()) return std::nullopt;
  const CallFrame& frame = frames.back();
  if (frame.proto_idx >= prototypes.size()) return std::nullopt;
  return prototypes[frame.proto_idx].span_for_ip(frame.ip == 0 ? 0 : frame.ip - 1);
}

std::vector<VMStackFrame> VM::build_stack_trace() const {
  std::vector<VMStackFrame> trace;
  trace.reserve(frames.size());
  for (std::size_t i = frames.size(); i > 0; --i) trace.push_back(detail::trace_entry(*this, frames[i - 1]));
  return trace;
}

RichVMError VM::make_error(VMError error) const {
  RichVMError rich{std::move(error), std::nullopt, build_stack_trace()};
  if (auto span = current_span()) rich.span = to_syntax_span(*span);
  if (const auto nested = rich.kind.nested_trace()) {
    // Frames unwound below a native boundary come first: they were innermost.
    if (!nested->span_pending) rich.span = nested->span;
    // The nested frames, which were innermost, are placed ahead of the frames still on the VM.
    rich.stack_trace.insert(rich.stack_trace.begin(), nested->frames.begin(), nested->frames.end());
    // Only the host's cause stays with the rich error.
    std::shared_ptr<NestedTrace> rest;
    if (nested->host_cause) {
      rest = std::make_shared<NestedTrace>();
      rest->host_cause = nested->host_cause;
    }
    rich.kind.set_nested_trace(std::move(rest));
  }
  return rich;
}

Result<VMValue, RichVMError> VM::execute_rich() {
  detail::LoopState state;
  auto result = detail::drive(*this, state, true);
  if (!result) {
    // Clears a leftover pending abort so it does not affect the next run.
    pending_abort.reset();
    return fail(make_error(std::move(result).error()));
  }
  return *result;
}

Result<VMValue, VMError> VM::execute_until_depth(std::size_t depth) {
  detail::LoopState state;
  state.base_depth = depth;
  // Unlike run, this does not unwind frames, stack or handlers on failure.
  return detail::drive(*this, state, true);
}

Result<VMValue, RichVMError> VM::run(std::uint32_t proto_idx, std::span<const VMValue> args) {
  detail::NativeDepthScope depth(*this);
  if (depth.exceeded()) return fail(make_error(VMError::stack_overflow(detail::kTooManyNativeCalls)));
  if (proto_idx >= prototypes.size()) return fail(make_error(VMError::type_error("malformed bytecode")));
  host_abort.reset();
  const std::size_t frames_before = frames.size(), stack_before = stack.size(), handlers_before = handlers.size();
  const std::vector<VMValue> own_args(args.begin(), args.end());  // args may point into the stack
  const Prototype& proto = prototypes[proto_idx];
  const std::size_t fixed = proto.arity;
  // A variadic prototype needs at least arity arguments. A non-variadic count mismatch is not
  // checked here.
  if (proto.is_variadic && own_args.size() < fixed)
    return fail(make_error(VMError::arity_mismatch(fixed, own_args.size())));
  if (auto room = detail::check_frame_room(*this, stack_before, std::max<std::size_t>(proto.locals, own_args.size()));
      !room)
    return fail(make_error(std::move(room).error()));
  if (proto.is_variadic) {
    // For example, arity 2 with arguments (a b c d) leaves a, b and the list (c d) on the stack.
    stack.insert(stack.end(), own_args.begin(), own_args.begin() + static_cast<std::ptrdiff_t>(fixed));
    const VMValue rest = make_list(std::span<const VMValue>(own_args).subspan(fixed));
    stack.push_back(rest);
  } else {
    stack.insert(stack.end(), own_args.begin(), own_args.end());
  }
  // Pads the frame with default values up to the prototype's local count.
  if (stack.size() < stack_before + proto.locals) stack.resize(stack_before + proto.locals);
  // The last argument is the caller's argument count, not the number of slots pushed.
  detail::push_frame(*this, static_cast<std::uint32_t>(stack_before), proto_idx, std::nullopt,
                     static_cast<std::uint32_t>(own_args.size()));
  detail::LoopState state;
  state.base_depth = frames_before;
  auto result = detail::drive(*this, state, true);
  // Checked before result, so a host abort wins even when drive also returned an error.
  if (host_abort) {
    // A host handler aborted: the run ends with its value, leaving nothing behind.
    pending_abort.reset();
    detail::unwind_to(*this, frames_before, stack_before, handlers_before, nullptr);
    return *host_abort;
  }
  if (!result) {
    pending_abort.reset();
    // The rich error is built before unwinding, so its stack trace still sees the frames of the
    // failed run.
    RichVMError rich = make_error(std::move(result).error());
    detail::unwind_to(*this, frames_before, stack_before, handlers_before, nullptr);
    return fail(std::move(rich));
  }
  return *result;
}

Result<VMValue, VMError> VM::eval_guard(std::uint32_t guard_proto, std::span<const VMValue> locals, HeapKey closure) {
  detail::NativeDepthScope depth(*this);
  if (depth.exceeded()) return fail(VMError::stack_overflow(detail::kTooManyNativeCalls));
  if (guard_proto >= prototypes.size()) return fail(VMError::type_error("malformed bytecode"));
  const std::size_t frames_before = frames.size(), stack_before = stack.size(), handlers_before = handlers.size();
  const std::size_t slots = std::max<std::size_t>(locals.size(), prototypes[guard_proto].locals);
  PinScope run_scope(heap, false);  // the guard's frame roots the locals; its run pins nothing
  if (auto room = detail::check_frame_room(*this, stack_before, slots); !room) return fail(std::move(room).error());
  stack.insert(stack.end(), locals.begin(), locals.end());
  // Pads from locals.size() up to slots, which is at least the guard prototype's locals.
  stack.resize(stack_before + slots);
  detail::push_frame(*this, static_cast<std::uint32_t>(stack_before), guard_proto, closure, 0);
  detail::LoopState state;
  state.base_depth = frames_before;
  // raise false: an error inside a guard is not raised to language handlers but returned to the
  // caller.
  auto result = detail::drive(*this, state, false);
  if (!result) {
    VMError error = std::move(result).error();
    // Unwinding with the error attaches the dropped frames to its nested trace.
    detail::unwind_to(*this, frames_before, stack_before, handlers_before, &error);
    return fail(std::move(error));
  }
  // Only the stack and the handlers are trimmed here; frames are not resized on success.
  stack.resize(std::min(stack_before, stack.size()));
  handlers.resize(std::min(handlers_before, handlers.size()));
  return *result;
}

Result<StepResult, VMError> VM::step() {
  detail::LoopState state;
  // The true argument makes interpret stop after one instruction.
  switch (detail::interpret<true>(*this, state)) {
    case detail::LoopExit::Stepped:
      return StepResult::continue_();
    case detail::LoopExit::Returned:
      return StepResult::returned(state.value);
    case detail::LoopExit::Yielded: {
      StepResult yield = std::move(state.yield);
      yield.kind = StepResult::Kind::Yield;
      return yield;
    }
    case detail::LoopExit::Failed:
      // A failure falls through to return the error held in state.error.
      break;
  }
  return fail(std::move(*state.error));
}

}  // namespace quarvel::vm
