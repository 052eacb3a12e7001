// Forms whose compilation is not built yet (macros, syntax-quote, data types): each
// fails with a clear compile error until its implementation replaces this file's entry.
#include <string>

#include "compiler/compiler.h"

namespace quarvel::compiler {

namespace {

syntax::CompileError not_supported(std::string_view name, const std::optional<syntax::Span>& span) {
  syntax::CompileError error =
      syntax::CompileError::make(syntax::CompileErrorKind::InvalidSyntax{std::string(name) + " is not supported yet"});
  if (span) error.span = *span;
  return error;
}

}  // namespace

CompileStatus Compiler::compile_defmacro(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("defmacro", head_span));
}

CompileStatus Compiler::compile_macroexpand(Forms, bool repeat, const Span& head_span, const Span&) {
  return fail(not_supported(repeat ? "macroexpand" : "macroexpand-1", head_span));
}

CompileStatus Compiler::compile_syntax_quote(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("syntax-quote", head_span));
}

CompileStatus Compiler::compile_defdata(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("defdata", head_span));
}

CompileResult<syntax::Value> Compiler::expand_macro(vm::StringKey, Forms, const Span& call_span) {
  return fail(not_supported("macro expansion", call_span));
}

}  // namespace quarvel::compiler
