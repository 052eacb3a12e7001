// EvalError: the error of every Runtime operation — reading, compiling or running failed.
#pragma once

#include <string>
#include <variant>

#include "syntax/compile_error.h"
#include "syntax/error.h"
#include "vm/vm_error.h"

namespace quarvel::runtime {

class EvalError {
 public:
  enum class Kind : std::uint8_t { Parse, Compile, Runtime };

  EvalError(syntax::Error error) : error_(std::move(error)) {}
  EvalError(syntax::CompileError error) : error_(std::move(error)) {}
  EvalError(vm::RichVMError error) : error_(std::move(error)) {}

  Kind kind() const { return static_cast<Kind>(error_.index()); }
  const syntax::Error* parse() const { return std::get_if<syntax::Error>(&error_); }
  const syntax::CompileError* compile() const { return std::get_if<syntax::CompileError>(&error_); }
  const vm::RichVMError* runtime() const { return std::get_if<vm::RichVMError>(&error_); }

  // Parse: the reader error's text; Compile: "compile error: " and the compile error's text;
  // Runtime: the runtime error's text.
  std::string display() const;

 private:
  std::variant<syntax::Error, syntax::CompileError, vm::RichVMError> error_;
};

}  // namespace quarvel::runtime
