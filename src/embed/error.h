// The error of every Engine operation, with the texts the host shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "runtime/error_report.h"
#include "runtime/runtime.h"

namespace quarvel::embed {

class Error {
 public:
  // Stopped: the evaluation was ended by the host itself (the default random handler's
  // "cannot sample empty range"); no language handler can see or catch it.
  enum class Kind : std::uint8_t { Quarvel, Edn, Handler, EffectNotFound, Stopped };

  // `report` is the runtime's report of the error (Runtime::report); without one, the report holds
  // what the error itself knows (no source names or source line).
  static Error quarvel(runtime::EvalError error, std::optional<runtime::ErrorReport> report = std::nullopt);
  // A reader failure of EDN text: its message and its position in `text`.
  static Error edn(const syntax::Error& error, std::string_view text);
  static Error edn(std::string text) { return Error(Data(std::in_place_index<1>, std::move(text))); }
  static Error handler(std::string text) { return Error(Data(std::in_place_index<2>, std::move(text))); }
  static Error effect_not_found(std::string name) { return Error(Data(std::in_place_index<3>, std::move(name))); }
  static Error stopped(std::string text) { return Error(Data(std::in_place_index<4>, std::move(text))); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  // The runtime's error of a Quarvel error, else null.
  const runtime::EvalError* eval_error() const { return std::get_if<0>(&data_); }
  // The payload text of the other kinds (empty for Quarvel).
  const std::string& text() const;

  // "invalid EDN: {}", "handler error: {}", "effect not found: {}", or the runtime error's text.
  std::string display() const;

  // The error as a user reads it: kind, message (the display text), position and frames where
  // known. Kinds: those of the runtime's errors, "reader-error" for EDN text, "handler-error",
  // "effect-not-found" and "stopped".
  runtime::ErrorReport report() const;

  // What the host's callback failed with, carried to the error that finally reports it (the
  // runtime error of a failed host function or handler keeps it through the VM).
  const std::shared_ptr<const vm::HostCause>& cause() const { return cause_; }
  Error with_cause(std::shared_ptr<const vm::HostCause> cause) && {
    cause_ = std::move(cause);
    return std::move(*this);
  }

 private:
  using Data = std::variant<runtime::EvalError, std::string, std::string, std::string, std::string>;
  explicit Error(Data data) : data_(std::move(data)) {}

  Data data_;
  std::shared_ptr<const runtime::ErrorReport> report_;  // when the error's creator made one
  std::shared_ptr<const vm::HostCause> cause_;
};

}  // namespace quarvel::embed
