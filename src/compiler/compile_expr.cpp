// Expressions: literals, symbols, collection literals and bodies; the nesting guard that keeps
// deeply nested source from exhausting the C++ stack.
#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

// Every subexpression passes through here. Metadata is split off first. The depth test runs before
// this form's level is added, so the limit is checked against the enclosing depth. While the form
// compiles, its span becomes the current one.
CompileStatus Compiler::compile_expr(const syntax::Value& expr) {
  auto split = expr.split_meta();
  if (too_deep()) return fail(nested_too_deeply(split.span));
  // The destructor removes the added level on every return path, including early QV_TRY failures
  // deeper in the recursion.
  NestingLevel level(nesting_depth_);
  Span saved_span = form_span_;
  if (split.span) form_span_ = split.span;
  // A form without a span (made by a macro) reports the innermost written form around it.
  CompileStatus status = compile_form(split.value, form_span_);
  // The outer span is restored whether or not the form compiled, so later errors in the enclosing
  // form are not located at this child.
  form_span_ = saved_span;
  return status;
}

// Only the kinds that recurse are handled here; keeping atoms out of line keeps this frame, which
// is on every level of nesting, small.
CompileStatus Compiler::compile_form(const syntax::Value& value, const Span& span) {
  switch (value.kind()) {
    case syntax::ValueKind::List: {
      const auto& list = *value.get_if<syntax::List>();
      // The empty list `()` is not a call: it compiles to a list with zero elements.
      if (list.is_empty()) {
        emit_u16(OpCode::MakeList, 0);
        return Unit{};
      }
      return compile_list_with_span(list, span);
    }
    case syntax::ValueKind::Vector:
      return compile_vector_literal(*value.get_if<syntax::Vector>(), span);
    case syntax::ValueKind::Map:
      return compile_map_literal(*value.get_if<syntax::Map>(), span);
    case syntax::ValueKind::Set:
      return compile_set_literal(*value.get_if<syntax::Set>(), span);
    default:
      // Every kind that cannot contain further forms is handled in compile_atom, including kinds
      // that turn out to be unsupported.
      return compile_atom(value, span);
  }
}

CompileStatus Compiler::compile_atom(const syntax::Value& value, const Span& span) {
  using Kind = syntax::ValueKind;
  switch (value.kind()) {
    case Kind::Nil:
      return emit_constant(VMValue::nil());
    case Kind::Bool:
      return emit_constant(VMValue::boolean(*value.get_if<bool>()));
    case Kind::Int:
      return emit_constant(VMValue::integer(*value.get_if<std::int64_t>()));
    case Kind::Float:
      return emit_constant(VMValue::floating(*value.get_if<double>()));
    case Kind::Ratio: {
      const auto& ratio = *value.get_if<syntax::Ratio>();
      return emit_constant(VMValue::ratio(ratio.numer, ratio.denom));
    }
    case Kind::String:
      return compile_string_literal(value.get_if<syntax::SharedString>()->view());
    case Kind::Regex:
      return compile_regex_literal(*value.get_if<syntax::Regex>());
    case Kind::Keyword:
      // The keyword is interned by its full name, so two keywords with equal full names produce
      // the same constant.
      return emit_constant(VMValue::keyword(intern(value.get_if<syntax::Keyword>()->full_name())));
    case Kind::Symbol:
      return compile_symbol(*value.get_if<syntax::Symbol>(), span);
    default:
      break;
  }
  // Any kind not matched above becomes an UnsupportedExpression error that names the value's type.
  return fail(error_of(syntax::CompileErrorKind::UnsupportedExpression{value.type_name()}, span));
}

CompileStatus Compiler::compile_symbol(const syntax::Symbol& symbol, const Span& span) {
  vm::StringKey name = intern(symbol.name());
  // A resolution failure propagates unchanged. Otherwise the name resolves to a local slot of the
  // current function, an upvalue, or a global.
  Resolution resolution = QV_TRY(resolve_symbol(name));
  switch (resolution.kind) {
    case Resolution::Kind::Local:
      emit(OpCode::GetLocal, resolution.index);
      return Unit{};
    case Resolution::Kind::Upvalue:
      emit(OpCode::GetUpvalue, resolution.index);
      return Unit{};
    case Resolution::Kind::Global:
      break;
  }
  // Only globals need the span recorded and a name or slot lookup; locals and upvalues are read by
  // index.
  return compile_global_ref(name, span);
}

CompileStatus Compiler::compile_global_ref(vm::StringKey name, const Span& span) {
  record_span(span);
  // A slot beyond the 16-bit operand is still reachable by name.
  if (auto slot = global_slots_.find(name); slot != global_slots_.end() && slot->second <= 0xFFFF) {
    emit_u16(OpCode::GetGlobalSlot, static_cast<std::uint16_t>(slot->second));
    return Unit{};
  }
  std::uint16_t index = QV_TRY(symbol_constant(name));
  emit_u16(OpCode::GetGlobal, index);
  return Unit{};
}

CompileStatus Compiler::compile_string_literal(std::string_view text) {
  // A new string object is allocated in the compiler's own heap for each occurrence of a literal,
  // and the constant refers to it by key.
  vm::HeapKey key = heap_.alloc_no_gc(vm::HeapObject::string(text));
  return emit_constant(VMValue::heap_ref(key));
}

CompileStatus Compiler::compile_regex_literal(const syntax::Regex& regex) {
  vm::HeapKey key = heap_.alloc_no_gc(vm::HeapObject(vm::RegexObject{regex.compiled}));
  return emit_constant(VMValue::heap_ref(key));
}

CompileStatus Compiler::compile_vector_literal(const syntax::Vector& vector, const Span& span) {
  // The size is checked before any element is compiled, so an oversized literal fails without
  // emitting code. The count later passes through a 16-bit operand.
  if (vector.len() > vm::kMaxElementCount) return fail(invalid_syntax("vector too large", span));
  TailState saved = tail_state();
  // No element is in tail position, so tail flags are cleared while the elements compile and
  // restored before MakeVector.
  clear_tail();
  for (const syntax::Value& element : vector) QV_TRY(compile_expr(element));
  set_tail_state(saved);
  // The elements were pushed left to right, and MakeVector receives their count.
  emit_u16(OpCode::MakeVector, static_cast<std::uint16_t>(vector.len()));
  return Unit{};
}

CompileStatus Compiler::compile_map_literal(const syntax::Map& map, const Span& span) {
  if (map.len() > vm::kMaxElementCount) return fail(invalid_syntax("map too large", span));
  TailState saved = tail_state();
  clear_tail();
  for (const auto& [key, value] : map) {
    // Keys and values are pushed interleaved. A two-entry map pushes k1 v1 k2 v2, and MakeMap
    // receives 2, the entry count.
    QV_TRY(compile_expr(key));
    QV_TRY(compile_expr(value));
  }
  set_tail_state(saved);
  emit_u16(OpCode::MakeMap, static_cast<std::uint16_t>(map.len()));
  return Unit{};
}

CompileStatus Compiler::compile_set_literal(const syntax::Set& set, const Span& span) {
  if (set.len() > vm::kMaxElementCount) return fail(invalid_syntax("set too large", span));
  TailState saved = tail_state();
  clear_tail();
  for (const syntax::Value& element : set) QV_TRY(compile_expr(element));
  set_tail_state(saved);
  emit_u16(OpCode::MakeSet, static_cast<std::uint16_t>(set.len()));
  return Unit{};
}

CompileStatus Compiler::compile_do(Forms forms) {
  // An empty body yields nil, so `(do)` still leaves exactly one value.
  if (forms.empty()) return emit_constant(VMValue::nil());
  TailState saved = tail_state();
  for (std::size_t i = 0; i < forms.size(); ++i) {
    bool last = i + 1 == forms.size();
    // Only the last form inherits the caller's tail state. Earlier forms compile with both flags
    // cleared and their values are popped, so `(do a b c)` becomes a, Pop, b, Pop, c.
    set_tail_state(last ? saved : TailState{false, false});
    QV_TRY(compile_expr(forms[i]));
    if (!last) emit(OpCode::Pop);
  }
  set_tail_state(saved);
  return Unit{};
}

}  // namespace quarvel::compiler
