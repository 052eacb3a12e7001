// Lists: special-form dispatch, macro calls, inline operators, direct native calls and ordinary
// calls.
#include <vector>

#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;

// Resolution order for a list: an empty list fails, then a special-form name, a namespaced symbol,
// a macro, an inline operator, a native bound globally, and otherwise an ordinary call. Earlier
// steps win, so a macro named like an inline operator replaces it, while no macro can replace a
// special form.
CompileStatus Compiler::compile_list_with_span(const syntax::List& list, const Span& span) {
  if (list.is_empty()) return fail(error_of(syntax::CompileErrorKind::EmptyList{}, span));
  // The elements are copied into a contiguous vector so args can be a view of all but the head;
  // that view points into elements and is valid only while this call runs.
  std::vector<syntax::Value> elements(list.begin(), list.end());
  const syntax::Value& head_form = elements.front();
  Forms args(elements.data() + 1, elements.size() - 1);
  // split_meta separates any metadata from the head; head.span is what special forms report their
  // errors against.
  auto head = head_form.split_meta();

  if (const auto* symbol = head.value.get_if<syntax::Symbol>()) {
    std::string_view name = symbol->name();
    // Special forms are recognised by name alone, whatever the namespace.
    if (auto form = special_form_named(name)) return compile_special_form(*form, args, head.span, span);
    // A namespaced symbol that is not a special form is always an effect operation call, as in
    // (Name/op args ...); it never reaches macro, operator or native lookup.
    if (symbol->has_namespace()) return compile_effect_op_call(*symbol, args, span);
    if (!macros_.empty()) {
      // lookup rather than intern, so a name that was never interned is not added to the interner
      // just to be found missing.
      if (auto key = interner_->lookup(name); key && macros_.contains(*key))
        return compile_macro_call(*key, args, span);
    }
    // false means no inline operator accepts this name with this many arguments, e.g. (+ 1) or
    // (not), and compilation goes on to the native and call cases; errors from compiling operands
    // propagate.
    if (QV_TRY(compile_inline_operator(name, args, span))) return Unit{};
    vm::StringKey key = intern(name);
    if (auto native = native_names_.find(key); native != native_names_.end()) {
      // A native call is compiled only when the name resolves to a global, so a local binding with
      // a native's name falls through to an ordinary call of that local; resolution errors
      // propagate.
      Resolution resolution = QV_TRY(resolve_symbol(key));
      if (resolution.kind == Resolution::Kind::Global) return compile_native_call(native->second, args, span);
    }
  }
  // Also the path for heads that are not symbols, such as a list or a fn form.
  return compile_call(head_form, args, span);
}

// Enumerator order must match kSpecialForms, because special_form_named converts a table index
// straight into this enum.
enum class Compiler::SpecialForm : std::uint8_t {
  If, Do, Fn, Or, Let, Def, And, Defn, Loop, Quote, Recur, Match, Assert, Effect, Unquote, Perform, Defdata,
  Defmacro, Macroexpand, SyntaxQuote, WithHandler, Macroexpand1, UnquoteSplicing,
};

namespace {

// One entry per special form, in the order of Compiler::SpecialForm.
constexpr Compiler::SpecialFormDoc kSpecialForms[] = {
    {"if", "(if test then else?)\nEvaluates test; when it is truthy evaluates then, otherwise else (nil when absent). "
           "Only nil and false are falsy."},
    {"do", "(do form ...)\nEvaluates the forms in order; the value of the last (nil for none)."},
    {"fn", "(fn name? [params] body ...) | (fn name? ([params] body ...) ...)\nMakes a function. Parameters are "
           "patterns, & binds the rest, :when adds a guard; of several clauses the first that accepts the "
           "arguments runs."},
    {"or", "(or form ...)\nEvaluates the forms in order until one is truthy and gives it; else the last value "
           "(nil for none)."},
    {"let", "(let [pattern value ...] body ...)\nBinds each pattern to its value, each value seeing the bindings "
            "before it, then evaluates the body."},
    {"def", "(def name docstring? value)\nDefines the global name as value, with an optional documentation text; "
            "its value is the value."},
    {"and", "(and form ...)\nEvaluates the forms in order until one is falsy and gives it; else the last value "
            "(true for none)."},
    {"defn", "(defn name docstring? [params] body ...) | (defn name docstring? ([params] body ...) ...)\nDefines "
             "the global name as a function made as by fn; the body may call it by name."},
    {"loop", "(loop [name value ...] body ...)\nBinds the names and evaluates the body; recur in tail position "
             "starts the body again with new values."},
    {"quote", "(quote form) | 'form\nThe form itself as data, not evaluated."},
    {"recur", "(recur value ...)\nIn tail position: starts the innermost loop or function again with these "
              "values for its bindings, without growing the stack."},
    {"match", "(match value pattern body ...)\nEvaluates the body of the first pattern that matches the value; "
              "patterns as in fn parameters, with _ for anything and variant constructors."},
    {"assert", "(assert test message?)\nFails with an assertion error (the message, or \"assertion failed\") "
               "when test is falsy; nil otherwise."},
    {"effect", "(effect (op [params]) ...)\nMakes an effect with these operations; name it with def and perform "
               "them as (Name/op args ...)."},
    {"unquote", "(unquote form) | ~form\nInside syntax-quote: the value of the form in its place."},
    {"perform", "(perform Effect args ...)\nPerforms the operation named like the effect; the innermost handler of "
                "the effect answers."},
    {"defdata", "(defdata Type (Variant [fields]) ...)\nDefines a data type: a constructor per variant (a value "
                "for one without fields) and the predicates Variant? and Type?; its value is nil."},
    {"defmacro", "(defmacro name docstring? [params] body ...)\nDefines a macro: a function of the unevaluated "
                 "argument forms whose result replaces the call when it is compiled."},
    {"macroexpand", "(macroexpand form)\nExpands the form while its head names a macro, when compiling; the "
                    "expansion as data."},
    {"syntax-quote", "(syntax-quote form)\nA template of the form, as the reader makes it of a backquoted form: ~ "
                     "puts a value in, ~@ splices a sequence in, and name# gives a fresh name for each use of the "
                     "template."},
    {"with-handler", "(with-handler [Effect] :handle (op [params k] body ...) ... body ...) | (with-handler Effect "
                     "handler body ...)\nEvaluates the body with a handler of the effect's operations. A clause gets "
                     "the arguments and the continuation k: (k value) resumes the body, and the clause's value "
                     "becomes the value of the whole form."},
    {"macroexpand-1", "(macroexpand-1 form)\nExpands the form once when its head names a macro, when compiling; "
                      "the result as data."},
    {"unquote-splicing", "(unquote-splicing form) | ~@form\nInside syntax-quote: the elements of the sequence the "
                         "form gives, spliced in its place."},
};

}  // namespace

// The whole documentation table, one entry per special form in enum order.
std::span<const Compiler::SpecialFormDoc> Compiler::special_form_docs() { return kSpecialForms; }

std::optional<Compiler::SpecialForm> Compiler::special_form_named(std::string_view name) {
  // Checks only that the table and the enum have the same count; the order of entries is kept by
  // hand.
  static_assert(std::size(kSpecialForms) == static_cast<std::size_t>(SpecialForm::UnquoteSplicing) + 1);
  for (std::size_t i = 0; i < std::size(kSpecialForms); ++i)
    if (kSpecialForms[i].name == name) return static_cast<SpecialForm>(i);
  return std::nullopt;
}

// And and Or share one routine through a flag, and Macroexpand passes true to expand repeatedly
// where Macroexpand1 passes false to expand once; unquote and unquote-splicing reaching here mean
// they appeared outside syntax-quote.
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
  // Reached only for a value that is none of the listed enumerators.
  return Unit{};
}

namespace {

// One entry of the table searched by compile_inline_operator; a name may have several entries for
// different argument counts.
struct InlineOperator {
  std::string_view name;
  OpCode op;
  std::size_t min_args;  // applies when the argument count is in [min_args, max_args]
  std::size_t max_args;
  // When set, the call's span is recorded just before each emitted operation; entries with false
  // emit without recording one.
  bool spanned;          // the form's span is recorded before the operation
};

// Largest size_t, used as max_args to mean no upper limit.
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
  // The first entry whose name and argument-count range both match is chosen, so "-" becomes Neg
  // with one argument and Sub with two or more.
  const InlineOperator* chosen = nullptr;
  for (const InlineOperator& candidate : kInlineOperators) {
    if (candidate.name == name && args.size() >= candidate.min_args && args.size() <= candidate.max_args) {
      chosen = &candidate;
      break;
    }
  }
  if (chosen == nullptr) return false;
  // Operands are compiled outside tail position; the caller's tail state is saved here and
  // restored after the last operation.
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_expr(args[0]));
  auto emit_operation = [&] {
    if (chosen->spanned) record_span(span);
    emit(chosen->op);
  };
  // One argument gives a single unary operation; otherwise the operation is applied left to right
  // after each further operand, e.g. (- 10 3 2) compiles 10, 3, Sub, 2, Sub and yields 5.
  // Comparisons allow exactly two arguments, so they emit one operation.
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

// Fails when count exceeds vm::kMaxCallArgs; callers then cast the count to one byte in the call
// instruction.
CompileStatus Compiler::check_argument_count(std::size_t count, const Span& span) const {
  if (count > vm::kMaxCallArgs) return fail(invalid_syntax("too many arguments (max 255)", span));
  return Unit{};
}

// Compiles each argument left to right, none of them in tail position, restoring the caller's tail
// state afterwards.
CompileStatus Compiler::compile_arguments(Forms args) {
  TailState saved = tail_state();
  clear_tail();
  for (const syntax::Value& arg : args) QV_TRY(compile_expr(arg));
  set_tail_state(saved);
  return Unit{};
}

// The head is not compiled: the native is named by its index as a 16-bit operand, followed by the
// argument count as one byte.
CompileStatus Compiler::compile_native_call(vm::NativeIndex index, Forms args, const Span& span) {
  QV_TRY(check_argument_count(args.size(), span));
  QV_TRY(compile_arguments(args));
  record_span(span);
  emit_u16(OpCode::CallNative, index, static_cast<std::uint8_t>(args.size()));
  return Unit{};
}

// Arguments are compiled first and the head last, so the callee is evaluated after its arguments;
// Call then takes the argument count as one byte, which check_argument_count keeps in range.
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
