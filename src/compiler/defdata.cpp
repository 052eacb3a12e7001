// defdata: registers an algebraic data type in the VM while compiling, then emits the globals it
// defines — constructors or shared instances, one predicate per variant and one for the type.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// One parsed variant: its interned name, and its field names in declared order. That order is the
// constructor's parameter order and the order of the variant's fields.
struct VariantSpec {
  vm::StringKey name = 0;
  std::vector<vm::StringKey> fields;
};

// For example, "Some" becomes "Some?". The same suffix names both the variant predicates and the
// type-wide predicate.
std::string predicate_name(std::string_view name) { return std::string(name) + "?"; }

}  // namespace

// Compiles in this order: parse every spec, register the type, and record the constructors. Only
// then does it emit the globals, so a malformed spec fails before the registry changes. The form's
// own value is nil.
CompileStatus Compiler::compile_defdata(Forms args, const Span& head_span, const Span& span) {
  if (args.empty()) return fail(invalid_syntax("defdata requires a type name", head_span));
  auto name_form = args[0].split_meta();
  const auto* type_symbol = name_form.value.get_if<syntax::Symbol>();
  if (type_symbol == nullptr) return fail(invalid_syntax("defdata name must be a symbol", name_form.span));
  vm::StringKey type_name = intern(type_symbol->name());

  std::vector<VariantSpec> specs;
  // Each remaining form must be (Name) or (Name [fields...]). Only the first two elements of the
  // list are read.
  for (const syntax::Value& form : args.subspan(1)) {
    auto split = form.split_meta();
    const auto* list = split.value.get_if<syntax::List>();
    if (list == nullptr)
      return fail(invalid_syntax("variant spec must be a list like (Name [field1 field2])", split.span));
    if (list->is_empty()) return fail(invalid_syntax("empty variant spec", split.span));
    auto variant_name = (*list)[0].split_meta();
    const auto* symbol = variant_name.value.get_if<syntax::Symbol>();
    if (symbol == nullptr) return fail(invalid_syntax("variant name must be a symbol", variant_name.span));
    VariantSpec spec;
    spec.name = intern(symbol->name());
    // A variant with no field vector keeps an empty field list, so below it gets a shared instance
    // instead of a constructor.
    if (list->len() > 1) {
      auto fields_form = (*list)[1].split_meta();
      const auto* fields = fields_form.value.get_if<syntax::Vector>();
      if (fields == nullptr) return fail(invalid_syntax("variant fields must be a vector", fields_form.span));
      for (const syntax::Value& field : *fields) {
        const auto* field_symbol = field.strip_meta().get_if<syntax::Symbol>();
        if (field_symbol == nullptr)
          return fail(invalid_syntax("variant field names must be symbols", field.meta_span()));
        spec.fields.push_back(intern(field_symbol->name()));
      }
      // A constructor takes one argument per field.
      if (spec.fields.size() > vm::kMaxCallArgs) {
        // The count is checked only after every field name has been interned.
        return fail(invalid_syntax("too many fields in variant " + std::string(symbol->name()) + " (max 255)",
                                   fields_form.span));
      }
    }
    specs.push_back(std::move(spec));
  }

  // Shared instances are tagged with the id the type is about to receive.
  vm::TypeRegistry& registry = vm_->type_registry_mut();
  const auto expected_id = static_cast<vm::TypeId>(registry.type_count());
  std::vector<vm::VariantDef> defs;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    vm::VariantDef def;
    def.name = specs[i].name;
    def.field_names = specs[i].fields;
    if (def.field_names.empty()) {
      // The tag combines the expected type id with the variant's position. Here the position is
      // the variant's index in the definition, matching the index later given to MakeVariant.
      auto tag = vm::make_variant_tag(expected_id, static_cast<std::uint8_t>(i));
      def.singleton_key = vm_->heap.intern_variant(vm::VariantInstance{tag, {}});
    }
    defs.push_back(std::move(def));
  }
  // If registration is refused, the registry's message becomes a syntax error over the whole
  // defdata form, and no globals are emitted.
  auto registered = registry.register_type(type_name, std::move(defs));
  if (!registered) return fail(invalid_syntax(std::string(vm::registry_error_message(registered.error())), span));
  const vm::TypeId type_id = *registered;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // The map is keyed by variant name, and assignment replaces any earlier entry with the same
    // name. Each entry holds the actual type id, the variant index and the field count.
    variant_constructors_[specs[i].name] = VariantConstructor{type_id, static_cast<std::uint8_t>(i),
                                                              static_cast<std::uint16_t>(specs[i].fields.size())};
  }

  std::vector<std::size_t> field_counts;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const VariantSpec& spec = specs[i];
    auto index = static_cast<std::uint8_t>(i);
    if (spec.fields.empty()) {
      emit_u16(OpCode::MakeVariant, type_id, index);  // the shared instance
    } else {
      QV_TRY(compile_variant_constructor(type_id, index, spec.name, spec.fields));
    }
    // Each defined value is consumed again, so after every variant the stack is back to where it
    // started.
    QV_TRY(define_global_from_stack(spec.name));
    QV_TRY(compile_variant_predicate(type_id, index, spec.name, spec.fields.size()));
    QV_TRY(define_global_from_stack(intern(predicate_name(text_of(spec.name)))));
    field_counts.push_back(spec.fields.size());
  }
  // Field counts are passed in variant order, so pattern i in the type-wide predicate uses variant
  // index i with the right number of wildcards.
  QV_TRY(compile_family_predicate(type_id, type_name, field_counts));
  QV_TRY(define_global_from_stack(intern(predicate_name(text_of(type_name)))));
  // All definitions are done through globals. This nil is the only value defdata leaves behind.
  return emit_constant(VMValue::nil());
}

// Value on the stack -> global `name`; the stack is left as it was.
CompileStatus Compiler::define_global_from_stack(vm::StringKey name) {
  emit(OpCode::Dup);
  std::uint16_t index = QV_TRY(symbol_constant(name));
  emit_u16(OpCode::DefGlobal, index);
  emit(OpCode::Pop);
  // The slot is assigned after DefGlobal has been emitted.
  assign_global_slot(name);
  return Unit{};
}

CompileStatus Compiler::compile_variant_constructor(vm::TypeId type_id, std::uint8_t index, vm::StringKey name,
                                                    const std::vector<vm::StringKey>& fields) {
  // A constructor is a nested function, so it counts kFunctionNestingWeight toward the depth
  // limit. NestingLevel releases that weight when the method returns.
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply({}));
  NestingLevel level(nesting_depth_, kFunctionNestingWeight);
  std::vector<ClauseCompile> clauses(1);
  ClauseCompile& clause = clauses.back();
  clause.arity = static_cast<std::uint8_t>(fields.size());
  push_function(name, clause.arity, false);
  begin_scope();
  for (vm::StringKey field : fields) {
    // Fields are declared in order. Each gets a Bind pattern for its own slot, so argument i lands
    // in field i's local.
    std::uint8_t slot = QV_TRY(declare_local(field, {}));
    clause.patterns.emplace_back(vm::CompiledPattern::Bind{slot});
  }
  // Pushes slots 0 through n-1 in order, so MakeVariant receives the arguments in declared field
  // order.
  for (std::size_t slot = 0; slot < fields.size(); ++slot) emit(OpCode::GetLocal, static_cast<std::uint8_t>(slot));
  emit_u16(OpCode::MakeVariant, type_id, index);
  emit(OpCode::Return);
  clause.proto = finish_function();
  return emit_closure(std::move(clauses), true);
}

namespace {

// Matches any instance of one variant, whatever its fields hold.
vm::CompiledPattern variant_pattern(vm::TypeId type_id, std::uint8_t index, std::size_t field_count) {
  // Every field is a wildcard, so the pattern checks only the type and variant index. Its field
  // pattern count must equal the variant's field count.
  vm::CompiledPattern::Variant variant;
  variant.type_id = type_id;
  variant.variant_idx = index;
  variant.field_patterns.assign(field_count, vm::CompiledPattern(vm::CompiledPattern::Wildcard{}));
  return vm::CompiledPattern(std::move(variant));
}

}  // namespace

CompileStatus Compiler::compile_variant_predicate(vm::TypeId type_id, std::uint8_t index, vm::StringKey name,
                                                  std::size_t field_count) {
  std::vector<vm::CompiledPattern> patterns;
  patterns.push_back(variant_pattern(type_id, index, field_count));
  return compile_predicate_function(name, std::move(patterns));
}

CompileStatus Compiler::compile_family_predicate(vm::TypeId type_id, vm::StringKey name,
                                                 const std::vector<std::size_t>& field_counts) {
  std::vector<vm::CompiledPattern> patterns;
  // One pattern per variant, in definition order: the value passes if it is any variant of the
  // type.
  for (std::size_t i = 0; i < field_counts.size(); ++i)
    patterns.push_back(variant_pattern(type_id, static_cast<std::uint8_t>(i), field_counts[i]));
  return compile_predicate_function(name, std::move(patterns));
}

// One clause per pattern answering true, then one taking anything that answers false.
CompileStatus Compiler::compile_predicate_function(vm::StringKey name, std::vector<vm::CompiledPattern> patterns) {
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply({}));
  NestingLevel level(nesting_depth_, kFunctionNestingWeight);
  // Every clause names its single argument the same way, and the name is never read in the body.
  const vm::StringKey argument = intern("x__match");
  std::vector<ClauseCompile> clauses;
  // Each clause is its own one-argument function prototype that only returns a boolean constant.
  // The pattern attached to the clause decides which answer applies.
  auto add_clause = [&](vm::CompiledPattern pattern, bool answer) -> CompileStatus {
    ClauseCompile& clause = clauses.emplace_back();
    clause.arity = 1;
    clause.patterns.push_back(std::move(pattern));
    push_function(name, 1, false);
    begin_scope();
    QV_TRY(declare_local(argument, {}));
    QV_TRY(emit_constant(VMValue::boolean(answer)));
    emit(OpCode::Return);
    clause.proto = finish_function();
    return Unit{};
  };
  for (vm::CompiledPattern& pattern : patterns) QV_TRY(add_clause(std::move(pattern), true));
  // The catch-all Bind{0} is added last, after every true clause. This way a value matching any
  // variant pattern is handled by an earlier clause.
  QV_TRY(add_clause(vm::CompiledPattern(vm::CompiledPattern::Bind{0}), false));
  return emit_closure(std::move(clauses), false);
}

}  // namespace quarvel::compiler
