// The Runtime: form-by-form evaluation with unit merging, host definitions and handlers.
#include "runtime/runtime.h"

#include <utility>

#include "compiler/compiler.h"
#include "compiler/unit_merge.h"
#include "runtime/prelude.h"
#include "syntax/reader.h"

namespace quarvel::runtime {

using vm::StringKey;
using vm::VMError;
using vm::VMValue;

// kind() casts the variant's index, so the enumerators Parse, Compile and Runtime must stay in the
// order of the variant's alternatives: syntax::Error, CompileError, RichVMError.
std::string EvalError::display() const {
  switch (kind()) {
    case Kind::Parse:
      return parse()->display();
    case Kind::Compile:
      return "compile error: " + compile()->display();
    case Kind::Runtime:
      return runtime()->display();
  }
  // Reached only if kind() held a value outside the three enumerators; the empty string gives the
  // function a return on every path.
  return {};
}

namespace {

// A runtime failure outside any run: no span, no stack trace.
EvalError runtime_failure(VMError error) { return EvalError(vm::RichVMError{std::move(error), std::nullopt, {}}); }

}  // namespace

Runtime::Runtime() : vm_(std::make_unique<vm::VM>()) {
  // The special forms are documented next to the natives, for doc and find-doc.
  for (const auto& [name, text] : compiler::Compiler::special_form_docs())
    vm_->docs[vm_->intern(name)] = vm::DocEntry{std::string(text), vm::DefKind::SpecialForm, std::nullopt};
}

// If the prelude fails, its error is returned and the half-loaded runtime is dropped.
Result<Runtime, EvalError> Runtime::with_stdlib() {
  Runtime runtime;
  if (auto loaded = runtime.load_stdlib(); !loaded) return fail(std::move(loaded).error());
  return runtime;
}

Result<Unit, EvalError> Runtime::load_stdlib() {
  const StringKey source = vm_->intern("<stdlib>");
  // The prelude is passed as static, so SourceTexts keeps a view of it instead of a copy;
  // prelude_text() has static storage.
  if (auto r = eval_source(prelude_text(), source, true); !r) return fail(std::move(r).error());
  // The Reduced tag is variant 0 of the ReduceSignal type; if the prelude defines no such type,
  // reduced_tag is left as it was.
  if (auto type = vm_->type_registry.name_to_id(vm_->intern("ReduceSignal")))
    vm_->reduced_tag = vm::make_variant_tag(*type, 0);
  return Unit{};
}

// Every eval_str text shares the name "<eval>"; SourceTexts tells them apart by their prototype
// ranges, not by the name.
Result<VMValue, EvalError> Runtime::eval_str(std::string_view text) {
  return eval_str_with_source(text, vm_->intern("<eval>"));
}

Result<VMValue, EvalError> Runtime::eval_str_with_source(std::string_view text, std::optional<StringKey> source_id) {
  return eval_source(text, source_id, false);
}

// The prototype count at this point becomes the text's first prototype, and the form counter is
// saved so that the destructor can count the forms merged from this text alone.
Runtime::TextScope::TextScope(Runtime& runtime, std::string_view text, std::optional<StringKey> source_id,
                              bool is_static)
    : runtime_(runtime), forms_before_(runtime.top_level_forms_) {
  runtime_.sources_.begin(source_id, text, static_cast<std::uint32_t>(runtime_.vm_->prototype_count()), is_static);
}

Runtime::TextScope::~TextScope() {
  // Running in the destructor, finish happens on every return path of eval_source, failures
  // included, so the recorded range always ends.
  runtime_.sources_.finish(static_cast<std::uint32_t>(runtime_.vm_->prototype_count()),
                           runtime_.top_level_forms_ - forms_before_);
}

Result<VMValue, EvalError> Runtime::eval_source(std::string_view text, std::optional<StringKey> source_id,
                                                bool is_static) {
  // The text is recorded before reading, so a reader error can find it through latest().
  TextScope recorded(*this, text, source_id, is_static);
  syntax::Reader reader(text, source_id);
  // The whole text is read before any form runs, so a reader error anywhere, even in the last
  // form, means no form of the text runs.
  auto forms = reader.read_all();
  if (!forms) return fail(EvalError(std::move(forms).error()));
  // Left default-constructed when the text has no forms, and returned as it is.
  VMValue last;
  for (const syntax::Value& form : *forms) {
    auto result = run_form(form);
    if (!result) return fail(std::move(result).error());
    last = result->value;
    // After an abort the aborted form's value is the result, and the remaining forms are neither
    // compiled nor run.
    if (result->aborted) break;
  }
  return last;
}

// No TextScope here: the form has no source text recorded for reports.
Result<VMValue, EvalError> Runtime::eval_expr(const syntax::Value& form) {
  auto result = run_form(form);
  if (!result) return fail(std::move(result).error());
  return result->value;
}

Result<Runtime::FormResult, EvalError> Runtime::run_form(const syntax::Value& form) {
  // An abort during macro expansion fails the compilation; the abort wins over that failure.
  const auto aborted = [this]() -> std::optional<FormResult> {
    if (!vm_->host_abort) return std::nullopt;
    return FormResult{*std::exchange(vm_->host_abort, std::nullopt), true};
  };
  // An abort left over from an earlier form is cleared, so it cannot be taken for an abort of this
  // form.
  vm_->host_abort.reset();
  // A fresh compiler per form, given the macros of earlier forms, so a macro a form defines is
  // visible to the next form.
  compiler::Compiler compiler = compiler::Compiler::with_vm(*vm_);
  compiler.set_macros(macros_);
  auto entry = compiler.compile(form);
  // Checked before the compile result, so an abort during macro expansion wins over the compile
  // failure it causes.
  if (auto stop = aborted()) return *stop;
  if (!entry) return fail(EvalError(std::move(entry).error()));
  auto proto = merge_unit(compiler, *entry);
  if (!proto) return fail(std::move(proto).error());
  auto result = vm_->run(*proto);
  // Checked before the run result as well: an abort's value is returned, with aborted set, even
  // when the run failed.
  if (auto stop = aborted()) return *stop;
  if (!result) return fail(EvalError(std::move(result).error()));
  return FormResult{*result, false};
}

Result<std::uint32_t, EvalError> Runtime::merge_unit(compiler::Compiler& compiler, std::uint32_t entry) {
  // The macro table is taken before the merge, and macros_ and the external roots are replaced
  // only after a successful merge, so a failed merge leaves the previous ones in place.
  compiler::MacroTable macros = compiler.macros();
  auto base = compiler::merge_unit_into_vm(*vm_, compiler);
  if (!base) return fail(runtime_failure(std::move(base).error()));
  // Counted only for merged units; TextScope subtracts this counter to learn how many of a text's
  // prototypes were top-level forms.
  ++top_level_forms_;
  // Macro closures live only in this table: they are the VM's external roots.
  macros_ = std::move(macros);
  std::vector<vm::HeapKey> macro_roots;
  macro_roots.reserve(macros_.size());
  for (const auto& [name, key] : macros_) macro_roots.push_back(key);
  vm_->set_external_roots(std::move(macro_roots));
  // base is the VM index of the unit's first prototype and entry its index within the unit, e.g.
  // base 40 and entry 2 give prototype 42.
  return *base + entry;
}

// The name is interned and the global set to value, whatever it held before.
void Runtime::define(std::string_view name, VMValue value) { vm_->set_global(vm_->intern(name), value); }

vm::NativeIndex Runtime::define_fn(std::string_view name, vm::DynamicNativeFn callable) {
  return vm_->register_dynamic_native(name, std::move(callable));
}

// An unknown effect name fails without touching any handler; a known one replaces any handler
// already registered for that effect id.
Result<Unit, EvalError> Runtime::register_native_handler_by_name(std::string_view effect_name,
                                                                 vm::NativeHandler handler) {
  const auto id = vm_->get_effect_id(effect_name);
  if (!id) return fail(runtime_failure(VMError::type_error("effect not found")));
  vm_->native_handlers[*id] = std::move(handler);
  return Unit{};
}

std::optional<vm::EffectId> Runtime::get_effect_id(std::string_view effect_name) const {
  return vm_->get_effect_id(effect_name);
}

// The VM supplies source names and the recorded texts supply the source lines.
ErrorReport Runtime::report(const EvalError& error) const { return build_report(error, vm_.get(), &sources_); }

}  // namespace quarvel::runtime
