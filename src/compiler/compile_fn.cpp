// Functions: fn and defn with one or several clauses, rest parameters and :when guards, and the
// creation of closures whose clauses share one array of captured values.
#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "compiler/form_shapes.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// This is a linear search that returns list.size() when desc is absent; emit_closure treats that
// value as "not yet merged".
std::size_t index_of(const std::vector<vm::UpvalueDesc>& list, vm::UpvalueDesc desc) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == desc) return i;
  return list.size();
}

}  // namespace

// head_span is unused. A leading symbol, with its metadata stripped, becomes the function's name.
// For example, `(fn f)` fails because only the name remains, while `(fn [x] x)` is anonymous.
CompileStatus Compiler::compile_fn_expr(Forms args, const Span& head_span, const Span& span) {
  (void)head_span;
  if (args.empty()) return fail(invalid_syntax("fn requires parameters", span));
  std::optional<vm::StringKey> name;
  Forms rest = args;
  if (const auto* symbol = args[0].strip_meta().get_if<syntax::Symbol>()) {
    name = intern(symbol->name());
    rest = args.subspan(1);
  }
  if (rest.empty()) return fail(invalid_syntax("fn requires parameters", span));
  return compile_fn_tail(name, rest, span);
}

CompileStatus Compiler::compile_defn(Forms args, const Span& head_span, const Span& span) {
  // At least two forms are needed. `(defn f)` fails here, located at the head.
  if (args.size() < 2) return fail(invalid_syntax("defn requires a name and parameter vector", head_span));
  auto name_form = args[0].split_meta();
  const auto* symbol = name_form.value.get_if<syntax::Symbol>();
  if (symbol == nullptr) {
    syntax::CompileError error = invalid_syntax("defn name must be a symbol", name_form.span);
    error.hint = syntax::Hint(syntax::Hint::UseInstead{"defn expects (defn name [params] body)"});
    return fail(std::move(error));
  }
  vm::StringKey name = intern(symbol->name());
  Forms rest = args.subspan(1);
  // A string counts as a docstring only when another form follows it. In `(defn f "s")` the string
  // stays in rest and fails later as a missing parameter vector.
  if (rest.size() > 1) {
    if (const auto* doc = rest[0].strip_meta().get_if<syntax::SharedString>()) {
      record_doc(name, doc->str(), vm::DefKind::Defn, head_span);
      rest = rest.subspan(1);
    }
  }
  // Known before the body, so that recursive references use the slot.
  assign_global_slot(name);
  QV_TRY(compile_fn_tail(name, rest, span));
  // The finished closure is duplicated before DefGlobal, which is given the name's constant index.
  emit(OpCode::Dup);
  std::uint16_t index = QV_TRY(symbol_constant(name));
  emit_u16(OpCode::DefGlobal, index);
  return Unit{};
}

// What follows fn's optional name: one inline clause, or clause lists.
CompileStatus Compiler::compile_fn_tail(std::optional<vm::StringKey> name, Forms forms, const Span& span) {
  std::vector<ClauseCompile> clauses;
  // Callers never pass an empty forms span here. If the first form is a list, every form must be a
  // `([params] body...)` clause; otherwise forms is one inline `[params] body...` clause.
  if (forms[0].strip_meta().is<syntax::List>()) {
    for (const syntax::Value& form : forms) {
      auto split = form.split_meta();
      const auto* list = split.value.get_if<syntax::List>();
      Span clause_span = split.span ? split.span : span;
      if (list == nullptr) return fail(invalid_syntax("fn clause must be a list", clause_span));
      if (list->is_empty()) return fail(invalid_syntax("fn clause is empty", clause_span));
      if (!(*list)[0].strip_meta().is<syntax::Vector>())
        return fail(invalid_syntax("fn clause requires a parameter vector", clause_span));
      // The clause is copied into contiguous storage so that the body after the parameter vector
      // can be passed as a span.
      std::vector<syntax::Value> elements(list->begin(), list->end());
      QV_TRY(compile_fn_clause(name, elements[0], Forms(elements.data() + 1, elements.size() - 1), clauses));
    }
  } else {
    if (!forms[0].strip_meta().is<syntax::Vector>()) {
      Span where = forms[0].meta_span();
      return fail(invalid_syntax("fn clause requires a parameter vector", where ? where : span));
    }
    QV_TRY(compile_fn_clause(name, forms[0], forms.subspan(1), clauses));
  }
  // A single plain clause may use the compact closure form.
  return emit_closure(std::move(clauses), true);
}

// Splits a parameter vector at :when and &. Kept out of line: its state would otherwise sit in
// the frame of every nested function.
[[gnu::noinline]] static CompileResult<std::unique_ptr<ParsedParams>> parse_params_with_guard(
    const syntax::Vector& vector, const Compiler::ErrorFactory& errors) {
  // For example, `[x & more :when (pos? x)]` gives required [x], rest `more` and guard `(pos? x)`.
  // Only the first :when counts, and parameters are read only from the elements before it.
  auto parsed = std::make_unique<ParsedParams>();
  std::vector<syntax::Value> elements(vector.begin(), vector.end());
  std::size_t param_end = elements.size();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!is_plain_keyword(elements[i], "when")) continue;
    if (i + 1 >= elements.size()) return fail(errors(":when requires an expression", elements[i].meta_span()));
    parsed->guard = elements[i + 1];
    param_end = i;
    break;
  }
  for (std::size_t i = 0; i < param_end; ++i) {
    if (!is_plain_symbol(elements[i], "&")) {
      parsed->required.push_back(elements[i]);
      continue;
    }
    // `&` needs exactly one pattern after it within the parameters. `[a &]` fails at the `&`, and
    // `[a & b c]` fails at `c`.
    if (i + 1 >= param_end) return fail(errors("missing rest parameter after &", elements[i].meta_span()));
    if (i + 2 < param_end) return fail(errors("multiple rest parameters", elements[i + 2].meta_span()));
    parsed->rest = elements[i + 1];
    break;
  }
  return parsed;
}

// Compiles one clause (body prototype, optional guard prototype, patterns) onto `clauses`.
CompileStatus Compiler::compile_fn_clause(std::optional<vm::StringKey> name, const syntax::Value& params, Forms body,
                                          std::vector<ClauseCompile>& clauses) {
  const auto& vector = *params.strip_meta().get_if<syntax::Vector>();
  ErrorFactory errors{this};
  std::unique_ptr<ParsedParams> parsed = QV_TRY(parse_params_with_guard(vector, errors));
  // The required count is checked before it is narrowed into the 8-bit arity below.
  if (parsed->required.size() > vm::kMaxCallArgs)
    return fail(invalid_syntax("too many parameters (max 255)", params.meta_span()));

  // A clause is charged kFunctionNestingWeight levels, so nested fns reach the depth limit sooner
  // than nested plain expressions.
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply(params.meta_span()));
  NestingLevel level(nesting_depth_, kFunctionNestingWeight);
  ClauseCompile& clause = clauses.emplace_back();
  clause.arity = static_cast<std::uint8_t>(parsed->required.size());
  clause.is_variadic = parsed->rest.has_value();
  push_function(name, clause.arity, clause.is_variadic);
  // The function's code starts at its defining form: a call that cannot enter it points there.
  record_span(form_span_);
  begin_scope();
  // Patterns compile inside the function's outermost scope, before any body code is emitted.
  QV_TRY(compile_clause_patterns(*parsed, clause));

  // A recur in the body re-assigns the first slots; they must exist in the frame.
  std::uint32_t param_count = clause.arity + (clause.is_variadic ? 1u : 0u);
  // The loop target is the first instruction after the parameter patterns. Its slots are 0 through
  // param_count-1, so `(fn [a b & r] ...)` gives slots 0, 1 and 2.
  LoopInfo& loop = current().loops.emplace_back();
  loop.start_ip = code_size();
  for (std::uint32_t slot = 0; slot < param_count; ++slot) loop.slots.push_back(static_cast<std::uint8_t>(slot));
  current().min_locals = param_count;
  // These are the locals the patterns bound in the outermost scope, copied before the body opens
  // further scopes; the guard redeclares them.
  std::vector<Local> bound = current().scopes.front().locals;
  QV_TRY(compile_do(body));
  emit(OpCode::Return);
  clauses.back().proto = finish_function();

  if (parsed->guard) {
    // The guard is its own prototype with the clause's arity. It redeclares the bound names in the
    // same order so that they line up with the body's parameters.
    push_function(name, clauses.back().arity, clauses.back().is_variadic);
    begin_scope();
    for (const Local& local : bound) QV_TRY(declare_local(local.name, local.span));
    QV_TRY(compile_expr(*parsed->guard));
    emit(OpCode::Return);
    clauses.back().guard_proto = finish_function();
  }
  return Unit{};
}

CompileStatus Compiler::compile_clause_patterns(const ParsedParams& parsed, ClauseCompile& clause) {
  // One SeenNames is shared by the required and rest patterns, so each pattern is compiled knowing
  // the names bound by the earlier ones.
  SeenNames seen;
  for (const syntax::Value& pattern : parsed.required) {
    vm::CompiledPattern compiled = QV_TRY(compile_pattern(pattern, seen));
    clause.patterns.push_back(std::move(compiled));
  }
  if (parsed.rest) {
    vm::CompiledPattern compiled = QV_TRY(compile_pattern(*parsed.rest, seen));
    clause.patterns.push_back(std::move(compiled));
  }
  return Unit{};
}

// Merges the clauses' captured values into one array, appends their prototypes and emits the
// closure creation in the enclosing function.
CompileStatus Compiler::emit_closure(std::vector<ClauseCompile> clauses, bool allow_single_clause_form) {
  // This is the union of the upvalues of every body and guard prototype, in first-seen order.
  std::vector<vm::UpvalueDesc> merged;
  auto merge = [&](const vm::Prototype& proto) {
    for (vm::UpvalueDesc desc : proto.upvalue_desc)
      if (index_of(merged, desc) == merged.size()) merged.push_back(desc);
  };
  for (const ClauseCompile& clause : clauses) {
    merge(clause.proto);
    if (clause.guard_proto) merge(*clause.guard_proto);
  }
  if (merged.size() > vm::kMaxUpvalues) return fail(invalid_syntax("too many upvalues", {}));

  // Each GetUpvalue or SetUpvalue operand is rewritten from the prototype's own index to the
  // merged index. For example, a clause that captures only y at index 0, with merged [x, y], gets
  // GetUpvalue 0 rewritten to GetUpvalue 1.
  auto remap = [&](vm::Prototype& proto) -> CompileStatus {
    std::vector<std::uint8_t> map;
    for (vm::UpvalueDesc desc : proto.upvalue_desc) map.push_back(static_cast<std::uint8_t>(index_of(merged, desc)));
    for (vm::Instruction& word : proto.code) {
      std::uint8_t op = vm::op_byte(word);
      if (op != static_cast<std::uint8_t>(OpCode::GetUpvalue) && op != static_cast<std::uint8_t>(OpCode::SetUpvalue))
        continue;
      std::uint8_t a = vm::operand_a(word);
      if (a >= map.size()) return fail(invalid_syntax("upvalue index out of range", {}));
      word = vm::encode(static_cast<OpCode>(op), map[a], vm::operand_b(word), vm::operand_c(word));
    }
    // Every prototype receives the whole merged list, so all clauses read the same captured array
    // even if each uses only part of it.
    proto.upvalue_desc = merged;
    proto.upvalues = static_cast<std::uint8_t>(merged.size());
    return Unit{};
  };

  std::vector<vm::ClauseInfo> infos;
  for (ClauseCompile& clause : clauses) {
    QV_TRY(remap(clause.proto));
    if (clause.guard_proto) QV_TRY(remap(*clause.guard_proto));
    vm::ClauseInfo info;
    info.arity = clause.arity;
    info.is_variadic = clause.is_variadic;
    info.patterns = std::move(clause.patterns);
    // Prototype indexes are positions in this unit's prototypes_, and each guard is appended right
    // after its body.
    info.proto_idx = static_cast<std::uint32_t>(prototypes_.size());
    prototypes_.push_back(std::move(clause.proto));
    if (clause.guard_proto) {
      info.guard_proto_idx = static_cast<std::uint32_t>(prototypes_.size());
      prototypes_.push_back(std::move(*clause.guard_proto));
    }
    infos.push_back(std::move(info));
  }

  // The captured values are loaded in merged order in the enclosing function: a Local descriptor
  // reads one of its local slots, any other reads its own upvalue.
  for (vm::UpvalueDesc desc : merged)
    emit(desc.kind == vm::UpvalueDesc::Kind::Local ? OpCode::GetLocal : OpCode::GetUpvalue, desc.index);
  auto captured = static_cast<std::uint8_t>(merged.size());

  // The compact form applies only to one clause with no guard and no rest parameter, whose
  // prototype index fits 16 bits, and whose patterns are each a plain Bind to its own position.
  // `[a b]` qualifies; a destructuring `[[a b]]` does not; `[]` qualifies.
  bool positional = allow_single_clause_form && infos.size() == 1 && !infos[0].guard_proto_idx &&
                    !infos[0].is_variadic && infos[0].proto_idx <= 0xFFFF;
  if (positional) {
    const std::vector<vm::CompiledPattern>& patterns = infos[0].patterns;
    for (std::size_t i = 0; i < patterns.size() && positional; ++i) {
      const auto* bind = patterns[i].get_if<vm::CompiledPattern::Bind>();
      positional = bind != nullptr && bind->slot == i;
    }
  }
  if (positional) {
    emit_u16(OpCode::MakeClosure, static_cast<std::uint16_t>(infos[0].proto_idx), captured);
    return Unit{};
  }
  // Otherwise the clause list goes into a ClosureTemplate in the compiler heap. MakeMultiClosure
  // receives that template's constant index and the captured count.
  auto clause_list = std::make_shared<const std::vector<vm::ClauseInfo>>(std::move(infos));
  vm::HeapKey key = heap_.alloc_no_gc(vm::HeapObject(vm::ClosureTemplate{std::move(clause_list)}));
  std::uint16_t index = QV_TRY(add_constant(VMValue::heap_ref(key)));
  emit_u16(OpCode::MakeMultiClosure, index, captured);
  return Unit{};
}

}  // namespace quarvel::compiler
