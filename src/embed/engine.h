// Engine: the host-facing wrapper around one Runtime. It speaks host values, installs the default
// console and random handlers, and runs host effect handlers, host functions and agent sessions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embed/error.h"
#include "embed/handler_result.h"
#include "embed/value.h"
#include "runtime/agent_journal.h"
#include "runtime/runtime.h"
#include "syntax/result.h"

namespace quarvel::embed {

// One top-level form of an agent evaluation.
struct AgentResult {
  Value value;
  std::optional<std::string> lineage_message;
};

// The two callback shapes of the host, called synchronously on the evaluating thread.
using HostHandler = std::function<Result<HandlerResult, Error>(std::string_view op_name, std::vector<Value> args)>;
using HostFunction = std::function<Result<Value, Error>(std::vector<Value> args)>;

// Set by a host handler that ends the evaluation without a catchable error (see Error::Stopped).
struct StopSignal {
  std::optional<std::string> message;
};

class Engine {
 public:
  // With the prelude, without default handlers.
  static Result<Engine, Error> create();
  // With the prelude and the default console and random handlers.
  static Result<Engine, Error> with_default_handlers();
  // Without prelude and without handlers.
  static Engine bare();

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  Result<Value, Error> eval(std::string_view text);
  Result<Value, Error> eval_with_source(std::string_view text, std::string_view source_name);
  // The readable form of the last value (as pr-str writes it) instead of its host value.
  Result<std::string, Error> eval_printed(std::string_view text, std::string_view source_name);
  void define(std::string_view name, const Value& value);
  void define_fn(std::string_view name, HostFunction function);
  // Replaces any handler registered before for the same effect.
  Result<Unit, Error> register_handler(std::string_view effect_name, HostHandler handler);
  std::optional<vm::EffectId> effect_id(std::string_view name) const;
  Result<std::vector<AgentResult>, Error> eval_agent(std::string_view text, runtime::AgentJournal& journal);
  // One line per form with the display of its value, then its lineage message when it has one.
  Result<std::string, Error> eval_agent_text(std::string_view text, runtime::AgentJournal& journal);

  runtime::Runtime& runtime() { return runtime_; }

 private:
  explicit Engine(runtime::Runtime runtime);
  Result<Unit, Error> install_default_handlers();
  // Evaluates text under the source name; the value of the last form.
  Result<vm::VMValue, Error> run_source(std::string_view text, std::string_view source_name);
  // The error an evaluation ended with, as the host sees it.
  Error evaluation_error(runtime::EvalError error);

  runtime::Runtime runtime_;
  std::shared_ptr<StopSignal> stop_;
};

}  // namespace quarvel::embed
