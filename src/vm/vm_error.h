// VMError, the one error of everything that runs (with its display, error type and catchability),
// and RichVMError, the form an error takes when it leaves the VM: kind, source span, stack trace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "syntax/span.h"
#include "vm/prototype.h"
#include "vm/value.h"

namespace quarvel::vm {

// One entry of a stack trace: the frame's function name (when it has one), the span of the
// instruction it is executing, and the prototype that span belongs to (which tells a host the
// source text it was compiled from).
struct VMStackFrame {
  std::optional<std::string> name;
  std::optional<syntax::Span> span;
  std::optional<std::uint32_t> proto_idx;

  friend bool operator==(const VMStackFrame&, const VMStackFrame&) = default;
};

// What a host attaches to an error it hands to the VM, such as the exception its callback raised;
// the VM only carries it to the error's report.
struct HostCause {
  virtual ~HostCause() = default;
};

// Frames unwound below a native boundary before the error reached the frame that called the
// native; innermost first, with the span of the instruction that failed there. A call that could
// not start (a callee that is not callable, or takes other arguments) puts an entry naming the
// callee first; its span is then still pending: the failing instruction is the call, in whichever
// frame the error is reported or unwound from.
struct NestedTrace {
  std::optional<syntax::Span> span;
  std::vector<VMStackFrame> frames;
  bool span_pending = false;
  std::shared_ptr<const HostCause> host_cause;
};

// The error kinds, in their fixed order (which is also the order of the error-type names).
// StackOverflow is this system's addition for runaway recursion; it comes last.
enum class VMErrorKind : std::uint8_t {
  TypeError,
  ValueError,
  StackUnderflow,
  InvalidOpcode,
  UndefinedGlobal,
  NotCallable,
  ArityMismatch,
  IndexOutOfBounds,
  InvalidContinuation,
  EffectNotHandled,
  OperationNotHandled,
  DivisionByZero,
  AssertionFailed,
  NoMatchingClause,
  StackOverflow,
};

inline constexpr unsigned kVMErrorKindCount = 15;

namespace vm_errors {
struct TypeError {
  const char* message;  // a fixed text
};
struct ValueError {
  std::string message;
};
struct StackUnderflow {};
struct InvalidOpcode {
  std::uint8_t op;
};
struct UndefinedGlobal {
  std::string name;
};
struct NotCallable {};
struct ArityMismatch {
  std::uint8_t expected;
  std::uint8_t got;
};
struct IndexOutOfBounds {
  std::int64_t index;
  std::uint64_t len;
};
struct InvalidContinuation {};
struct EffectNotHandled {
  EffectId id;
  std::optional<std::string> name;
};
struct OperationNotHandled {
  EffectId effect_id;
  std::optional<std::string> effect_name;
  std::string op_name;
};
struct DivisionByZero {};
struct AssertionFailed {
  std::string message;
};
struct NoMatchingClause {};
struct StackOverflow {
  const char* message;  // a fixed text, shown as it is
};
}  // namespace vm_errors

class VMError {
 public:
  using Payload = std::variant<vm_errors::TypeError, vm_errors::ValueError, vm_errors::StackUnderflow,
                               vm_errors::InvalidOpcode, vm_errors::UndefinedGlobal, vm_errors::NotCallable,
                               vm_errors::ArityMismatch, vm_errors::IndexOutOfBounds,
                               vm_errors::InvalidContinuation, vm_errors::EffectNotHandled,
                               vm_errors::OperationNotHandled, vm_errors::DivisionByZero,
                               vm_errors::AssertionFailed, vm_errors::NoMatchingClause, vm_errors::StackOverflow>;

  template <class T>
    requires std::is_constructible_v<Payload, T&&>
  VMError(T&& payload) : payload_(std::forward<T>(payload)) {}

  // Builders for the common cases.
  static VMError type_error(const char* message) { return vm_errors::TypeError{message}; }
  static VMError value_error(std::string message) { return vm_errors::ValueError{std::move(message)}; }
  static VMError stack_underflow() { return vm_errors::StackUnderflow{}; }
  static VMError invalid_opcode(std::uint8_t op) { return vm_errors::InvalidOpcode{op}; }
  static VMError undefined_global(std::string name) { return vm_errors::UndefinedGlobal{std::move(name)}; }
  static VMError not_callable() { return vm_errors::NotCallable{}; }
  // Counts above 255 are reported modulo 256, as the error carries bytes.
  static VMError arity_mismatch(std::size_t expected, std::size_t got) {
    return vm_errors::ArityMismatch{static_cast<std::uint8_t>(expected), static_cast<std::uint8_t>(got)};
  }
  static VMError index_out_of_bounds(std::int64_t index, std::uint64_t len) {
    return vm_errors::IndexOutOfBounds{index, len};
  }
  static VMError invalid_continuation() { return vm_errors::InvalidContinuation{}; }
  static VMError effect_not_handled(EffectId id, std::optional<std::string> name) {
    return vm_errors::EffectNotHandled{id, std::move(name)};
  }
  static VMError operation_not_handled(EffectId id, std::optional<std::string> effect_name, std::string op) {
    return vm_errors::OperationNotHandled{id, std::move(effect_name), std::move(op)};
  }
  static VMError division_by_zero() { return vm_errors::DivisionByZero{}; }
  static VMError assertion_failed(std::string message) { return vm_errors::AssertionFailed{std::move(message)}; }
  static VMError no_matching_clause() { return vm_errors::NoMatchingClause{}; }
  static VMError stack_overflow(const char* message) { return vm_errors::StackOverflow{message}; }

  VMErrorKind kind() const { return static_cast<VMErrorKind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&payload_); }

  // The display text, e.g. "Division by zero" or "Wrong number of arguments: expected 1, got 2".
  std::string display() const;
  // The keyword name used when the error becomes an exn effect, e.g. "division-by-zero".
  std::string_view error_type() const;
  // Whether the error may be turned into a raise of the exn effect.
  bool is_catchable() const;

  // Frames a nested run unwound on its way out (attached by VM::apply and guard evaluation).
  const std::shared_ptr<const NestedTrace>& nested_trace() const { return nested_trace_; }
  void set_nested_trace(std::shared_ptr<const NestedTrace> trace) { nested_trace_ = std::move(trace); }
  // The host's cause of the error (kept through unwinding and into the rich error), or null.
  std::shared_ptr<const HostCause> host_cause() const {
    return nested_trace_ ? nested_trace_->host_cause : nullptr;
  }
  void attach_host_cause(std::shared_ptr<const HostCause> cause);

  // Same kind and payload (the nested trace plays no part).
  friend bool operator==(const VMError& a, const VMError& b);

 private:
  Payload payload_;
  std::shared_ptr<const NestedTrace> nested_trace_;
};

// An error as it leaves the VM: the kind, the span of the failing instruction, and the stack
// trace with the innermost frame first.
struct RichVMError {
  VMError kind;
  std::optional<syntax::Span> span;
  std::vector<VMStackFrame> stack_trace;

  std::string display() const { return kind.display(); }
};

// Converts a prototype's span record into the syntax span.
syntax::Span to_syntax_span(const Span& span);

}  // namespace quarvel::vm
