// The compiler's building blocks: emission, the constant pool, jumps, spans, scopes and locals.
#include <bit>
#include <cstdlib>
#include <cstdio>

#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;

namespace {

// Reserved for broken internal invariants rather than user errors: it prints to stderr and aborts
// instead of returning a CompileError.
[[noreturn]] void internal_error(const char* what) {
  std::fprintf(stderr, "internal compiler error: %s\n", what);
  std::abort();
}

// Packs a constant into a tag plus up to two 64-bit words for deduplicating the pool. Floats are
// keyed by bit pattern, so 0.0 and -0.0 stay separate. Heap references are keyed by index and
// version, so they share an entry only when they point at the same object.
ConstantKey constant_key(const vm::VMValue& value) {
  ConstantKey key;
  key.tag = static_cast<std::uint8_t>(value.tag());
  switch (value.tag()) {
    case vm::ValueTag::Nil:
      break;
    case vm::ValueTag::Bool:
      key.first = value.bool_value() ? 1 : 0;
      break;
    case vm::ValueTag::Int:
      key.first = static_cast<std::uint64_t>(value.int_value());
      break;
    case vm::ValueTag::Float:
      key.first = std::bit_cast<std::uint64_t>(value.float_value());
      break;
    case vm::ValueTag::Ratio:
      key.first = static_cast<std::uint64_t>(value.numer());
      key.second = static_cast<std::uint64_t>(value.denom());
      break;
    case vm::ValueTag::Symbol:
    case vm::ValueTag::Keyword:
      key.first = value.string_key();
      break;
    case vm::ValueTag::HeapRef:
      key.first = value.heap_key().index;
      key.second = value.heap_key().version;
      break;
    case vm::ValueTag::NativeFn:
      key.first = value.native_index();
      break;
  }
  return key;
}

}  // namespace

// The innermost function under construction. All emission and local declaration go to it, and with
// none open the compiler aborts.
FunctionBuilder& Compiler::current() {
  if (functions_.empty()) internal_error("no function context");
  return functions_.back();
}

std::uint32_t Compiler::code_size() { return static_cast<std::uint32_t>(current().code.size()); }

void Compiler::emit(OpCode op, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  current().code.push_back(vm::encode(op, a, b, c));
}

void Compiler::emit_u16(OpCode op, std::uint16_t operand, std::uint8_t c) {
  current().code.push_back(vm::encode_u16(op, operand, c));
}

CompileResult<std::uint16_t> Compiler::add_constant(vm::VMValue value) {
  FunctionBuilder& fn = current();
  ConstantKey key = constant_key(value);
  // The lookup comes before the size check, so a constant already in the pool still resolves when
  // the pool is full.
  if (auto found = fn.constant_index.find(key); found != fn.constant_index.end()) return found->second;
  if (fn.constants.size() >= vm::kMaxConstants)
    return fail(error_of(syntax::CompileErrorKind::TooManyConstants{}, {}));
  auto index = static_cast<std::uint16_t>(fn.constants.size());
  fn.constants.push_back(value);
  fn.constant_index.emplace(key, index);
  return index;
}

CompileStatus Compiler::emit_constant(vm::VMValue value) {
  std::uint16_t index = QV_TRY(add_constant(value));
  emit_const(index);
  return Unit{};
}

CompileResult<std::uint16_t> Compiler::symbol_constant(vm::StringKey name) {
  return add_constant(vm::VMValue::symbol(name));
}

// The jump is emitted with a zero operand. The returned position is what patch_jump later rewrites
// once the target is known.
std::uint32_t Compiler::emit_jump(OpCode op) {
  std::uint32_t at = code_size();
  emit(op);
  return at;
}

CompileStatus Compiler::patch_jump(std::uint32_t at) {
  FunctionBuilder& fn = current();
  // The distance is measured from the instruction after the jump. Example: a jump at 10 with 15
  // instructions emitted gives 4, landing at index 15.
  std::uint64_t distance = fn.code.size() - at - 1;
  if (distance > static_cast<std::uint64_t>(vm::kMaxJumpOffset))
    return fail(invalid_syntax("function too large", {}));
  fn.code[at] = vm::with_u16(fn.code[at], static_cast<std::uint16_t>(distance));
  return Unit{};
}

CompileStatus Compiler::emit_jump_back(std::uint32_t target) {
  // The offset is relative to the instruction after this jump, which is emitted at code_size().
  // Example: target 3 with code size 10 gives 3 - 11 = -8.
  std::int64_t offset = static_cast<std::int64_t>(target) - (static_cast<std::int64_t>(code_size()) + 1);
  if (offset < vm::kMinJumpOffset) return fail(invalid_syntax("function too large", {}));
  current().code.push_back(vm::encode_i16(OpCode::Jump, static_cast<std::int16_t>(offset)));
  return Unit{};
}

void Compiler::record_span(const Span& span) {
  if (!span) return;
  FunctionBuilder& fn = current();
  std::uint32_t ip = static_cast<std::uint32_t>(fn.code.size());
  vm::Span converted = to_vm_span(*span);
  // A later span for the same instruction replaces the earlier one.
  if (!fn.spans.empty() && fn.spans.back().first == ip) {
    fn.spans.back().second = converted;
    return;
  }
  fn.spans.emplace_back(ip, converted);
}

void Compiler::begin_scope() {
  FunctionBuilder& fn = current();
  Scope scope;
  // A scope's depth is the number of scopes already open in this function, so the outermost scope
  // has depth 0.
  scope.depth = static_cast<std::uint32_t>(fn.scopes.size());
  fn.scopes.push_back(std::move(scope));
}

void Compiler::end_scope() {
  FunctionBuilder& fn = current();
  // Only the innermost scope is popped; this leaves local_count as it is.
  if (!fn.scopes.empty()) fn.scopes.pop_back();
}

CompileResult<std::uint8_t> Compiler::declare_local(vm::StringKey name, const Span& span) {
  FunctionBuilder& fn = current();
  // Slots are numbered per function from local_count, so every local in a function gets a new
  // slot, and the count is capped by kMaxLocals.
  if (fn.local_count >= vm::kMaxLocals) return fail(error_of(syntax::CompileErrorKind::TooManyLocals{}, span));
  // Declaring with no scope open opens one, so callers need not call begin_scope first.
  if (fn.scopes.empty()) begin_scope();
  Scope& scope = fn.scopes.back();
  auto slot = static_cast<std::uint8_t>(fn.local_count);
  ++fn.local_count;
  scope.locals.push_back(Local{name, slot, scope.depth, false, span});
  return slot;
}

void Compiler::push_function(std::optional<vm::StringKey> name, std::uint8_t arity, bool is_variadic) {
  FunctionBuilder fn;
  fn.name = name;
  fn.arity = arity;
  fn.is_variadic = is_variadic;
  functions_.push_back(std::move(fn));
}

vm::Prototype Compiler::finish_function() {
  if (functions_.empty()) internal_error("no function to finish");
  // The builder is moved out and popped, and the enclosing function becomes current again.
  FunctionBuilder fn = std::move(functions_.back());
  functions_.pop_back();
  vm::Prototype proto;
  proto.name = fn.name;
  proto.arity = fn.arity;
  proto.is_variadic = fn.is_variadic;
  proto.locals = static_cast<std::uint16_t>(std::max(fn.local_count, fn.min_locals));
  proto.upvalues = static_cast<std::uint8_t>(fn.upvalues.size());
  proto.code = std::move(fn.code);
  proto.constants = std::move(fn.constants);
  proto.spans = std::move(fn.spans);
  proto.handlers = std::move(fn.handlers);
  proto.upvalue_desc = std::move(fn.upvalues);
  return proto;
}

bool Compiler::too_deep(std::size_t extra_levels) const {
  // Callers pass the weight they are about to add, so the check fails before entering a level that
  // would reach kMaxCompileDepth.
  return nesting_depth_ + extra_levels >= vm::kMaxCompileDepth;
}

syntax::CompileError Compiler::error_of(syntax::CompileErrorKind kind, const Span& span) const {
  syntax::CompileError error = syntax::CompileError::make(std::move(kind));
  // The error takes a span only when error_span yields one for the given span; otherwise it has
  // none.
  if (Span where = error_span(span)) error.span = *where;
  return error;
}

syntax::CompileError Compiler::invalid_syntax(std::string message, const Span& span) const {
  return error_of(syntax::CompileErrorKind::InvalidSyntax{std::move(message)}, span);
}

}  // namespace quarvel::compiler
