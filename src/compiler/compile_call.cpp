// Lists: special-form dispatch, macro calls, inline operators, direct native calls and ordinary
// calls.
#include <vector>

#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;

CompileStatus Compiler::compile_list_with_span(const syntax::List& list, const Span& span) {
  if (list.is_empty()) return fail(error_of(syntax::CompileErrorKind::EmptyList{}, span));
  std::vector<syntax::Value> elements(list.begin(), list.end());
  const syntax::Value& head_form = elements.front();
  Forms args(elements.data() + 1, elements.size() - 1);
  auto head = head_form.split_meta();

  if (const auto* symbol = head.value.get_if<syntax::Symbol>()) {
    std::string_view name = symbol->name();
    if (QV_TRY(compile_special_form(name, args, head.span, span))) return Unit{};
    if (symbol->has_namespace()) return compile_effect_op_call(*symbol, args, span);
    if (!macros_.empty()) {
      if (auto key = interner_->lookup(name); key && macros_.contains(*key)) {
        syntax::Value expansion = QV_TRY(expand_macro(*key, args, span));
        return compile_expr(expansion);
      }
    }
    if (QV_TRY(compile_inline_operator(name, args, span))) return Unit{};
    vm::StringKey key = intern(name);
    if (auto native = native_names_.find(key); native != native_names_.end()) {
      Resolution resolution = QV_TRY(resolve_symbol(key));
      if (resolution.kind == Resolution::Kind::Global) return compile_native_call(native->second, args, span);
    }
  }
  return compile_call(head_form, args, span);
}

CompileResult<bool> Compiler::compile_special_form(std::string_view name, Forms args, const Span& head_span,
                                                   const Span& span) {
  CompileStatus status = Unit{};
  if (name == "if") status = compile_if(args, head_span);
  else if (name == "do") status = compile_do(args);
  else if (name == "fn") status = compile_fn_expr(args, head_span, span);
  else if (name == "or") status = compile_and_or(args, false);
  else if (name == "let") status = compile_let(args, head_span);
  else if (name == "def") status = compile_def(args, head_span);
  else if (name == "and") status = compile_and_or(args, true);
  else if (name == "defn") status = compile_defn(args, head_span, span);
  else if (name == "loop") status = compile_loop(args, head_span);
  else if (name == "quote") status = compile_quote(args, head_span);
  else if (name == "recur") status = compile_recur(args, head_span);
  else if (name == "match") status = compile_match(args, head_span);
  else if (name == "assert") status = compile_assert(args, head_span, span);
  else if (name == "effect") status = compile_effect(args, head_span, span);
  else if (name == "unquote") return fail(invalid_syntax("unquote outside of syntax-quote", head_span));
  else if (name == "perform") status = compile_perform(args, head_span, span);
  else if (name == "defdata") status = compile_defdata(args, head_span, span);
  else if (name == "defmacro") status = compile_defmacro(args, head_span, span);
  else if (name == "macroexpand") status = compile_macroexpand(args, true, head_span, span);
  else if (name == "syntax-quote") status = compile_syntax_quote(args, head_span, span);
  else if (name == "with-handler") status = compile_with_handler(args, head_span, span);
  else if (name == "macroexpand-1") status = compile_macroexpand(args, false, head_span, span);
  else if (name == "unquote-splicing")
    return fail(invalid_syntax("unquote-splicing outside of syntax-quote", head_span));
  else return false;
  if (!status.ok()) return fail(std::move(status).error());
  return true;
}

namespace {

struct InlineOperator {
  std::string_view name;
  OpCode op;
  std::size_t min_args;  // applies when the argument count is in [min_args, max_args]
  std::size_t max_args;
  bool spanned;          // the form's span is recorded before the operation
};

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

// A direct mod is not here: it is floored, unlike Rem, so it stays a call of the native.
constexpr InlineOperator kInlineOperators[] = {
    {"+", OpCode::Add, 2, kAnyCount, true},  {"*", OpCode::Mul, 2, kAnyCount, true},
    {"/", OpCode::Div, 2, kAnyCount, true},  {"-", OpCode::Neg, 1, 1, true},
    {"-", OpCode::Sub, 2, kAnyCount, true},  {"<", OpCode::Lt, 2, 2, true},
    {">", OpCode::Gt, 2, 2, true},           {"<=", OpCode::Le, 2, 2, true},
    {">=", OpCode::Ge, 2, 2, true},          {"=", OpCode::Eq, 2, 2, false},
    {"not=", OpCode::Ne, 2, 2, false},       {"rem", OpCode::Rem, 2, 2, true},
    {"not", OpCode::Not, 1, 1, false},
};

}  // namespace

// Inline operators apply by name whatever local binding the name has.
CompileResult<bool> Compiler::compile_inline_operator(std::string_view name, Forms args, const Span& span) {
  const InlineOperator* chosen = nullptr;
  for (const InlineOperator& candidate : kInlineOperators) {
    if (candidate.name == name && args.size() >= candidate.min_args && args.size() <= candidate.max_args) {
      chosen = &candidate;
      break;
    }
  }
  if (chosen == nullptr) return false;
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_expr(args[0]));
  auto emit_operation = [&] {
    if (chosen->spanned) record_span(span);
    emit(chosen->op);
  };
  if (args.size() == 1) {
    emit_operation();
  } else {
    for (std::size_t i = 1; i < args.size(); ++i) {
      QV_TRY(compile_expr(args[i]));
      emit_operation();
    }
  }
  set_tail_state(saved);
  return true;
}

CompileStatus Compiler::check_argument_count(std::size_t count, const Span& span) const {
  if (count > vm::kMaxCallArgs) return fail(invalid_syntax("too many arguments (max 255)", span));
  return Unit{};
}

CompileStatus Compiler::compile_arguments(Forms args) {
  TailState saved = tail_state();
  clear_tail();
  for (const syntax::Value& arg : args) QV_TRY(compile_expr(arg));
  set_tail_state(saved);
  return Unit{};
}

CompileStatus Compiler::compile_native_call(vm::NativeIndex index, Forms args, const Span& span) {
  QV_TRY(check_argument_count(args.size(), span));
  QV_TRY(compile_arguments(args));
  record_span(span);
  emit_u16(OpCode::CallNative, index, static_cast<std::uint8_t>(args.size()));
  return Unit{};
}

CompileStatus Compiler::compile_call(const syntax::Value& head, Forms args, const Span& span) {
  QV_TRY(check_argument_count(args.size(), span));
  TailState saved = tail_state();
  clear_tail();
  for (const syntax::Value& arg : args) QV_TRY(compile_expr(arg));
  QV_TRY(compile_expr(head));
  set_tail_state(saved);
  record_span(span);
  emit(OpCode::Call, static_cast<std::uint8_t>(args.size()));
  return Unit{};
}

}  // namespace quarvel::compiler
