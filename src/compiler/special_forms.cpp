// The core special forms: if, do, let, def, and, or, quote, loop, recur and assert.
#include <string>

#include "compiler/compiler.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// Null when the value, once metadata is stripped, is not a string.
const syntax::SharedString* as_string(const syntax::Value& value) {
  return value.strip_meta().get_if<syntax::SharedString>();
}

}  // namespace

// Emits test, JumpIfFalse to else, then-branch, Jump to end, else-branch. A missing branch yields
// nil, so (if t) is nil either way.
CompileStatus Compiler::compile_if(Forms args, const Span& head_span) {
  if (args.empty()) return fail(invalid_syntax("if requires a test expression", head_span));
  TailState saved = tail_state();
  // A conditional jump follows the test, so the test can never be in tail position.
  clear_tail();
  QV_TRY(compile_expr(args[0]));
  std::uint32_t to_else = emit_jump(OpCode::JumpIfFalse);
  set_tail_state(saved);
  if (args.size() > 1) QV_TRY(compile_expr(args[1]));
  else QV_TRY(emit_constant(VMValue::nil()));
  std::uint32_t to_end = emit_jump(OpCode::Jump);
  QV_TRY(patch_jump(to_else));
  // Restored again so the else branch starts from the same tail state as the then branch, whatever
  // compiling the then branch left behind.
  set_tail_state(saved);
  if (args.size() > 2) QV_TRY(compile_expr(args[2]));
  else QV_TRY(emit_constant(VMValue::nil()));
  QV_TRY(patch_jump(to_end));
  return Unit{};
}

// The bindings vector of let or loop, checked for shape; `vector_span` receives its span.
CompileResult<const syntax::Vector*> Compiler::binding_vector(Forms args, std::string_view form,
                                                              const Span& head_span, Span* vector_span) {
  // With no arguments at all there is no vector span, so the error points at the head.
  if (args.empty()) return fail(invalid_syntax(std::string(form) + " requires bindings vector", head_span));
  auto split = args[0].split_meta();
  *vector_span = split.span;
  const auto* vector = split.value.get_if<syntax::Vector>();
  if (vector == nullptr) {
    syntax::CompileError error = invalid_syntax(std::string(form) + " bindings must be a vector", split.span);
    if (form == "let") error.hint = syntax::Hint(syntax::Hint::UseInstead{"use [name value ...] form"});
    return fail(std::move(error));
  }
  // An odd count such as [a 1 b] leaves a name without a value and is rejected.
  if (vector->len() % 2 != 0)
    return fail(invalid_syntax(std::string(form) + " bindings must have even count", split.span));
  return vector;
}

// Each value is compiled before its pattern is bound, so it sees earlier bindings but not its own
// name. The bindings are compiled out of tail position, while the body keeps the caller's tail
// state and runs inside the new scope.
CompileStatus Compiler::compile_let(Forms args, const Span& head_span) {
  Span bindings_span;
  const syntax::Vector* bindings = QV_TRY(binding_vector(args, "let", head_span, &bindings_span));
  TailState saved = tail_state();
  begin_scope();
  clear_tail();
  for (std::size_t i = 0; i < bindings->len(); i += 2) {
    QV_TRY(compile_expr((*bindings)[i + 1]));
    QV_TRY(compile_pattern_binding((*bindings)[i]));
  }
  set_tail_state(saved);
  QV_TRY(compile_do(args.subspan(1)));
  end_scope();
  return Unit{};
}

// Idempotent per name, and new_globals_ records each first-time name in order. With next slot 5,
// defining a, b and then a again gives a=5, b=6 and next 7. merge_unit_into_vm later reserves
// these predicted slots.
void Compiler::assign_global_slot(vm::StringKey name) {
  if (global_slots_.contains(name)) return;
  global_slots_.emplace(name, next_global_slot_);
  new_globals_.emplace_back(name, next_global_slot_);
  ++next_global_slot_;
}

// A later doc for the same name replaces the earlier one, and the span is set only when a head
// span exists.
void Compiler::record_doc(vm::StringKey name, std::string docstring, vm::DefKind kind, const Span& head_span) {
  vm::DocEntry entry;
  entry.docstring = std::move(docstring);
  entry.kind = kind;
  if (head_span) entry.span = to_vm_span(*head_span);
  docs_[name] = std::move(entry);
}

CompileStatus Compiler::compile_def(Forms args, const Span& head_span) {
  if (args.size() < 2) return fail(invalid_syntax("def requires a name and value", head_span));
  auto name_form = args[0].split_meta();
  const auto* symbol = name_form.value.get_if<syntax::Symbol>();
  if (symbol == nullptr) {
    syntax::CompileError error = invalid_syntax("def name must be a symbol", name_form.span);
    error.hint = syntax::Hint(syntax::Hint::UseInstead{"def expects (def name value)"});
    return fail(std::move(error));
  }
  vm::StringKey name = intern(symbol->name());
  const syntax::Value* value = &args[1];
  // A docstring is taken only when a third argument exists, so (def x "s") binds x to "s".
  if (args.size() >= 3) {
    if (const auto* doc = as_string(args[1])) {
      record_doc(name, doc->str(), vm::DefKind::Def, head_span);
      value = &args[2];
    }
  }
  // The definition follows the value, so a tail call there would skip it; recur stays possible.
  TailState saved = tail_state();
  // The tail flag is kept so that recur remains possible, while the second flag is cleared.
  set_tail_state(TailState{saved.tail, false});
  QV_TRY(compile_expr(*value));
  set_tail_state(saved);
  // The value is duplicated before DefGlobal so that one copy remains as the def form's own
  // result.
  emit(OpCode::Dup);
  std::uint16_t index = QV_TRY(symbol_constant(name));
  emit_u16(OpCode::DefGlobal, index);
  assign_global_slot(name);
  return Unit{};
}

// Only the last argument inherits the tail position; the others are followed by a test.
CompileStatus Compiler::compile_and_or(Forms args, bool is_and) {
  // An empty (and) is true and an empty (or) is nil. A single argument compiles directly in the
  // caller's tail state.
  if (args.empty()) return emit_constant(is_and ? VMValue::boolean(true) : VMValue::nil());
  if (args.size() == 1) return compile_expr(args[0]);
  TailState saved = tail_state();
  std::vector<std::uint32_t> exits;
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool last = i + 1 == args.size();
    set_tail_state(last ? saved : TailState{false, false});
    QV_TRY(compile_expr(args[i]));
    if (last) break;
    // The conditional jump consumes its test, as in compile_if where no Pop follows it, so the
    // copy is what remains as the result when the jump exits early. Otherwise Pop discards it.
    // (and a b) emits a, Dup, JumpIfFalse end, Pop, b, end.
    emit(OpCode::Dup);
    exits.push_back(emit_jump(is_and ? OpCode::JumpIfFalse : OpCode::JumpIfTrue));
    emit(OpCode::Pop);
  }
  // Every early exit lands just after the last argument.
  for (std::uint32_t at : exits) QV_TRY(patch_jump(at));
  set_tail_state(saved);
  return Unit{};
}

CompileStatus Compiler::compile_quote(Forms args, const Span& head_span) {
  if (args.size() != 1) return fail(invalid_syntax("quote expects exactly 1 argument", head_span));
  VMValue constant = QV_TRY(value_to_constant(args[0]));
  return emit_constant(constant);
}

CompileStatus Compiler::compile_loop(Forms args, const Span& head_span) {
  Span bindings_span;
  const syntax::Vector* bindings = QV_TRY(binding_vector(args, "loop", head_span, &bindings_span));
  TailState saved = tail_state();
  begin_scope();
  clear_tail();
  LoopInfo loop;
  // Unlike let, loop accepts only plain symbols. Each value is stored into its freshly declared
  // slot, and those slots are what recur rewrites.
  for (std::size_t i = 0; i < bindings->len(); i += 2) {
    QV_TRY(compile_expr((*bindings)[i + 1]));
    auto name_form = (*bindings)[i].split_meta();
    const auto* symbol = name_form.value.get_if<syntax::Symbol>();
    if (symbol == nullptr || symbol->has_namespace())
      return fail(invalid_syntax("only simple symbol patterns supported in loop bindings", name_form.span));
    std::uint8_t slot = QV_TRY(declare_local(intern(symbol->name()), name_form.span));
    emit(OpCode::SetLocal, slot);
    loop.slots.push_back(slot);
  }
  // Taken after the initializers, so recur jumps back to the body without running them again.
  loop.start_ip = code_size();
  current().loops.push_back(std::move(loop));
  // The body is in tail position for recur, while the return flag is kept from the enclosing
  // context.
  set_tail_state(TailState{true, saved.ret});
  QV_TRY(compile_do(args.subspan(1)));
  current().loops.pop_back();
  set_tail_state(saved);
  end_scope();
  return Unit{};
}

CompileStatus Compiler::compile_recur(Forms args, const Span& head_span) {
  // Only the innermost loop is targeted, and the argument count must equal its number of bindings.
  if (!tail_state().tail) return fail(invalid_syntax("recur must be in tail position", head_span));
  if (current().loops.empty()) return fail(invalid_syntax("recur outside of loop", head_span));
  LoopInfo loop = current().loops.back();
  if (args.size() != loop.slots.size())
    return fail(invalid_syntax("recur arity mismatch: expected " + std::to_string(loop.slots.size()) +
                                   ", got " + std::to_string(args.size()),
                               head_span));
  QV_TRY(compile_arguments(args));
  // All arguments are evaluated before any store, and the last one is on top of the stack, so
  // slots are set in reverse. For (recur y x) with slots [a b], b gets x first and then a gets y,
  // so the swap is correct.
  for (auto slot = loop.slots.rbegin(); slot != loop.slots.rend(); ++slot) emit(OpCode::SetLocal, *slot);
  QV_TRY(emit_jump_back(loop.start_ip));
  // After the backward jump a nil is still emitted, so recur, like every expression here, leaves
  // one value in the emitted code.
  return emit_constant(VMValue::nil());
}

// The test and message are compiled out of tail position. A true test skips to nil; otherwise the
// message, or a default one, is passed to the global assert-failed. The span is recorded at the
// call so errors point at the assert form.
CompileStatus Compiler::compile_assert(Forms args, const Span& head_span, const Span& span) {
  if (args.empty()) return fail(invalid_syntax("assert requires an expression", head_span));
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_expr(args[0]));
  std::uint32_t passed = emit_jump(OpCode::JumpIfTrue);
  if (args.size() > 1) QV_TRY(compile_expr(args[1]));
  else QV_TRY(compile_string_literal("assertion failed"));
  std::uint16_t failed = QV_TRY(symbol_constant(intern("assert-failed")));
  emit_u16(OpCode::GetGlobal, failed);
  record_span(span);
  emit(OpCode::Call, 1);
  std::uint32_t to_end = emit_jump(OpCode::Jump);
  QV_TRY(patch_jump(passed));
  QV_TRY(emit_constant(VMValue::nil()));
  QV_TRY(patch_jump(to_end));
  set_tail_state(saved);
  return Unit{};
}

}  // namespace quarvel::compiler
