// Display texts, error-type names and catchability of VMError.
#include "vm/vm_error.h"

#include <array>
#include <cstring>

namespace quarvel::vm {

namespace {

// Gives each VMError its display text, its error-type name, its catchability and an equality test,
// each chosen by which alternative the payload variant holds. display and operator== visit the
// payload with an Overloaded set of lambdas, one per alternative. error_type indexes kErrorTypes
// by the payload's variant index, so the table must list names in the order the alternatives are
// declared. attach_host_cause builds a new trace object rather than editing the current one.
constexpr std::array<std::string_view, kVMErrorKindCount> kErrorTypes = {
    "type-error",           "value-error",           "stack-underflow", "invalid-opcode",
    "undefined-variable",   "not-callable",          "arity-error",     "index-out-of-bounds",
    "invalid-continuation", "effect-not-handled",    "operation-not-handled",
    "division-by-zero",     "assertion-failed",      "no-matching-clause", "stack-overflow",
};

// Merges several lambdas into one visitor whose overloaded operator() lets each variant
// alternative pick its own case.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide so Overloaded{lambda, ...} deduces F from the lambdas without naming their
// types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// TypeError and StackOverflow carry C-string messages, so those are wrapped in std::string; for
// example ArityMismatch{expected 2, got 3} reads "Wrong number of arguments: expected 2, got 3".
std::string VMError::display() const {
  using namespace vm_errors;
  return std::visit(
      Overloaded{
          [](const TypeError& e) { return "Type error: " + std::string(e.message); },
          [](const ValueError& e) { return "Value error: " + e.message; },
          [](const StackUnderflow&) { return std::string("Stack underflow"); },
          [](const InvalidOpcode& e) { return "Invalid opcode: " + std::to_string(e.op); },
          [](const UndefinedGlobal& e) { return "Undefined variable: " + e.name; },
          [](const NotCallable&) { return std::string("Value is not callable"); },
          [](const ArityMismatch& e) {
            return "Wrong number of arguments: expected " + std::to_string(e.expected) + ", got " +
                   std::to_string(e.got);
          },
          [](const IndexOutOfBounds& e) {
            return "Index " + std::to_string(e.index) + " out of bounds for length " + std::to_string(e.len);
          },
          [](const InvalidContinuation&) { return std::string("Invalid continuation"); },
          [](const EffectNotHandled& e) {
            // The effect's name is preferred when present; otherwise the numeric id is shown, e.g.
            // id 4 gives "Unhandled effect: effect #4".
            if (e.name) return "Unhandled effect: " + *e.name;
            return "Unhandled effect: effect #" + std::to_string(e.id);
          },
          [](const OperationNotHandled& e) {
            // With a known effect name the text reads effect/operation; without one it names the
            // operation and the effect's numeric id.
            if (e.effect_name) return "Unhandled operation '" + *e.effect_name + "/" + e.op_name + "' ";
            return "Unhandled operation '" + e.op_name + "' on effect #" + std::to_string(e.effect_id);
          },
          [](const DivisionByZero&) { return std::string("Division by zero"); },
          [](const AssertionFailed& e) { return "Assertion failed: " + e.message; },
          [](const NoMatchingClause&) { return std::string("No matching clause"); },
          [](const StackOverflow& e) { return std::string(e.message); },
      },
      payload_);
}

void VMError::attach_host_cause(std::shared_ptr<const HostCause> cause) {
  // Copies any existing trace into a fresh shared object instead of mutating it, so other holders
  // of the old trace do not see the new cause.
  auto trace = nested_trace_ ? std::make_shared<NestedTrace>(*nested_trace_) : std::make_shared<NestedTrace>();
  if (!nested_trace_) trace->span_pending = true;  // the error arose where it is first seen
  trace->host_cause = std::move(cause);
  nested_trace_ = std::move(trace);
}

// The variant index is the table position: an error holding the third alternative (index 2)
// reports "stack-underflow".
std::string_view VMError::error_type() const { return kErrorTypes[payload_.index()]; }

// The switch has no default, so compilers can warn when a kind is added without a decision; the
// trailing return covers values outside the enumerators.
bool VMError::is_catchable() const {
  switch (kind()) {
    case VMErrorKind::TypeError:
    case VMErrorKind::ValueError:
    case VMErrorKind::UndefinedGlobal:
    case VMErrorKind::NotCallable:
    case VMErrorKind::ArityMismatch:
    case VMErrorKind::IndexOutOfBounds:
    case VMErrorKind::DivisionByZero:
    case VMErrorKind::AssertionFailed:
    case VMErrorKind::NoMatchingClause:
      return true;
    case VMErrorKind::StackUnderflow:
    case VMErrorKind::InvalidOpcode:
    case VMErrorKind::InvalidContinuation:
    case VMErrorKind::EffectNotHandled:
    case VMErrorKind::OperationNotHandled:
    case VMErrorKind::StackOverflow:  // runaway recursion ends the evaluation
      return false;
  }
  return false;
}

bool operator==(const VMError& a, const VMError& b) {
  using namespace vm_errors;
  // Once both hold the same alternative, each std::get on b below names the alternative b holds
  // and cannot throw.
  if (a.payload_.index() != b.payload_.index()) return false;
  return std::visit(
      Overloaded{
          [&](const TypeError& e) { return std::strcmp(e.message, std::get<TypeError>(b.payload_).message) == 0; },
          [&](const ValueError& e) { return e.message == std::get<ValueError>(b.payload_).message; },
          [&](const InvalidOpcode& e) { return e.op == std::get<InvalidOpcode>(b.payload_).op; },
          [&](const UndefinedGlobal& e) { return e.name == std::get<UndefinedGlobal>(b.payload_).name; },
          [&](const ArityMismatch& e) {
            const auto& o = std::get<ArityMismatch>(b.payload_);
            return e.expected == o.expected && e.got == o.got;
          },
          [&](const IndexOutOfBounds& e) {
            const auto& o = std::get<IndexOutOfBounds>(b.payload_);
            return e.index == o.index && e.len == o.len;
          },
          [&](const EffectNotHandled& e) {
            const auto& o = std::get<EffectNotHandled>(b.payload_);
            return e.id == o.id && e.name == o.name;
          },
          [&](const OperationNotHandled& e) {
            const auto& o = std::get<OperationNotHandled>(b.payload_);
            return e.effect_id == o.effect_id && e.effect_name == o.effect_name && e.op_name == o.op_name;
          },
          [&](const AssertionFailed& e) { return e.message == std::get<AssertionFailed>(b.payload_).message; },
          [&](const StackOverflow& e) {
            return std::strcmp(e.message, std::get<StackOverflow>(b.payload_).message) == 0;
          },
          [](const auto&) { return true; },
      },
      a.payload_);
}

// A field-by-field copy into the parser's span type; values are assigned unchanged.
syntax::Span to_syntax_span(const Span& span) {
  syntax::Span out;
  out.start = span.start;
  out.end = span.end;
  out.line = span.line;
  out.col = span.col;
  out.source_id = span.source_id;
  return out;
}

}  // namespace quarvel::vm
