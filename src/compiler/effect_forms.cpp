// The effect forms: effect, perform, Effect/op calls and with-handler.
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

CompileStatus Compiler::compile_effect(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("effect", head_span));
}

CompileStatus Compiler::compile_perform(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("perform", head_span));
}

// When built, the body is compiled with the tail state cleared (a PopHandler follows it).
CompileStatus Compiler::compile_with_handler(Forms, const Span& head_span, const Span&) {
  return fail(not_supported("with-handler", head_span));
}

CompileStatus Compiler::compile_effect_op_call(const syntax::Symbol&, Forms, const Span& span) {
  return fail(not_supported("effect operation call", span));
}

}  // namespace quarvel::compiler
