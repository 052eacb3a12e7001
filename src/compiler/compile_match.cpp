// match: an immediately applied anonymous function with one clause per pattern/body pair.
#include "compiler/compiler.h"

namespace quarvel::compiler {

using vm::OpCode;

CompileStatus Compiler::compile_match(Forms args, const Span& head_span) {
  if (args.size() < 3 || (args.size() - 1) % 2 != 0)
    return fail(invalid_syntax("match requires a scrutinee and pattern/body pairs", {}));
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_expr(args[0]));
  set_tail_state(saved);

  vm::StringKey name = intern("match__fn");
  std::vector<ClauseCompile> clauses;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    push_function(name, 1, false);
    begin_scope();
    SeenNames seen;
    vm::CompiledPattern pattern = QV_TRY(compile_match_pattern(args[i], seen));
    QV_TRY(compile_expr(args[i + 1]));
    emit(OpCode::Return);
    ClauseCompile clause;
    clause.proto = finish_function();
    clause.patterns.push_back(std::move(pattern));
    clause.arity = 1;
    clauses.push_back(std::move(clause));
  }
  QV_TRY(emit_closure(std::move(clauses), false));
  record_span(head_span);
  // Only a match whose value is returned as it stands may replace the frame.
  emit(saved.ret ? OpCode::TailCall : OpCode::Call, 1);
  return Unit{};
}

}  // namespace quarvel::compiler
