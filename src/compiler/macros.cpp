// Macros: defmacro installs the macro's code in the VM at once, macro calls run it during
// compilation and compile what it returns, and macroexpand shows that expansion as data.
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/form_shapes.h"
#include "compiler/unit_merge.h"
#include "compiler/value_bridge.h"
#include "vm/limits.h"
#include "vm/vm.h"

namespace quarvel::compiler {

using vm::OpCode;
using vm::VMValue;

namespace {

// The form itself, or X when it is written (quote X).
const syntax::Value& unquoted(const syntax::Value& form) {
  const auto* list = form.strip_meta().get_if<syntax::List>();
  if (list == nullptr || list->len() != 2) return form;
  const syntax::Symbol* head = plain_symbol((*list)[0]);
  return head != nullptr && head->name() == "quote" ? (*list)[1] : form;
}

// Records `form` (written with a span) as the original of the collection `value` it became, and
// so on for the elements of lists and vectors. Elements of maps and sets are left out: their
// order in the runtime collection is not the written one.
void record_argument_forms(const vm::VM& machine, const syntax::Value& form, VMValue value, ArgumentForms& out,
                           std::size_t depth) {
  if (!value.is_heap_ref() || !form.meta_span() || depth >= vm::kMaxCompileDepth) return;
  out.try_emplace(value.heap_key(), form);
  const vm::HeapObject* object = machine.heap.get(value.heap_key());
  const vm::SeqData* seq = object != nullptr ? object->as_seq() : nullptr;
  if (seq == nullptr) return;
  const syntax::Value& inner = form.strip_meta();
  auto walk = [&](const auto& items) {
    if (items.len() != seq->data.size()) return;
    std::size_t i = 0;
    for (const syntax::Value& item : items) record_argument_forms(machine, item, seq->data[i++], out, depth + 1);
  };
  if (const auto* list = inner.get_if<syntax::List>()) walk(*list);
  else if (const auto* vector = inner.get_if<syntax::Vector>()) walk(*vector);
}

}  // namespace

CompileStatus Compiler::compile_defmacro(Forms args, const Span& head_span, const Span&) {
  if (args.size() < 2) return fail(invalid_syntax("defmacro requires a name and parameter vector", head_span));
  auto name_form = args[0].split_meta();
  const auto* symbol = name_form.value.get_if<syntax::Symbol>();
  if (symbol == nullptr) return fail(invalid_syntax("defmacro name must be a symbol", name_form.span));
  vm::StringKey name = intern(symbol->name());
  Forms rest = args.subspan(1);
  if (rest.size() > 1) {
    if (const auto* doc = rest[0].strip_meta().get_if<syntax::SharedString>()) {
      record_doc(name, doc->str(), vm::DefKind::Defmacro, head_span);
      rest = rest.subspan(1);
    }
  }
  auto params_form = rest[0].split_meta();
  const auto* vector = params_form.value.get_if<syntax::Vector>();
  if (vector == nullptr) return fail(invalid_syntax("defmacro parameters must be a vector", params_form.span));

  MacroParams params;
  bool after_ampersand = false;
  std::vector<syntax::Value> elements(vector->begin(), vector->end());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const syntax::Value& element = elements[i];
    if (is_plain_symbol(element, "&")) {
      if (after_ampersand) return fail(invalid_syntax("multiple & in parameters", element.meta_span()));
      if (i + 1 == elements.size())
        return fail(invalid_syntax("missing rest parameter after &", element.meta_span()));
      after_ampersand = true;
      continue;
    }
    if (plain_symbol(element) == nullptr)
      return fail(invalid_syntax("defmacro parameter must be a symbol", element.meta_span()));
    if (!after_ampersand) {
      params.required.push_back(element);
    } else if (params.rest) {
      return fail(invalid_syntax("only one rest parameter allowed", element.meta_span()));
    } else {
      params.rest = element;
    }
  }
  if (params.required.size() > vm::kMaxCallArgs)
    return fail(invalid_syntax("too many parameters (max 255)", params_form.span));
  if (vm_ == nullptr) return fail(invalid_syntax("defmacro requires VM context", head_span));
  if (too_deep(kFunctionNestingWeight)) return fail(nested_too_deeply(head_span));

  // The macro may run before this compilation ends, so its code (with its constants and inner
  // functions) is compiled as a unit of its own and merged into the VM right away.
  Compiler body_compiler(*vm_);
  body_compiler.macros_ = macros_;
  body_compiler.nesting_depth_ = nesting_depth_ + kFunctionNestingWeight;
  body_compiler.expansion_depth_ = expansion_depth_;
  body_compiler.form_span_ = form_span_;
  std::uint32_t entry = QV_TRY(body_compiler.compile_macro_function(name, params, rest.subspan(1)));
  // Macros and data types the body itself declared exist from now on.
  macros_ = body_compiler.macros_;
  for (const auto& [ctor_name, ctor] : body_compiler.variant_constructors_) variant_constructors_[ctor_name] = ctor;
  auto base = merge_unit_into_vm(*vm_, body_compiler);
  if (!base) return fail(invalid_syntax(base.error().display(), head_span));

  vm::ClauseInfo clause;
  clause.proto_idx = *base + entry;
  clause.arity = static_cast<std::uint8_t>(params.required.size());
  clause.is_variadic = params.rest.has_value();
  auto clauses = std::make_shared<const std::vector<vm::ClauseInfo>>(1, std::move(clause));
  vm::HeapKey closure = vm_->heap.alloc_no_gc(vm::HeapObject(vm::Closure{std::move(clauses), {}}));
  // Rooted at once: later macros of this compilation may collect before the runtime takes over.
  vm_->external_roots.push_back(closure);
  macros_[name] = closure;
  return emit_constant(VMValue::nil());
}

CompileResult<std::uint32_t> Compiler::compile_macro_function(vm::StringKey name, const MacroParams& params,
                                                              Forms body) {
  push_function(name, static_cast<std::uint8_t>(params.required.size()), params.rest.has_value());
  begin_scope();
  for (const syntax::Value& param : params.required)
    QV_TRY(declare_local(intern(param.strip_meta().get_if<syntax::Symbol>()->name()), param.meta_span()));
  if (params.rest)
    QV_TRY(declare_local(intern(params.rest->strip_meta().get_if<syntax::Symbol>()->name()), params.rest->meta_span()));
  QV_TRY(compile_do(body));
  emit(OpCode::Return);
  prototypes_.push_back(finish_function());
  return static_cast<std::uint32_t>(prototypes_.size() - 1);
}

CompileStatus Compiler::compile_macro_call(vm::StringKey name, Forms args, const Span& span) {
  if (expansion_depth_ >= vm::kMaxMacroExpansionDepth) {
    return fail(error_of(syntax::CompileErrorKind::MacroExpansionError{
                             "expansion of " + std::string(text_of(name)) + " nested more than " +
                             std::to_string(vm::kMaxMacroExpansionDepth) + " levels deep"},
                         span));
  }
  syntax::Value expansion = QV_TRY(expand_macro(name, args, span));
  NestingLevel level(expansion_depth_);
  return compile_expr(expansion);
}

CompileResult<syntax::Value> Compiler::expand_macro(vm::StringKey name, Forms args, const Span& call_span) {
  auto macro = macros_.find(name);
  if (macro == macros_.end())
    return fail(error_of(syntax::CompileErrorKind::UndefinedMacro{std::string(text_of(name))}, call_span));
  if (vm_ == nullptr) return fail(invalid_syntax("macro expansion requires VM", call_span));
  // Converting the arguments never collects; the call roots them on the stack before anything can.
  std::vector<VMValue> values;
  values.reserve(args.size());
  for (const syntax::Value& arg : args) values.push_back(QV_TRY(value_to_vm_constant(arg)));
  ArgumentForms originals;
  for (std::size_t i = 0; i < args.size(); ++i) record_argument_forms(*vm_, args[i], values[i], originals, 0);
  auto result = vm_->apply(VMValue::heap_ref(macro->second), values);
  if (!result)
    return fail(error_of(syntax::CompileErrorKind::MacroExpansionError{result.error().display()}, call_span));
  auto converted = vmvalue_to_value(*vm_, *result, &originals);
  if (!converted)
    return fail(error_of(syntax::CompileErrorKind::InvalidMacroResult{std::move(converted).error()}, call_span));
  syntax::Value expansion = std::move(converted).value();
  // Code a macro produces reports the location of the macro call; the user's own forms that it
  // passed through keep theirs.
  if (call_span && !expansion.is<syntax::Meta>()) expansion = syntax::Value::meta(std::move(expansion), *call_span);
  return expansion;
}

// The macro a form calls: a non-empty list headed by a plain symbol that names a macro and not a
// special form (which always wins).
std::optional<vm::StringKey> Compiler::macro_called_by(const syntax::Value& form) const {
  const auto* list = form.strip_meta().get_if<syntax::List>();
  if (list == nullptr || list->is_empty() || macros_.empty()) return std::nullopt;
  const syntax::Symbol* head = plain_symbol((*list)[0]);
  if (head == nullptr || special_form_named(head->name())) return std::nullopt;
  std::optional<vm::StringKey> key = interner_->lookup(head->name());
  if (!key || !macros_.contains(*key)) return std::nullopt;
  return key;
}

CompileStatus Compiler::compile_macroexpand(Forms args, bool repeat, const Span& head_span, const Span& span) {
  if (args.size() != 1) return fail(invalid_syntax("macroexpand expects exactly 1 argument", head_span));
  syntax::Value expanded = QV_TRY(do_macroexpand(unquoted(args[0]), repeat, span));
  VMValue constant = QV_TRY(value_to_constant(expanded));
  return emit_constant(constant);
}

CompileResult<syntax::Value> Compiler::do_macroexpand(syntax::Value form, bool repeat, const Span& span) {
  for (std::size_t round = 0;; ++round) {
    std::optional<vm::StringKey> name = macro_called_by(form);
    if (!name) return form;
    Span call_span = form.meta_span() ? form.meta_span() : span;
    if (round >= vm::kMaxMacroExpansionDepth) {
      return fail(error_of(syntax::CompileErrorKind::MacroExpansionError{
                               "macroexpand of " + std::string(text_of(*name)) + " did not finish after " +
                               std::to_string(vm::kMaxMacroExpansionDepth) + " expansions"},
                           call_span));
    }
    const auto& list = *form.strip_meta().get_if<syntax::List>();
    std::vector<syntax::Value> elements(list.begin(), list.end());
    form = QV_TRY(expand_macro(*name, Forms(elements.data() + 1, elements.size() - 1), call_span));
    if (!repeat) return form;
  }
}

}  // namespace quarvel::compiler
