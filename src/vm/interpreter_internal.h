// Pieces shared by the interpreter loop (interpreter.cpp) and the call machinery (calls.cpp,
// effects.cpp): the loop's state and exits, and the call helpers the loop reaches out to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "syntax/result.h"
#include "vm/frame.h"
#include "vm/step_result.h"
#include "vm/vm.h"
#include "vm/vm_error.h"

namespace quarvel::vm::detail {

#if defined(__GNUC__) || defined(__clang__)
#define QV_LIKELY(x) __builtin_expect(!!(x), 1)
#define QV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define QV_LIKELY(x) (x)
#define QV_UNLIKELY(x) (x)
#endif

using Status = Result<Unit, VMError>;

// Why the dispatch loop stopped.
enum class LoopExit : std::uint8_t {
  Returned,  // the frame count came down to base_depth; `value` is the result
  Yielded,   // an effect operation was performed; `yield` describes it
  Failed,    // `error` is set; the failing frame's ip points past the failing instruction
  Stepped,   // single-step mode executed one instruction
};

struct LoopState {
  std::size_t base_depth = 0;  // the loop returns when the frame count comes down to this
  VMValue value;
  std::optional<VMError> error;
  StepResult yield;
};

// The dispatch loop (interpreter.cpp).
template <bool kSingleStep>
LoopExit interpret(VM& vm, LoopState& state);

// The messages of runaway recursion.
inline constexpr const char* kTooManyCalls = "Stack overflow: too many nested calls";
inline constexpr const char* kTooManyNativeCalls = "Stack overflow: too many nested native calls";
// What carries a host handler's abort out of the run (never shown when the run is VM::run).
inline constexpr const char* kHostAbort = "Evaluation aborted by a host handler";

// Pushes a plain call frame: no handler guard, no self-return point, no remask.
inline void push_frame(VM& vm, std::uint32_t fp, std::uint32_t proto_idx, std::optional<HeapKey> closure,
                       std::uint32_t arg_count) {
  CallFrame& frame = vm.frames.push_default();
  frame.fp = fp;
  frame.proto_idx = proto_idx;
  frame.closure = closure;
  frame.arg_count = static_cast<std::uint8_t>(arg_count);
}

// Fails when one more frame of `slots` stack slots starting at `fp` would pass the limits.
inline Status check_frame_room(const VM& vm, std::size_t fp, std::size_t slots) {
  if (QV_UNLIKELY(vm.frames.size() >= kMaxFrames || fp + slots > kMaxStackSlots))
    return fail(VMError::stack_overflow(kTooManyCalls));
  return Unit{};
}

// Calls `callee` with the argc values below it (already popped off the stack); handles every
// callee except a closure reached by the loop's fast path. Pushes the result, or a new frame.
// For a tail call of a native the current frame is finished as a return (the value is pushed
// even when no frame remains; the loop checks the depth).
Status call_value(VM& vm, VMValue callee, std::uint32_t argc, bool tail);

// Clause selection for the closure `key` whose argc arguments sit at stack[base ..]; pushes
// its frame, or reuses the current one for a tail call.
Status enter_closure(VM& vm, HeapKey key, std::uint32_t argc, std::uint32_t base, bool tail);

// Whether a clause binds its arguments positionally (they already sit in their slots).
inline bool is_positional_clause(const ClauseInfo& clause) {
  if (clause.is_variadic) return false;
  for (std::size_t i = 0; i < clause.patterns.size(); ++i) {
    const auto* bind = clause.patterns[i].get_if<CompiledPattern::Bind>();
    if (!bind || bind->slot != i) return false;
  }
  return true;
}

// Removes the handlers the current (top) frame installed, before that frame is reused or left.
inline void drop_frame_handlers(VM& vm) {
  while (!vm.handlers.empty() && vm.handlers.back().prompt_frame >= vm.frames.size()) vm.handlers.pop_back();
}

// Truncates the VM's frames, stack and handlers back to an earlier state, attaching the trace of
// the removed frames to `error` (when it has none yet) so the final report can still show them.
void unwind_to(VM& vm, std::size_t frames, std::size_t stack, std::size_t handlers, VMError* error);

// The error of a call of `callee` that could not start (not callable, wrong argument count, no
// matching clause): its trace names the callee first (calls.cpp).
VMError failed_call(const VM& vm, VMValue callee, VMError error);

// Effect operations and returns of effect-related frames (effects.cpp).
Status exec_push_handler(VM& vm, VMValue effect_constant);
Status exec_pop_handler(VM& vm);
// Perform / PerformOp: fills `yield` with the effect, operation and arguments.
Status exec_perform(VM& vm, VMValue effect_constant, std::optional<VMValue> op_constant, std::uint8_t argc,
                    StepResult& yield);
Status exec_resume(VM& vm);
// Return of a frame that carries a handler guard (already popped); pushes the value that
// continues execution (the loop checks the frame depth afterwards).
Status return_from_handler_clause(VM& vm, const CallFrame& frame, VMValue value);
// A continuation called as a function: an in-place one, called where its clause returns the
// result, finishes the clause's frame; others resume.
Status resume_from_call(VM& vm, HeapKey key, VMValue value);
// Completes an abort that travelled out of native calls when this run (base_depth) owns its frames.
bool take_pending_abort(VM& vm, std::size_t base_depth);

// RAII guard for one nested run on the C++ stack (VM::apply, guards, VM::run).
class NativeDepthScope {
 public:
  explicit NativeDepthScope(VM& vm) : vm_(vm) { ++vm_.native_depth; }
  ~NativeDepthScope() { --vm_.native_depth; }
  NativeDepthScope(const NativeDepthScope&) = delete;
  NativeDepthScope& operator=(const NativeDepthScope&) = delete;
  bool exceeded() const { return vm_.native_depth > kMaxNativeReentryDepth; }

 private:
  VM& vm_;
};

}  // namespace quarvel::vm::detail
