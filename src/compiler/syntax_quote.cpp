// syntax-quote: code that builds a quoted template at run time, with unquote, unquote-splicing
// (through concat and vec) and generated names for symbols written name#.
#include <string>

#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// The list when the form is a list headed by the plain symbol `head`.
const syntax::List* form_headed_by(const syntax::Value& form, std::string_view head) {
  const auto* list = form.strip_meta().get_if<syntax::List>();
  if (list == nullptr || list->is_empty()) return nullptr;
  const auto* symbol = (*list)[0].strip_meta().get_if<syntax::Symbol>();
  if (symbol == nullptr || symbol->has_namespace() || symbol->name() != head) return nullptr;
  return list;
}

const syntax::List* is_unquote(const syntax::Value& form) { return form_headed_by(form, "unquote"); }

const syntax::List* is_unquote_splicing(const syntax::Value& form) {
  return form_headed_by(form, "unquote-splicing");
}

}  // namespace

CompileStatus Compiler::compile_syntax_quote(Forms args, const Span& head_span, const Span&) {
  if (args.size() != 1) return fail(invalid_syntax("syntax-quote expects exactly 1 argument", head_span));
  GensymTable gensyms;  // generated names are numbered per syntax-quote form
  TailState saved = tail_state();
  clear_tail();
  QV_TRY(compile_syntax_quote_expr(args[0], gensyms));
  set_tail_state(saved);
  return Unit{};
}

CompileStatus Compiler::compile_syntax_quote_expr(const syntax::Value& value, GensymTable& gensyms) {
  auto split = value.split_meta();
  if (too_deep()) return fail(nested_too_deeply(split.span));
  NestingLevel level(nesting_depth_);
  const syntax::Value& inner = split.value;
  if (const auto* symbol = inner.get_if<syntax::Symbol>(); symbol != nullptr && symbol->name().ends_with('#')) {
    std::string written(symbol->name().substr(0, symbol->name().size() - 1));
    auto found = gensyms.names.find(written);
    if (found == gensyms.names.end()) {
      std::string generated = written + "__" + std::to_string(gensyms.counter++) + "__auto";
      found = gensyms.names.emplace(written, std::move(generated)).first;
    }
    return emit_constant(VMValue::symbol(intern(found->second)));
  }
  if (const auto* list = inner.get_if<syntax::List>()) {
    if (is_unquote(inner) != nullptr) {
      if (list->len() != 2) return fail(invalid_syntax("unquote expects 1 argument", split.span));
      return compile_expr((*list)[1]);
    }
    if (is_unquote_splicing(inner) != nullptr)
      return fail(invalid_syntax("unquote-splicing not in list context", split.span));
    std::vector<syntax::Value> elements(list->begin(), list->end());
    return compile_syntax_quote_sequence(elements, false, split.span, gensyms);
  }
  if (const auto* vector = inner.get_if<syntax::Vector>()) {
    std::vector<syntax::Value> elements(vector->begin(), vector->end());
    return compile_syntax_quote_sequence(elements, true, split.span, gensyms);
  }
  // Symbols stay as written (no namespace is added); maps and sets are plain data.
  VMValue constant = QV_TRY(value_to_constant(value));
  return emit_constant(constant);
}

// Without splicing the elements are built in place; with it, each element's contribution is
// appended to an accumulated list with concat (and the result made a vector with vec).
CompileStatus Compiler::compile_syntax_quote_sequence(Forms elements, bool is_vector, const Span& span,
                                                      GensymTable& gensyms) {
  bool splicing = false;
  for (const syntax::Value& element : elements) {
    const syntax::List* splice = is_unquote_splicing(element);
    if (splice == nullptr) continue;
    if (splice->len() != 2) return fail(invalid_syntax("unquote-splicing expects 1 argument", element.meta_span()));
    splicing = true;
  }
  if (!splicing) {
    if (elements.size() > vm::kMaxElementCount)
      return fail(invalid_syntax(is_vector ? "vector too large" : "list too large", span));
    for (const syntax::Value& element : elements) QV_TRY(compile_syntax_quote_expr(element, gensyms));
    emit_u16(is_vector ? OpCode::MakeVector : OpCode::MakeList, static_cast<std::uint16_t>(elements.size()));
    return Unit{};
  }
  std::uint16_t concat = QV_TRY(symbol_constant(intern("concat")));
  emit_u16(OpCode::MakeList, 0);
  for (const syntax::Value& element : elements) {
    if (const syntax::List* splice = is_unquote_splicing(element)) {
      QV_TRY(compile_expr((*splice)[1]));
    } else {
      QV_TRY(compile_syntax_quote_expr(element, gensyms));
      emit_u16(OpCode::MakeList, 1);
    }
    emit_u16(OpCode::GetGlobal, concat);
    record_span(element.meta_span() ? element.meta_span() : span);
    emit(OpCode::Call, 2);
  }
  if (is_vector) {
    std::uint16_t vec = QV_TRY(symbol_constant(intern("vec")));
    emit_u16(OpCode::GetGlobal, vec);
    record_span(span);
    emit(OpCode::Call, 1);
  }
  return Unit{};
}

}  // namespace quarvel::compiler
