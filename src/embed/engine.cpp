// The Engine: constructors, evaluation with host values, host functions and handlers wrapped as
// natives, and agent evaluation with its text rendering.
#include "embed/engine.h"

#include <utility>

#include "embed/default_handlers.h"
#include "natives/printer.h"
#include "runtime/agent_eval.h"
#include "vm/vm.h"

namespace quarvel::embed {

namespace {

using vm::HandlerAction;
using vm::VMError;
using vm::VMValue;

// Each runtime argument becomes a host value through Value::from_vm. Closures and other values
// without a data form arrive as opaque placeholders.
std::vector<Value> host_arguments(const vm::VM& machine, std::span<const VMValue> args) {
  std::vector<Value> converted;
  converted.reserve(args.size());
  for (const VMValue& arg : args) converted.push_back(Value::from_vm(machine, arg));
  return converted;
}

// The runtime error of a failed host callback: its text, and its cause for the final report.
VMError callback_failure(const Error& error) {
  // The host error's display text, including its prefix such as "handler error: ", becomes the
  // message of a runtime value_error.
  VMError failure = VMError::value_error(error.display());
  // A cause is attached only when the host error carries one. Error::quarvel later reads it back
  // from the runtime error, so the cause survives the trip through the VM.
  if (error.cause()) failure.attach_host_cause(error.cause());
  return failure;
}

vm::NativeHandler wrap_handler(HostHandler handler) {
  auto native = [handler = std::move(handler)](vm::VM& machine, vm::StringKey op_name,
                                               std::vector<VMValue> args) -> Result<HandlerAction, VMError> {
    // The interned operation name is turned into a std::string before the host callback sees it.
    const std::string op(machine.text_of(op_name));
    auto answer = handler(op, host_arguments(machine, args));
    if (!answer) return fail(callback_failure(answer.error()));
    // The answer is converted with to_vm, which suspends collection. A Resume result resumes the
    // computation with the value, and any other kind aborts with it.
    const VMValue value = answer->value.to_vm(machine);
    return answer->kind == HandlerResult::Kind::Resume ? HandlerAction::resume(value) : HandlerAction::abort(value);
  };
  // The wrapped handler is wrapped in a shared pointer, which is the form
  // register_native_handler_by_name takes.
  return std::make_shared<const vm::NativeHandlerFn>(std::move(native));
}

vm::DynamicNativeFn wrap_function(HostFunction function) {
  return [function = std::move(function)](vm::VM& machine, vm::NativeArgs args) -> vm::NativeResult {
    // The same shape as wrap_handler: a host failure becomes callback_failure, and a success is
    // converted back into a runtime value.
    auto result = function(host_arguments(machine, args));
    if (!result) return fail(callback_failure(result.error()));
    return result->to_vm(machine);
  };
}

}  // namespace

// The StopSignal is shared with the random handler that install_default_handlers creates. Moving
// the Engine moves the pointer, so both keep seeing the same signal.
Engine::Engine(runtime::Runtime runtime)
    : runtime_(std::move(runtime)), stop_(std::make_shared<StopSignal>()) {}

Result<Engine, Error> Engine::create() {
  auto runtime = runtime::Runtime::with_stdlib();
  if (!runtime) return fail(Error::quarvel(std::move(runtime).error()));
  return Engine(std::move(runtime).value());
}

Result<Engine, Error> Engine::with_default_handlers() {
  auto engine = create();
  // A failed create is returned as it is.
  if (!engine) return engine;
  auto installed = engine->install_default_handlers();
  if (!installed) return fail(std::move(installed).error());
  return engine;
}

Engine Engine::bare() { return Engine(runtime::Runtime()); }

// Console is registered before random. If random fails, console stays installed and the error
// names "random".
Result<Unit, Error> Engine::install_default_handlers() {
  auto console = std::make_shared<const vm::NativeHandlerFn>(make_console_handler());
  if (!runtime_.register_native_handler_by_name("console", std::move(console)))
    return fail(Error::effect_not_found("console"));
  auto random = std::make_shared<const vm::NativeHandlerFn>(make_random_handler(stop_));
  if (!runtime_.register_native_handler_by_name("random", std::move(random)))
    return fail(Error::effect_not_found("random"));
  return Unit{};
}

Error Engine::evaluation_error(runtime::EvalError error) {
  // A stop message takes priority over the runtime error, which is only the vehicle the random
  // handler used to leave the run. Exchanging the message clears it, so a later error is not
  // reported as a stop.
  if (stop_->message) return Error::stopped(*std::exchange(stop_->message, std::nullopt));
  runtime::ErrorReport report = runtime_.report(error);
  return Error::quarvel(std::move(error), std::move(report));
}

Result<Value, Error> Engine::eval(std::string_view text) { return eval_with_source(text, "<eval>"); }

Result<VMValue, Error> Engine::run_source(std::string_view text, std::string_view source_name) {
  // Any stop message left from an earlier run is cleared, so only a stop from this run is
  // reported.
  stop_->message.reset();
  vm::VM& machine = runtime_.vm();
  auto value = runtime_.eval_str_with_source(text, machine.intern(source_name));
  if (!value) return fail(evaluation_error(std::move(value).error()));
  return *value;
}

Result<Value, Error> Engine::eval_with_source(std::string_view text, std::string_view source_name) {
  const VMValue value = QV_TRY(run_source(text, source_name));
  return Value::from_vm(runtime_.vm(), value);
}

Result<std::string, Error> Engine::eval_printed(std::string_view text, std::string_view source_name) {
  const VMValue value = QV_TRY(run_source(text, source_name));
  // pr-str output keeps the quotes around strings, unlike display.
  return natives::value_to_pr_string(runtime_.vm(), value);
}

void Engine::define(std::string_view name, const Value& value) {
  runtime_.define(name, value.to_vm(runtime_.vm()));
}

void Engine::define_fn(std::string_view name, HostFunction function) {
  runtime_.define_fn(name, wrap_function(std::move(function)));
}

Result<Unit, Error> Engine::register_handler(std::string_view effect_name, HostHandler handler) {
  if (!runtime_.register_native_handler_by_name(effect_name, wrap_handler(std::move(handler))))
    return fail(Error::effect_not_found(std::string(effect_name)));
  return Unit{};
}

std::optional<vm::EffectId> Engine::effect_id(std::string_view name) const { return runtime_.get_effect_id(name); }

// The whole text is evaluated under the source name "<agent>". Each form's value is converted to a
// host value, and its lineage message is moved out of the runtime result.
Result<std::vector<AgentResult>, Error> Engine::eval_agent(std::string_view text, runtime::AgentJournal& journal) {
  stop_->message.reset();
  vm::VM& machine = runtime_.vm();
  auto results = runtime_.eval_str_agent(text, machine.intern("<agent>"), journal);
  if (!results) return fail(evaluation_error(std::move(results).error()));
  std::vector<AgentResult> converted;
  converted.reserve(results->size());
  for (runtime::AgentEvalResult& result : *results)
    converted.push_back(AgentResult{Value::from_vm(machine, result.value), std::move(result.lineage_message)});
  return converted;
}

Result<std::string, Error> Engine::eval_agent_text(std::string_view text, runtime::AgentJournal& journal) {
  auto results = eval_agent(text, journal);
  if (!results) return fail(std::move(results).error());
  std::string out;
  for (const AgentResult& result : *results) {
    result.value.display_into(out);
    out += '\n';
    if (result.lineage_message) {
      out += *result.lineage_message;
      out += '\n';
    }
  }
  // Only the final newline is dropped. Two forms with values 1 and 2 and no lineage give "1\n2",
  // and no forms give an empty string.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quarvel::embed
