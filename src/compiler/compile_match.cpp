// match: an immediately applied anonymous function with one clause per pattern/body pair.
#include "compiler/compiler.h"

namespace quarvel::compiler {

using vm::OpCode;

CompileStatus Compiler::compile_match(Forms args, const Span& head_span) {
  // A scrutinee and at least one pattern/body pair are required, so the argument count must be odd
  // and at least 3. `(match x 1 :a)` passes; `(match x 1)` fails.
  if (args.size() < 3 || (args.size() - 1) % 2 != 0)
    return fail(invalid_syntax("match requires a scrutinee and pattern/body pairs", {}));
  TailState saved = tail_state();
  clear_tail();
  // The scrutinee is never a tail expression, whatever position the match is in.
  QV_TRY(compile_expr(args[0]));
  set_tail_state(saved);

  vm::StringKey name = intern("match__fn");
  std::vector<ClauseCompile> clauses;
  for (std::size_t i = 1; i < args.size(); i += 2) QV_TRY(compile_match_clause(name, args[i], args[i + 1], clauses));
  // Passing false always builds a clause template, even for a single clause.
  QV_TRY(emit_closure(std::move(clauses), false));
  record_span(head_span);
  // Only a match whose value is returned as it stands may replace the frame.
  emit(saved.ret ? OpCode::TailCall : OpCode::Call, 1);
  return Unit{};
}

CompileStatus Compiler::compile_match_clause(vm::StringKey name, const syntax::Value& pattern,
                                             const syntax::Value& body, std::vector<ClauseCompile>& clauses) {
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply(pattern.meta_span()));
  NestingLevel level(nesting_depth_, kFunctionNestingWeight);
  // Each clause takes exactly one argument, the scrutinee, matched by its single pattern. Match
  // clauses have no guard.
  clauses.emplace_back().arity = 1;
  push_function(name, 1, false);
  begin_scope();
  QV_TRY(compile_match_clause_pattern(pattern, clauses.back()));
  QV_TRY(compile_expr(body));
  emit(OpCode::Return);
  clauses.back().proto = finish_function();
  return Unit{};
}

CompileStatus Compiler::compile_match_clause_pattern(const syntax::Value& pattern, ClauseCompile& clause) {
  SeenNames seen;
  vm::CompiledPattern compiled = QV_TRY(compile_match_pattern(pattern, seen));
  clause.patterns.push_back(std::move(compiled));
  return Unit{};
}

}  // namespace quarvel::compiler
