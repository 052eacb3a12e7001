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
    // Special forms are recognised by name alone, whatever the namespace.
    if (auto form = special_form_named(name)) return compile_special_form(*form, args, head.span, span);
    if (symbol->has_namespace()) return compile_effect_op_call(*symbol, args, span);
    if (!macros_.empty()) {
      if (auto key = interner_->lookup(name); key && macros_.contains(*key))
        return compile_macro_call(*key, args, span);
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

enum class Compiler::SpecialForm : std::uint8_t {
  If, Do, Fn, Or, Let, Def, And, Defn, Loop, Quote, Recur, Match, Assert, Effect, Unquote, Perform, Defdata,
  Defmacro, Macroexpand, SyntaxQuote, WithHandler, Macroexpand1, UnquoteSplicing,
};

std::optional<Compiler::SpecialForm> Compiler::special_form_named(std::string_view name) {
  static constexpr std::pair<std::string_view, SpecialForm> kForms[] = {
      {"if", SpecialForm::If},
      {"do", SpecialForm::Do},
      {"fn", SpecialForm::Fn},
      {"or", SpecialForm::Or},
      {"let", SpecialForm::Let},
      {"def", SpecialForm::Def},
      {"and", SpecialForm::And},
      {"defn", SpecialForm::Defn},
      {"loop", SpecialForm::Loop},
      {"quote", SpecialForm::Quote},
      {"recur", SpecialForm::Recur},
      {"match", SpecialForm::Match},
      {"assert", SpecialForm::Assert},
      {"effect", SpecialForm::Effect},
      {"unquote", SpecialForm::Unquote},
      {"perform", SpecialForm::Perform},
      {"defdata", SpecialForm::Defdata},
      {"defmacro", SpecialForm::Defmacro},
      {"macroexpand", SpecialForm::Macroexpand},
      {"syntax-quote", SpecialForm::SyntaxQuote},
      {"with-handler", SpecialForm::WithHandler},
      {"macroexpand-1", SpecialForm::Macroexpand1},
      {"unquote-splicing", SpecialForm::UnquoteSplicing},
  };
  for (const auto& [text, form] : kForms)
    if (text == name) return form;
  return std::nullopt;
}

CompileStatus Compiler::compile_special_form(SpecialForm form, Forms args, const Span& head_span, const Span& span) {
  switch (form) {
    case SpecialForm::If: return compile_if(args, head_span);
    case SpecialForm::Do: return compile_do(args);
    case SpecialForm::Fn: return compile_fn_expr(args, head_span, span);
    case SpecialForm::Or: return compile_and_or(args, false);
    case SpecialForm::Let: return compile_let(args, head_span);
    case SpecialForm::Def: return compile_def(args, head_span);
    case SpecialForm::And: return compile_and_or(args, true);
    case SpecialForm::Defn: return compile_defn(args, head_span, span);
    case SpecialForm::Loop: return compile_loop(args, head_span);
    case SpecialForm::Quote: return compile_quote(args, head_span);
    case SpecialForm::Recur: return compile_recur(args, head_span);
    case SpecialForm::Match: return compile_match(args, head_span);
    case SpecialForm::Assert: return compile_assert(args, head_span, span);
    case SpecialForm::Effect: return compile_effect(args, head_span, span);
    case SpecialForm::Unquote: return fail(invalid_syntax("unquote outside of syntax-quote", head_span));
    case SpecialForm::Perform: return compile_perform(args, head_span, span);
    case SpecialForm::Defdata: return compile_defdata(args, head_span, span);
    case SpecialForm::Defmacro: return compile_defmacro(args, head_span, span);
    case SpecialForm::Macroexpand: return compile_macroexpand(args, true, head_span, span);
    case SpecialForm::SyntaxQuote: return compile_syntax_quote(args, head_span, span);
    case SpecialForm::WithHandler: return compile_with_handler(args, head_span, span);
    case SpecialForm::Macroexpand1: return compile_macroexpand(args, false, head_span, span);
    case SpecialForm::UnquoteSplicing:
      return fail(invalid_syntax("unquote-splicing outside of syntax-quote", head_span));
  }
  return Unit{};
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
