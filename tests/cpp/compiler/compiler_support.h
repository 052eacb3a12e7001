// Helpers for compiler tests: read source, compile it against a fresh VM, and inspect the
// emitted prototypes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "syntax/reader.h"
#include "vm/opcode.h"
#include "vm/vm.h"

namespace quarvel::compiler::testing {

// If the reader fails, a nonfatal failure is recorded and no forms are returned. A caller such as
// compile then sees an empty, successful compilation.
inline std::vector<syntax::Value> read_forms(std::string_view source) {
  syntax::Reader reader(source);
  auto forms = reader.read_all();
  EXPECT_TRUE(forms.ok()) << "cannot read: " << source;
  if (!forms.ok()) return {};
  return std::move(forms).value();
}

// Records a failure unless there is exactly one form. Even so, it still returns the first form, or
// a default Value when there are none.
inline syntax::Value read_one(std::string_view source) {
  std::vector<syntax::Value> forms = read_forms(source);
  EXPECT_EQ(forms.size(), 1u) << source;
  return forms.empty() ? syntax::Value() : forms.front();
}

// A VM with its natives and built-in globals, as the runtime creates it.
struct CompilerFixture : ::testing::Test {
  CompilerFixture() = default;

  // Compiles every form of the source into one unit; the last form's index is `top`.
  struct Compiled {
    CompilationUnit unit;
    // top holds the index compile returned for the last form. It stays 0 when the source has no
    // forms.
    std::uint32_t top = 0;
    std::vector<std::pair<vm::StringKey, std::uint32_t>> new_globals;
    const vm::Prototype& top_proto() const { return unit.prototypes.at(top); }
  };

  Result<Compiled, syntax::CompileError> compile(std::string_view source) {
    // A new Compiler is made for each call but shares the fixture's vm. The first failing form
    // returns its error at once, and finish() is then never called.
    Compiler compiler(vm);
    Compiled out;
    for (const syntax::Value& form : read_forms(source)) {
      auto index = compiler.compile(form);
      if (!index.ok()) return fail(std::move(index).error());
      out.top = *index;
    }
    // new_globals is read from the compiler before finish() builds the unit.
    out.new_globals = compiler.new_globals();
    out.unit = compiler.finish();
    return out;
  }

  Compiled compile_ok(std::string_view source) {
    auto result = compile(source);
    EXPECT_TRUE(result.ok()) << source << ": " << (result.ok() ? "" : result.error().display());
    // On failure an empty Compiled comes back, so its unit has no prototypes.
    if (!result.ok()) return Compiled{};
    return std::move(result).value();
  }

  syntax::CompileError compile_error(std::string_view source) {
    auto result = compile(source);
    EXPECT_FALSE(result.ok()) << source << " compiled";
    // When the source compiles unexpectedly, the failure is already recorded. A placeholder
    // EmptyList error is returned so the caller can keep going, and its display will not match any
    // expected message.
    if (result.ok()) return syntax::CompileError::make(syntax::CompileErrorKind::EmptyList{});
    return std::move(result).error();
  }

  vm::NativeIndex native(std::string_view name) {
    // A linear search by native name. On a miss it records a failure and returns index 0.
    for (std::size_t i = 0; i < vm.native_count(); ++i)
      if (vm.native_name(static_cast<vm::NativeIndex>(i)) == name) return static_cast<vm::NativeIndex>(i);
    ADD_FAILURE() << "no native " << name;
    return 0;
  }

  vm::VM vm;
};

inline vm::OpCode op_of(vm::Instruction word) { return static_cast<vm::OpCode>(vm::op_byte(word)); }

inline std::vector<vm::OpCode> ops(const vm::Prototype& proto) {
  std::vector<vm::OpCode> out;
  for (vm::Instruction word : proto.code) out.push_back(op_of(word));
  return out;
}

inline std::string op_names(const std::vector<vm::OpCode>& list) {
  std::string out;
  for (vm::OpCode op : list) {
    if (!out.empty()) out += ' ';
    out += vm::opcode_name(op);
  }
  return out;
}

inline std::string op_names(const vm::Prototype& proto) { return op_names(ops(proto)); }

inline std::size_t count_op(const vm::Prototype& proto, vm::OpCode op) {
  std::size_t n = 0;
  // The comparison adds 1 for each matching word and 0 otherwise.
  for (vm::Instruction word : proto.code) n += op_of(word) == op;
  return n;
}

// The first instruction with this operation; fails the test when there is none.
inline vm::Instruction find_op(const vm::Prototype& proto, vm::OpCode op) {
  for (vm::Instruction word : proto.code)
    if (op_of(word) == op) return word;
  // The failure message lists every opcode in the prototype. The returned 0 is only a value to
  // keep the caller going.
  ADD_FAILURE() << "no " << vm::opcode_name(op) << " in " << op_names(proto);
  return 0;
}

}  // namespace quarvel::compiler::testing
