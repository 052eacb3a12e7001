// let destructuring: binds the value on top of the stack to a pattern by emitting instructions
// (nth, get and __subvec calls by native index).
#include <string>

#include "compiler/compiler.h"
#include "compiler/form_shapes.h"
#include "compiler/internal_natives.h"
#include "vm/vm.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// The default written for a name in an :or map, if any.
const syntax::Value* default_for(const syntax::Map* defaults, std::string_view name) {
  if (defaults == nullptr) return nullptr;
  for (const auto& [key, value] : *defaults)
    if (is_plain_symbol(key, name)) return &value;
  return nullptr;
}

}  // namespace

// Consumes the value on top of the stack and leaves the stack as it was before that value was
// pushed: `_` pops it, a symbol stores it in a local, and the compound branches store or drop it
// themselves.
CompileStatus Compiler::compile_pattern_binding(const syntax::Value& pattern) {
  auto split = pattern.split_meta();
  // Nested patterns recurse back through here, so this guard, checked before NestingLevel raises
  // the depth, bounds how deep a written pattern can nest.
  if (too_deep()) return fail(nested_too_deeply(split.span));
  NestingLevel level(nesting_depth_);
  const syntax::Value& value = split.value;
  if (const auto* symbol = value.get_if<syntax::Symbol>()) {
    // Only a `_` without a namespace discards the value; any other symbol is bound.
    if (!symbol->has_namespace() && symbol->name() == "_") {
      emit(OpCode::Pop);
      return Unit{};
    }
    return bind_symbol(*symbol, split.span);
  }
  if (const auto* vector = value.get_if<syntax::Vector>()) return compile_vector_binding(*vector);
  if (const auto* map = value.get_if<syntax::Map>()) return compile_map_binding(*map);
  if (const auto* list = value.get_if<syntax::List>()) {
    // An empty list has no head to look up, so it gets the same error as an unknown constructor.
    const VariantConstructor* ctor = list->is_empty() ? nullptr : find_constructor((*list)[0]);
    if (ctor == nullptr)
      return fail(invalid_syntax("list patterns in let bindings are only supported for ADT variant destructuring",
                                 split.span));
    return compile_variant_destructure(*list, *ctor, split.span);
  }
  return fail(invalid_syntax("only simple symbol patterns supported in let bindings", split.span));
}

// The local is declared first so its slot exists; SetLocal then moves the value on top of the
// stack into it.
CompileStatus Compiler::bind_symbol(const syntax::Symbol& symbol, const Span& span) {
  std::uint8_t slot = QV_TRY(declare_local(intern(symbol.name()), span));
  emit(OpCode::SetLocal, slot);
  return Unit{};
}

CompileStatus Compiler::compile_vector_binding(const syntax::Vector& vector) {
  // A hidden local holds the whole collection so each element fetch can reload it with GetLocal;
  // it has no span because the user never wrote it.
  std::uint8_t hidden = QV_TRY(declare_local(intern("__destruct_coll__"), {}));
  emit(OpCode::SetLocal, hidden);
  std::vector<syntax::Value> elements(vector.begin(), vector.end());
  // Counts positional elements only; `&` and `:as` do not advance it. For [a b & r :as all], a
  // gets nth 0, b gets nth 1, r gets __subvec from 2, and all gets the whole collection.
  std::int64_t position = 0;
  bool has_rest = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const syntax::Value& element = elements[i];
    if (is_plain_symbol(element, "&")) {
      if (has_rest) return fail(invalid_syntax("multiple & in pattern", element.meta_span()));
      // `&` must be followed by a pattern, and `:as` there does not count as one.
      if (i + 1 >= elements.size() || is_plain_keyword(elements[i + 1], "as"))
        return fail(invalid_syntax("expected pattern after &", element.meta_span()));
      const syntax::Value& rest = elements[++i];
      emit(OpCode::GetLocal, hidden);
      QV_TRY(emit_constant(VMValue::integer(position)));
      record_span(rest.meta_span());
      // __subvec receives two arguments: the collection and the position where the rest begins.
      emit_u16(OpCode::CallNative, kNativeSubvec, 2);
      // The rest may itself be any pattern, for example a nested vector.
      QV_TRY(compile_pattern_binding(rest));
      has_rest = true;
      continue;
    }
    if (is_plain_keyword(element, "as")) {
      if (i + 1 >= elements.size() || plain_symbol(elements[i + 1]) == nullptr)
        return fail(invalid_syntax("expected symbol after :as", element.meta_span()));
      const syntax::Value& name = elements[++i];
      // `:as` rebinds the collection itself, reloaded from the hidden local, so it may appear
      // before or after the rest.
      emit(OpCode::GetLocal, hidden);
      QV_TRY(bind_symbol(*plain_symbol(name), name.meta_span()));
      continue;
    }
    // Once a rest has been bound, a plain positional element would have no position to take.
    if (has_rest) return fail(invalid_syntax("only :as allowed after rest parameter", element.meta_span()));
    emit(OpCode::GetLocal, hidden);
    QV_TRY(emit_constant(VMValue::integer(position)));
    record_span(element.meta_span());
    // nth receives the collection and the current position; the value it returns is consumed by
    // the nested binding.
    emit_u16(OpCode::CallNative, kNativeNth, 2);
    QV_TRY(compile_pattern_binding(element));
    ++position;
  }
  // Nothing needs popping here: the collection was moved into the hidden local at the start.
  return Unit{};
}

// The map stays on the stack while each name is bound, and is dropped at the end.
CompileStatus Compiler::compile_map_binding(const syntax::Map& map) {
  const syntax::Map* defaults = nullptr;
  for (const auto& [key, value] : map) {
    if (!is_plain_keyword(key, "or")) continue;
    defaults = value.strip_meta().get_if<syntax::Map>();
    if (defaults == nullptr) return fail(invalid_syntax("expected map after :or", value.meta_span()));
  }
  // Dup keeps the map below for the next entry; the looked-up copy is consumed by the nested
  // binding.
  auto bind_looked_up = [&](VMValue key, const syntax::Value& pattern, const syntax::Value* fallback) -> CompileStatus {
    emit(OpCode::Dup);
    if (fallback != nullptr) {
      QV_TRY(emit_get_with_default(key, *fallback));
    } else {
      QV_TRY(emit_constant(key));
      record_span(pattern.meta_span());
      // get receives the map and the key and leaves the value it finds.
      emit_u16(OpCode::CallNative, kNativeGet, 2);
    }
    return compile_pattern_binding(pattern);
  };
  for (const auto& [entry_key, entry_value] : map) {
    // Shorthand entries: {:keys [a]} looks up :a, {:syms [a]} looks up the symbol a, and {:strs
    // [a]} looks up the string "a", each bound to the local a.
    if (is_plain_keyword(entry_key, "keys") || is_plain_keyword(entry_key, "strs") ||
        is_plain_keyword(entry_key, "syms")) {
      // The keyword test above guarantees this get_if succeeds.
      std::string_view kind = entry_key.strip_meta().get_if<syntax::Keyword>()->name();
      std::vector<syntax::Value> names = QV_TRY(extract_symbol_names(entry_value));
      for (const syntax::Value& name_form : names) {
        std::string_view name = name_form.strip_meta().get_if<syntax::Symbol>()->name();
        VMValue key;
        if (kind == "keys") key = VMValue::keyword(intern(name));
        else if (kind == "syms") key = VMValue::symbol(intern(name));
        else key = QV_TRY(convert_constant(syntax::Value::string(name), heap_, true, 0));
        // Defaults are found by the bound name, not by the lookup key.
        QV_TRY(bind_looked_up(key, name_form, default_for(defaults, name)));
      }
    } else if (is_plain_keyword(entry_key, "or")) {
      // :or was already read by the first loop and binds nothing itself.
      continue;
    } else if (is_plain_keyword(entry_key, "as")) {
      const syntax::Symbol* symbol = plain_symbol(entry_value);
      if (symbol == nullptr) return fail(invalid_syntax("expected symbol after :as", entry_value.meta_span()));
      // :as binds a copy of the map, leaving the original for the remaining entries.
      emit(OpCode::Dup);
      QV_TRY(bind_symbol(*symbol, entry_value.meta_span()));
    } else {
      // A general entry is written {pattern key}: the entry's value is the lookup key and its key
      // is the pattern. Only a plain-symbol pattern can receive a default.
      VMValue key = QV_TRY(convert_constant(entry_value, heap_, true, 0));
      const syntax::Symbol* symbol = plain_symbol(entry_key);
      const syntax::Value* fallback = symbol != nullptr ? default_for(defaults, symbol->name()) : nullptr;
      QV_TRY(bind_looked_up(key, entry_key, fallback));
    }
  }
  // Drops the map that every entry has been reading from.
  emit(OpCode::Pop);
  return Unit{};
}

// With the map on top: leaves the value under the key, or the value of the default expression
// when the key is absent. The default runs only in that case; a present nil stays nil.
CompileStatus Compiler::emit_get_with_default(VMValue key, const syntax::Value& default_expr) {
  VMValue sentinel = absent_sentinel();
  QV_TRY(emit_constant(key));
  QV_TRY(emit_constant(sentinel));
  record_span(default_expr.meta_span());
  // get receives three arguments here: the map, the key, and the sentinel to return when the key
  // is missing.
  emit_u16(OpCode::CallNative, kNativeGet, 3);
  // The copy is compared with the sentinel. When they differ the key was present, so the jump
  // skips the default and the looked-up value stays on the stack.
  emit(OpCode::Dup);
  QV_TRY(emit_constant(sentinel));
  emit(OpCode::Eq);
  std::uint32_t present = emit_jump(OpCode::JumpIfFalse);
  // When the key is absent, the leftover sentinel is discarded and the default's value takes its
  // place.
  emit(OpCode::Pop);
  // The default's value feeds a binding, not the function's result, so recur and tail calls are
  // switched off while it compiles and restored afterwards.
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_expr(default_expr));
  set_tail_state(saved);
  return patch_jump(present);
}

// A fresh atom no program can reach: equal only to itself, so it marks an absent key.
VMValue Compiler::absent_sentinel() {
  // Allocated on first use and then reused for the rest of this compiler's lifetime.
  if (!absent_sentinel_) absent_sentinel_ = heap_.alloc_no_gc(vm::HeapObject(vm::AtomCell{VMValue::nil()}));
  return VMValue::heap_ref(*absent_sentinel_);
}

CompileStatus Compiler::compile_variant_destructure(const syntax::List& list, const VariantConstructor& ctor,
                                                    const Span& span) {
  // Field names come from the VM's type registry, so destructuring cannot proceed without one.
  if (vm_ == nullptr) return fail(invalid_syntax("variant destructuring requires runtime type information", span));
  const vm::TypeDef* type = vm_->type_registry.get(ctor.type_id);
  if (type == nullptr || ctor.variant_index >= type->variants.size())
    return fail(invalid_syntax("unknown type in variant destructuring", span));
  const vm::VariantDef& variant = type->variants[ctor.variant_index];
  // The head is the constructor and the remaining elements are field patterns; for (Point x y),
  // given is 2.
  std::size_t given = list.len() - 1;
  if (given != variant.field_count()) {
    std::string name(list[0].strip_meta().get_if<syntax::Symbol>()->name());
    return fail(invalid_syntax("variant " + name + " expects " + std::to_string(variant.field_count()) +
                                   " fields, got " + std::to_string(given),
                               span));
  }
  // Sub-pattern i reads the field named fields[i], looked up by keyword.
  std::vector<vm::StringKey> fields = variant.field_names;
  std::uint8_t hidden = QV_TRY(declare_local(intern("__destruct_variant__"), {}));
  // Dup plus SetLocal keeps the variant on the stack while the hidden local also holds it; the Pop
  // at the end removes the stack copy, keeping the consume-one-value contract.
  emit(OpCode::Dup);
  emit(OpCode::SetLocal, hidden);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const syntax::Value& sub_pattern = list[i + 1];
    emit(OpCode::GetLocal, hidden);
    QV_TRY(emit_constant(VMValue::keyword(fields[i])));
    record_span(sub_pattern.meta_span());
    emit_u16(OpCode::CallNative, kNativeGet, 2);
    QV_TRY(compile_pattern_binding(sub_pattern));
  }
  emit(OpCode::Pop);
  return Unit{};
}

}  // namespace quarvel::compiler
