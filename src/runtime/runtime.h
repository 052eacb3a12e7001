// Runtime: the one entry point for running Quarvel code. It owns the VM and the macros defined so
// far, evaluates source form by form (each form compiled, merged into the VM and run before the
// next is compiled), defines globals and host functions, and registers host effect handlers.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "natives/native_entry.h"
#include "runtime/agent_eval.h"
#include "runtime/error_report.h"
#include "runtime/eval_error.h"
#include "runtime/source_texts.h"
#include "syntax/result.h"
#include "syntax/value.h"
#include "vm/host_handler.h"
#include "vm/vm.h"

namespace quarvel::runtime {

class AgentJournal;

class Runtime {
 public:
  // A VM with natives, built-in effects and optic constants; no prelude. Cannot fail.
  Runtime();
  // A runtime with the standard prelude loaded.
  static Result<Runtime, EvalError> with_stdlib();

  Runtime(Runtime&&) = default;
  Runtime& operator=(Runtime&&) = default;

  // Evaluates the prelude under the source name "<stdlib>" and records the Reduced variant's tag.
  Result<Unit, EvalError> load_stdlib();

  // Every form of `text` in order; the value of the last one (nil for no forms). The first
  // failure stops: later forms are neither compiled nor run. A host handler's abort stops the
  // same way, and its value is the result. Source name "<eval>".
  Result<vm::VMValue, EvalError> eval_str(std::string_view text);
  Result<vm::VMValue, EvalError> eval_str_with_source(std::string_view text, std::optional<vm::StringKey> source_id);
  // Compiles one form, merges it into the VM and runs it (a host handler's abort gives its value).
  Result<vm::VMValue, EvalError> eval_expr(const syntax::Value& form);
  // Agent evaluation (agent_eval.cpp).
  Result<std::vector<AgentEvalResult>, EvalError> eval_str_agent(std::string_view text,
                                                                 std::optional<vm::StringKey> source_id,
                                                                 AgentJournal& journal);

  void define(std::string_view name, vm::VMValue value);
  vm::NativeIndex define_fn(std::string_view name, vm::DynamicNativeFn callable);
  // Fails with the runtime error "effect not found" when no global effect has that name.
  Result<Unit, EvalError> register_native_handler_by_name(std::string_view effect_name, vm::NativeHandler handler);
  std::optional<vm::EffectId> get_effect_id(std::string_view effect_name) const;

  // How an error of this runtime reads to a user: kind, message, position with its source line,
  // frames. Call it before evaluating anything else: compile and reader errors point into the
  // text evaluated last.
  ErrorReport report(const EvalError& error) const;
  const SourceTexts& source_texts() const { return sources_; }

  vm::VM& vm() { return *vm_; }
  const vm::VM& vm() const { return *vm_; }
  const compiler::MacroTable& macros() const { return macros_; }

 private:
  // One form's value, and whether a host handler's abort ended it (so that later forms must not run).
  struct FormResult {
    vm::VMValue value;
    bool aborted = false;
  };
  Result<FormResult, EvalError> run_form(const syntax::Value& form);
  // Merges a compiled unit into the VM; answers the VM index of the unit's prototype `entry`.
  Result<std::uint32_t, EvalError> merge_unit(compiler::Compiler& compiler, std::uint32_t entry);
  Result<vm::VMValue, EvalError> eval_source(std::string_view text, std::optional<vm::StringKey> source_id,
                                             bool is_static);

  // Records a text in sources_ for the length of its evaluation.
  class TextScope {
   public:
    TextScope(Runtime& runtime, std::string_view text, std::optional<vm::StringKey> source_id, bool is_static);
    ~TextScope();
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

   private:
    Runtime& runtime_;
    std::uint32_t forms_before_;
  };

  std::unique_ptr<vm::VM> vm_;
  compiler::MacroTable macros_;
  SourceTexts sources_;
  std::uint32_t top_level_forms_ = 0;  // top-level forms merged so far
};

}  // namespace quarvel::runtime
