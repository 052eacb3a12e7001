// Parameter and match patterns: the CompiledPattern descriptions the VM matches arguments
// against, declaring the bound names as locals of the function being built.
#include <string>

#include "compiler/compiler.h"
#include "compiler/form_shapes.h"

namespace quarvel::compiler {

using vm::CompiledPattern;
using vm::VMValue;

namespace {

// For the name Foo, this produces "`Foo` is not a known variant constructor — define it with
// (defdata Type (Foo [...]))".
std::string unknown_constructor_hint(std::string_view name) {
  std::string text = "`";
  text += name;
  text += "` is not a known variant constructor — define it with (defdata Type (";
  text += name;
  text += " [...]))";
  return text;
}

}  // namespace

// Emits no code. It returns a description for the VM to match against, declares each bound name as
// a local, and records it in seen, which is shared across the whole pattern so a repeated name is
// rejected.
CompileResult<CompiledPattern> Compiler::compile_pattern(const syntax::Value& pattern, SeenNames& seen) {
  auto split = pattern.split_meta();
  if (too_deep()) return fail(nested_too_deeply(split.span));
  NestingLevel level(nesting_depth_);
  const syntax::Value& value = split.value;
  using Kind = syntax::ValueKind;
  switch (value.kind()) {
    case Kind::Symbol: {
      const auto& symbol = *value.get_if<syntax::Symbol>();
      // A wildcard binds nothing and is not recorded in seen, so `_` may appear any number of
      // times.
      if (!symbol.has_namespace() && symbol.name() == "_") return CompiledPattern(CompiledPattern::Wildcard{});
      return compile_bind_pattern(symbol, split.span, seen);
    }
    case Kind::Nil:
    case Kind::Bool:
    case Kind::Int:
    case Kind::Ratio:
    case Kind::Float:
    case Kind::String:
    // Literal kinds are stored in the constant pool, and the pattern keeps only their pool index.
    case Kind::Keyword: {
      VMValue constant = QV_TRY(value_to_constant(value));
      std::uint16_t index = QV_TRY(add_constant(constant));
      return CompiledPattern(CompiledPattern::Literal{index});
    }
    case Kind::Vector:
      return compile_sequential_pattern(*value.get_if<syntax::Vector>(), seen);
    case Kind::Map:
      return compile_associative_pattern(*value.get_if<syntax::Map>(), seen);
    case Kind::List:
      return compile_variant_pattern(*value.get_if<syntax::List>(), split.span, seen, false);
    // Any other kind of form falls through to the error below.
    default:
      break;
  }
  return fail(invalid_syntax("invalid pattern", split.span));
}

// Differs from compile_pattern only for lists: they get the match wording in errors and hints, and
// their fields are compiled with this function again.
CompileResult<CompiledPattern> Compiler::compile_match_pattern(const syntax::Value& pattern, SeenNames& seen) {
  auto split = pattern.split_meta();
  if (too_deep()) return fail(nested_too_deeply(split.span));
  NestingLevel level(nesting_depth_);
  if (const auto* list = split.value.get_if<syntax::List>())
    return compile_variant_pattern(*list, split.span, seen, true);
  return compile_pattern(pattern, seen);
}

CompileResult<CompiledPattern> Compiler::compile_bind_pattern(const syntax::Symbol& symbol, const Span& span,
                                                              SeenNames& seen) {
  vm::StringKey name = intern(symbol.name());
  // A linear scan of the names bound so far. The error points at the repeat and, when the first
  // occurrence has a span, adds it as a related location.
  for (const auto& [previous, previous_span] : seen) {
    if (previous != name) continue;
    syntax::CompileError error =
        error_of(syntax::CompileErrorKind::DuplicateParameter{std::string(symbol.name())}, span);
    if (previous_span)
      error.related.push_back(syntax::RelatedSpan{*previous_span, syntax::SpanRole::PreviousUse, "first defined here"});
    return fail(std::move(error));
  }
  // The local is declared only after the duplicate check passes, so a failed pattern does not add
  // a name to seen.
  std::uint8_t slot = QV_TRY(declare_local(name, span));
  seen.emplace_back(name, span);
  return CompiledPattern(CompiledPattern::Bind{slot});
}

// Uses the same grammar as a vector in a let binding, but produces required patterns, an optional
// rest, and an :as slot instead of code.
CompileResult<CompiledPattern> Compiler::compile_sequential_pattern(const syntax::Vector& vector, SeenNames& seen) {
  std::vector<syntax::Value> elements(vector.begin(), vector.end());
  CompiledPattern::Sequential sequential;
  bool has_rest = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const syntax::Value& element = elements[i];
    if (is_plain_symbol(element, "&")) {
      if (has_rest) return fail(invalid_syntax("multiple & in pattern", element.meta_span()));
      // `&` must be followed by a pattern, and `:as` there does not count as one.
      if (i + 1 >= elements.size() || is_plain_keyword(elements[i + 1], "as"))
        return fail(invalid_syntax("expected pattern after &", element.meta_span()));
      CompiledPattern rest = QV_TRY(compile_pattern(elements[++i], seen));
      sequential.rest = std::make_shared<const CompiledPattern>(std::move(rest));
      has_rest = true;
      continue;
    }
    if (is_plain_keyword(element, "as")) {
      if (i + 1 >= elements.size() || plain_symbol(elements[i + 1]) == nullptr)
        return fail(invalid_syntax("expected symbol after :as", element.meta_span()));
      const syntax::Value& name = elements[++i];
      CompiledPattern bound = QV_TRY(compile_bind_pattern(*plain_symbol(name), name.meta_span(), seen));
      // compile_bind_pattern returns only a Bind on success, so this get_if finds one.
      sequential.as_slot = bound.get_if<CompiledPattern::Bind>()->slot;
      continue;
    }
    // After the rest, only :as may follow.
    if (has_rest) return fail(invalid_syntax("only :as allowed after rest parameter", element.meta_span()));
    CompiledPattern required = QV_TRY(compile_pattern(element, seen));
    sequential.required.push_back(std::move(required));
  }
  return CompiledPattern(std::move(sequential));
}

// Returns the symbol forms with their metadata kept, so that callers can use each name's span when
// reporting errors.
CompileResult<std::vector<syntax::Value>> Compiler::extract_symbol_names(const syntax::Value& vector) {
  auto split = vector.split_meta();
  const auto* names = split.value.get_if<syntax::Vector>();
  if (names == nullptr) return fail(invalid_syntax("expected vector of symbols", split.span));
  std::vector<syntax::Value> symbols;
  for (const syntax::Value& name : *names) {
    if (!name.strip_meta().is<syntax::Symbol>())
      return fail(invalid_syntax("expected symbol in binding list", name.meta_span()));
    symbols.push_back(name);
  }
  return symbols;
}

CompileResult<std::uint16_t> Compiler::key_constant(const syntax::Value& key) {
  VMValue constant = QV_TRY(convert_constant(key, heap_, true, 0));
  return add_constant(constant);
}

CompileResult<CompiledPattern> Compiler::compile_associative_pattern(const syntax::Map& map, SeenNames& seen) {
  CompiledPattern::Associative associative;
  // Defaults in :or are written by name, but the VM applies them by key, so this records which key
  // each bound name was looked up under.
  std::vector<std::pair<vm::StringKey, std::uint16_t>> lookup_keys;  // bound name -> key constant
  const syntax::Map* defaults = nullptr;
  for (const auto& [entry_key, entry_value] : map) {
    if (is_plain_keyword(entry_key, "keys") || is_plain_keyword(entry_key, "strs") ||
        is_plain_keyword(entry_key, "syms")) {
      std::string_view kind = entry_key.strip_meta().get_if<syntax::Keyword>()->name();
      std::vector<syntax::Value> names = QV_TRY(extract_symbol_names(entry_value));
      for (const syntax::Value& name_form : names) {
        const auto& symbol = *name_form.strip_meta().get_if<syntax::Symbol>();
        VMValue key;
        if (kind == "keys") key = VMValue::keyword(intern(symbol.name()));
        else if (kind == "syms") key = VMValue::symbol(intern(symbol.name()));
        else key = QV_TRY(convert_constant(syntax::Value::string(symbol.name()), heap_, true, 0));
        // The key constant is added first so that its index can be paired with the binding.
        std::uint16_t key_index = QV_TRY(add_constant(key));
        CompiledPattern bound = QV_TRY(compile_bind_pattern(symbol, name_form.meta_span(), seen));
        associative.keys.emplace_back(key_index, std::move(bound));
        lookup_keys.emplace_back(intern(symbol.name()), key_index);
      }
    } else if (is_plain_keyword(entry_key, "or")) {
      // Only recorded here; defaults are attached after all entries have been seen, so :or may
      // appear anywhere, and the last :or wins.
      defaults = entry_value.strip_meta().get_if<syntax::Map>();
      if (defaults == nullptr) return fail(invalid_syntax("expected map after :or", entry_value.meta_span()));
    } else if (is_plain_keyword(entry_key, "as")) {
      const syntax::Symbol* symbol = plain_symbol(entry_value);
      if (symbol == nullptr) return fail(invalid_syntax("expected symbol after :as", entry_value.meta_span()));
      CompiledPattern bound = QV_TRY(compile_bind_pattern(*symbol, entry_value.meta_span(), seen));
      associative.as_slot = bound.get_if<CompiledPattern::Bind>()->slot;
    } else {
      // A general entry is written {pattern key}, so the entry's value is the key and its key is
      // the pattern.
      std::uint16_t key_index = QV_TRY(key_constant(entry_value));
      CompiledPattern pattern = QV_TRY(compile_pattern(entry_key, seen));
      // Only a plain, non-`_` symbol pattern can receive a default; nested patterns never do.
      if (const syntax::Symbol* symbol = plain_symbol(entry_key); symbol != nullptr && symbol->name() != "_")
        lookup_keys.emplace_back(intern(symbol->name()), key_index);
      associative.keys.emplace_back(key_index, std::move(pattern));
    }
  }
  if (defaults != nullptr) {
    // An :or name that no entry bound, or a name that is not a symbol, is skipped without error;
    // for a bound name, the first key recorded for it is used.
    for (const auto& [name_form, default_form] : *defaults) {
      const syntax::Symbol* symbol = plain_symbol(name_form);
      if (symbol == nullptr) continue;
      vm::StringKey name = intern(symbol->name());
      for (const auto& [bound_name, key_index] : lookup_keys) {
        if (bound_name != name) continue;
        // The default is converted to a constant at compile time, not run as an expression; {:keys
        // [a] :or {a 1}} yields the pair (index of :a, index of 1).
        VMValue fallback = QV_TRY(value_to_constant(default_form));
        std::uint16_t default_index = QV_TRY(add_constant(fallback));
        associative.defaults.emplace_back(key_index, default_index);
        break;
      }
    }
  }
  return CompiledPattern(std::move(associative));
}

CompileResult<CompiledPattern> Compiler::compile_variant_pattern(const syntax::List& list, const Span& span,
                                                                 SeenNames& seen, bool in_match) {
  std::vector<syntax::Value> elements(list.begin(), list.end());
  const VariantConstructor* ctor = elements.empty() ? nullptr : find_constructor(elements[0]);
  if (ctor == nullptr) {
    syntax::CompileError error =
        invalid_syntax(in_match ? "list patterns are only supported for variant constructors in match"
                                : "list patterns require a variant constructor",
                       span);
    // The hint names the head when it is a symbol and otherwise describes the expected form.
    const syntax::Symbol* head = elements.empty() ? nullptr : elements[0].strip_meta().get_if<syntax::Symbol>();
    std::string hint;
    if (head != nullptr) hint = unknown_constructor_hint(head->name());
    else if (in_match) hint = "match patterns like (Foo x) require Foo to be a variant constructor defined via defdata";
    else hint = "list patterns like (Foo x) require Foo to be a variant constructor defined via defdata";
    error.hint = syntax::Hint(syntax::Hint::UseInstead{std::move(hint)});
    return fail(std::move(error));
  }
  // The head is not a field; (Some x y) gives 2.
  std::size_t given = elements.size() - 1;
  if (given != ctor->field_count) {
    std::string name(elements[0].strip_meta().get_if<syntax::Symbol>()->name());
    return fail(invalid_syntax("variant " + name + " expects " + std::to_string(ctor->field_count) +
                                   " fields, got " + std::to_string(given),
                               span));
  }
  CompiledPattern::Variant variant;
  variant.type_id = ctor->type_id;
  variant.variant_idx = ctor->variant_index;
  // Fields are compiled in order, sharing seen, so a name cannot be bound in two fields.
  for (std::size_t i = 1; i < elements.size(); ++i) {
    CompileResult<CompiledPattern> field =
        in_match ? compile_match_pattern(elements[i], seen) : compile_pattern(elements[i], seen);
    if (!field.ok()) return fail(std::move(field).error());
    variant.field_patterns.push_back(std::move(field).value());
  }
  return CompiledPattern(std::move(variant));
}

}  // namespace quarvel::compiler
