// The effect forms: effect, perform, Effect/op calls and with-handler (short and long), with
// handler functions whose parameters may destructure.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/form_shapes.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// Strips metadata and returns null for anything that is not a symbol. Qualified symbols are
// accepted.
const syntax::Symbol* as_symbol(const syntax::Value& value) { return value.strip_meta().get_if<syntax::Symbol>(); }

// Shared by the short and the long with-handler forms whenever the effect is not a symbol.
constexpr const char* kNamedEffectRequired =
    "with-handler requires a named effect; local effects from let bindings are not supported — use def instead";

}  // namespace

// For each operation this pushes the name symbol and its parameter count. It then packs them into
// one vector of 2n elements and calls the global __make_effect__ with it. Example: (effect (get
// []) (put [v])) builds [get 0 put 1].
CompileStatus Compiler::compile_effect(Forms args, const Span&, const Span&) {
  // Each operation adds two vector elements, so the limit is checked against twice the operation
  // count.
  if (args.size() * 2 > vm::kMaxElementCount) return fail(invalid_syntax("too many effect operations", {}));
  for (const syntax::Value& element : args) {
    const auto split = element.split_meta();
    const auto* list = split.value.get_if<syntax::List>();
    if (!list) return fail(invalid_syntax("effect operation must be a list", split.span));
    if (list->is_empty()) return fail(invalid_syntax("empty operation definition", split.span));
    const syntax::Symbol* name = plain_symbol((*list)[0]);
    if (!name) return fail(invalid_syntax("operation name must be an unqualified symbol", split.span));
    std::int64_t param_count = 0;
    // The parameter vector is optional. If it is missing or is not a vector, the count is 0 and no
    // error is raised.
    if (const syntax::Value* params = list->get(1))
      if (const auto* vector = params->strip_meta().get_if<syntax::Vector>())
        param_count = static_cast<std::int64_t>(vector->len());
    QV_TRY(emit_constant(VMValue::symbol(intern(name->name()))));
    QV_TRY(emit_constant(VMValue::integer(param_count)));
  }
  emit_u16(OpCode::MakeVector, static_cast<std::uint16_t>(args.size() * 2));
  // __make_effect__ is looked up by name as a global when the code runs, not at compile time.
  const std::uint16_t maker = QV_TRY(symbol_constant(intern("__make_effect__")));
  emit_u16(OpCode::GetGlobal, maker);
  emit(OpCode::Call, 1);
  return Unit{};
}

// The operands are compiled left to right onto the stack. Perform then carries the effect's
// constant index and the operand count.
CompileStatus Compiler::compile_perform(Forms args, const Span& head_span, const Span&) {
  if (args.empty()) return fail(invalid_syntax("perform requires an effect", head_span));
  const syntax::Symbol* effect = as_symbol(args[0]);
  if (!effect) return fail(invalid_syntax("perform effect must be a symbol", args[0].meta_span()));
  const Forms operands = args.subspan(1);
  QV_TRY(check_argument_count(operands.size(), head_span));
  QV_TRY(compile_arguments(operands));
  const std::uint16_t index = QV_TRY(symbol_constant(intern(effect->name())));
  // The span goes on the Perform instruction itself, so runtime errors point at the perform head.
  record_span(head_span);
  emit_u16(OpCode::Perform, index, static_cast<std::uint8_t>(operands.size()));
  return Unit{};
}

// Handles a namespaced head such as E/op: the namespace names the effect and the name names the
// operation. namespace_() is dereferenced without a check, so the caller must pass a qualified
// symbol.
CompileStatus Compiler::compile_effect_op_call(const syntax::Symbol& head, Forms args, const Span& span) {
  QV_TRY(check_argument_count(args.size(), span));
  QV_TRY(compile_arguments(args));
  const std::uint16_t effect = QV_TRY(symbol_constant(intern(*head.namespace_())));
  const std::uint16_t op = QV_TRY(symbol_constant(intern(head.name())));
  // PerformOp has only 8-bit operands. Either constant index above 255 fails as TooManyConstants,
  // even though the pool itself allows more; for example, an op symbol stored at index 300.
  if (effect > 0xFF || op > 0xFF) return fail(error_of(syntax::CompileErrorKind::TooManyConstants{}, span));
  record_span(span);
  emit(OpCode::PerformOp, static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(op),
       static_cast<std::uint8_t>(args.size()));
  return Unit{};
}

// The handled region: PushHandler, the body (never in tail position, a PopHandler follows it),
// PopHandler. The handler value is already on the stack.
CompileStatus Compiler::compile_handled_region(vm::StringKey effect, Forms body) {
  const std::uint16_t index = QV_TRY(symbol_constant(effect));
  emit_u16(OpCode::PushHandler, index);
  // The body must not compile as a tail call, because PopHandler has to run after it. The caller's
  // tail state is restored afterward for whatever follows.
  const TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_do(body));
  set_tail_state(saved);
  emit(OpCode::PopHandler);
  return Unit{};
}

CompileStatus Compiler::compile_with_handler(Forms args, const Span& head_span, const Span& span) {
  // A vector first argument selects the long form, [Effect] with :handle clauses. Otherwise the
  // form is (with-handler Effect handler-expr body...).
  if (args.size() < 2) return fail(invalid_syntax("with-handler requires at least effect and body", head_span));
  const auto split = args[0].split_meta();
  if (split.value.get_if<syntax::Vector>()) return compile_with_handler_full(args, head_span, span);
  const syntax::Symbol* effect = split.value.get_if<syntax::Symbol>();
  if (!effect) return fail(invalid_syntax(kNamedEffectRequired, split.span));
  const TailState saved = tail_state();
  clear_tail();
  // The handler expression is compiled out of tail position so its value stays on the stack for
  // PushHandler.
  QV_TRY(compile_expr(args[1]));
  set_tail_state(saved);
  return compile_handled_region(intern(effect->full_name()), args.subspan(2));
}

CompileStatus Compiler::compile_with_handler_full(Forms args, const Span& head_span, const Span&) {
  const auto split = args[0].split_meta();
  const auto& binding = *split.value.get_if<syntax::Vector>();
  // The binding vector holds exactly one element, which must be the effect's symbol.
  if (binding.len() != 1)
    return fail(invalid_syntax("with-handler effect binding must contain exactly one expression", split.span));
  const syntax::Symbol* effect = as_symbol(binding[0]);
  // If the element carries no span of its own, the error points at the whole binding vector.
  if (!effect) return fail(invalid_syntax(kNamedEffectRequired, binding[0].meta_span() ? binding[0].meta_span() : split.span));

  std::vector<syntax::Value> clauses;
  std::vector<syntax::Value> body;
  // Each :handle keyword takes the next argument as a clause; every other argument, in any
  // position, becomes a body form in order. Example: (with-handler [E] a :handle (op [x] ...) b)
  // gives the body a b and one clause.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!is_plain_keyword(args[i], "handle")) {
      body.push_back(args[i]);
      continue;
    }
    // A trailing :handle with nothing after it is rejected.
    if (i + 1 >= args.size()) return fail(invalid_syntax(":handle clause must be a list", args[i].meta_span()));
    clauses.push_back(args[++i]);
  }
  if (clauses.empty()) return fail(invalid_syntax("with-handler requires at least one :handle clause", head_span));
  if (clauses.size() > vm::kMaxElementCount) return fail(invalid_syntax("too many handler clauses", head_span));

  const TailState saved = tail_state();
  clear_tail();
  // Each clause pushes its operation symbol and then its handler closure, leaving one key/value
  // pair per clause on the stack for MakeMap.
  for (const syntax::Value& clause : clauses) {
    const auto clause_split = clause.split_meta();
    const auto* list = clause_split.value.get_if<syntax::List>();
    if (!list) return fail(invalid_syntax(":handle clause must be a list", clause_split.span));
    if (list->is_empty()) return fail(invalid_syntax("handler clause is empty", clause_split.span));
    if (list->len() < 2)
      return fail(invalid_syntax(":handle clause requires (op-name [params] body...)", clause_split.span));
    const syntax::Symbol* op = as_symbol((*list)[0]);
    if (!op) return fail(invalid_syntax("handler operation name must be a symbol", (*list)[0].meta_span()));
    const auto* params = (*list)[1].strip_meta().get_if<syntax::Vector>();
    if (!params) return fail(invalid_syntax("handler params must be a vector", (*list)[1].meta_span()));
    // The full name is used, so a qualified operation name keeps its namespace as the map key.
    const vm::StringKey op_name = intern(op->full_name());
    QV_TRY(emit_constant(VMValue::symbol(op_name)));
    // clause_body is held in a local because Forms only views it, and that view is used during the
    // call below.
    const std::vector<syntax::Value> clause_body = list->args_vec();
    QV_TRY(compile_handler_fn_with_patterns(op_name, *params, Forms(clause_body).subspan(1),
                                            (*list)[1].meta_span() ? (*list)[1].meta_span() : clause_split.span));
  }
  emit_u16(OpCode::MakeMap, static_cast<std::uint16_t>(clauses.size()));
  // Restored before the region is compiled; compile_handled_region then clears tail state again
  // around the body itself.
  set_tail_state(saved);
  return compile_handled_region(intern(effect->full_name()), body);
}

// A handler clause: the operation's parameters, then the continuation. Parameters that are not
// plain names are bound under hidden names and destructured before the body runs.
CompileStatus Compiler::compile_handler_fn_with_patterns(vm::StringKey op_name, const syntax::Vector& params,
                                                         Forms body, const Span& span) {
  // The arity must fit the uint8_t clause.arity and the call argument limit.
  if (params.len() > vm::kMaxCallArgs) return fail(invalid_syntax("too many parameters (max 255)", span));
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply(span));
  NestingLevel level(nesting_depth_, kFunctionNestingWeight);
  std::vector<ClauseCompile> clauses(1);
  ClauseCompile& clause = clauses.front();
  // The handler's arity is exactly the number of listed parameters.
  clause.arity = static_cast<std::uint8_t>(params.len());
  push_function(op_name, clause.arity, false);
  begin_scope();
  std::vector<std::pair<std::uint8_t, const syntax::Value*>> destructured;
  for (std::size_t i = 0; i < params.len(); ++i) {
    const syntax::Value& param = params[i];
    const Span param_span = param.meta_span() ? param.meta_span() : span;
    std::uint8_t slot = 0;
    if (const syntax::Symbol* name = plain_symbol(param)) {
      slot = QV_TRY(declare_local(intern(name->name()), param_span));
    } else {
      // A hidden name records the position, e.g. the third parameter becomes "__arg2__". This
      // keeps each slot distinct while its pattern is destructured.
      slot = QV_TRY(declare_local(intern("__arg" + std::to_string(i) + "__"), param_span));
      destructured.emplace_back(slot, &param);
    }
    clause.patterns.emplace_back(vm::CompiledPattern::Bind{slot});
  }
  // The frame always reserves at least one slot per parameter; finish_function takes the larger of
  // this and the real local count.
  current().min_locals = clause.arity;
  for (const auto& [slot, pattern] : destructured) {
    // Each destructured parameter is pushed from its hidden slot, and compile_pattern_binding
    // binds its names before the body runs. The body can then see them.
    emit(OpCode::GetLocal, slot);
    QV_TRY(compile_pattern_binding(*pattern));
  }
  QV_TRY(compile_do(body));
  emit(OpCode::Return);
  clause.proto = finish_function();
  return emit_closure(std::move(clauses), true);
}

}  // namespace quarvel::compiler
