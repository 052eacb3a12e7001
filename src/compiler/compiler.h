// Compiler: turns one syntax value at a time into bytecode prototypes, in a single pass over the
// tree, keeping a stack of functions under construction with their lexical scopes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compilation_unit.h"
#include "compiler/function_builder.h"
#include "persist/interner.h"
#include "syntax/compile_error.h"
#include "syntax/result.h"
#include "syntax/value.h"
#include "vm/doc_entry.h"
#include "vm/heap.h"
#include "vm/heap_object.h"
#include "vm/opcode.h"
#include "vm/prototype.h"
#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::compiler {

// Errors travel boxed inside the compiler: a result is then one pointer wider than its value,
// which keeps the frames of the recursive descent small.
class BoxedError {
 public:
  BoxedError(syntax::CompileError error) : error_(std::make_unique<syntax::CompileError>(std::move(error))) {}
  const syntax::CompileError& get() const { return *error_; }
  syntax::CompileError release() && { return std::move(*error_); }

 private:
  std::unique_ptr<syntax::CompileError> error_;
};

template <class T>
using CompileResult = Result<T, BoxedError>;
using CompileStatus = CompileResult<Unit>;

// Interned macro name -> heap key of the macro's closure in the VM heap.
using MacroTable = std::unordered_map<vm::StringKey, vm::HeapKey>;

// A constructor of an algebraic data type, as patterns need it.
struct VariantConstructor {
  vm::TypeId type_id = 0;
  std::uint8_t variant_index = 0;
  std::uint16_t field_count = 0;
};

// One clause of a function being built, before its prototypes get their final indexes.
struct ClauseCompile {
  vm::Prototype proto;
  std::optional<vm::Prototype> guard_proto;
  std::vector<vm::CompiledPattern> patterns;
  std::uint8_t arity = 0;
  bool is_variadic = false;
};

// Counts levels of nesting for as long as it lives.
class NestingLevel {
 public:
  explicit NestingLevel(std::size_t& depth, std::size_t levels = 1) : depth_(depth), levels_(levels) {
    depth_ += levels_;
  }
  ~NestingLevel() { depth_ -= levels_; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  std::size_t& depth_;
  std::size_t levels_;
};

// Extra nesting levels charged for each function (clause) being built: compiling one takes
// several times the C++ stack of an ordinary nested expression.
inline constexpr std::size_t kFunctionNestingWeight = 2;

// The parameters of a macro: plain symbols, with at most one rest symbol after &.
struct MacroParams {
  std::vector<syntax::Value> required;
  std::optional<syntax::Value> rest;
};

// A parameter vector split into required patterns, the rest pattern and the guard.
struct ParsedParams {
  std::vector<syntax::Value> required;
  std::optional<syntax::Value> rest;
  std::optional<syntax::Value> guard;
};

class Compiler {
 public:
  // Builds InvalidSyntax errors located like the compiler's own, for helpers outside the class.
  struct ErrorFactory {
    const Compiler* compiler;
    syntax::CompileError operator()(std::string message, const std::optional<syntax::Span>& span) const {
      return compiler->invalid_syntax(std::move(message), span);
    }
  };

  // Links the compiler to the VM: its interner, native names, global slots and constructors.
  explicit Compiler(vm::VM& vm);
  static Compiler with_vm(vm::VM& vm) { return Compiler(vm); }

  Compiler(Compiler&&) = default;
  Compiler& operator=(Compiler&&) = delete;

  void set_macros(MacroTable macros) { macros_ = std::move(macros); }
  const MacroTable& macros() const { return macros_; }

  // Compiles one form as a zero-argument top-level prototype; returns its index in the unit.
  // On failure nothing of the form stays in the unit.
  Result<std::uint32_t, syntax::CompileError> compile(const syntax::Value& expr);

  // Hands over the unit. Call it right before the unit is merged: prototype references that a
  // 16-bit operand cannot reach after merging are rewritten here for the VM's current size.
  CompilationUnit finish();

  // Globals this compilation predicted a slot for, in slot order (consecutive from the VM's
  // global count at construction). The runtime reserves them when it merges the unit.
  const std::vector<std::pair<vm::StringKey, std::uint32_t>>& new_globals() const { return new_globals_; }

  // Syntax -> runtime constant, allocated in the compiler's heap (or in the VM's heap).
  CompileResult<vm::VMValue> value_to_constant(const syntax::Value& value);
  CompileResult<vm::VMValue> value_to_vm_constant(const syntax::Value& value);

  const vm::Heap& heap() const { return heap_; }
  const std::vector<vm::Prototype>& prototypes() const { return prototypes_; }

  // A special form's name and documentation text (the form as written, a newline, what it does).
  struct SpecialFormDoc {
    std::string_view name;
    std::string_view doc;
  };
  // Every special form, in the order they are matched; doc and find-doc show their texts.
  static std::span<const SpecialFormDoc> special_form_docs();

 private:
  using Forms = std::span<const syntax::Value>;
  using Span = std::optional<syntax::Span>;
  using SeenNames = std::vector<std::pair<vm::StringKey, Span>>;

  // --- Emission building blocks (emit.cpp) ---
  FunctionBuilder& current();
  std::uint32_t code_size();
  void emit(vm::OpCode op, std::uint8_t a = 0, std::uint8_t b = 0, std::uint8_t c = 0);
  void emit_u16(vm::OpCode op, std::uint16_t operand, std::uint8_t c = 0);
  void emit_const(std::uint16_t index) { emit_u16(vm::OpCode::Const, index); }
  CompileResult<std::uint16_t> add_constant(vm::VMValue value);
  CompileStatus emit_constant(vm::VMValue value);
  CompileResult<std::uint16_t> symbol_constant(vm::StringKey name);
  std::uint32_t emit_jump(vm::OpCode op);
  CompileStatus patch_jump(std::uint32_t at);
  CompileStatus emit_jump_back(std::uint32_t target);
  void record_span(const Span& span);
  void begin_scope();
  void end_scope();
  CompileResult<std::uint8_t> declare_local(vm::StringKey name, const Span& span);
  vm::Prototype finish_function();
  void push_function(std::optional<vm::StringKey> name, std::uint8_t arity, bool is_variadic);
  TailState tail_state() { return current().tail; }
  void set_tail_state(TailState state) { current().tail = state; }
  void clear_tail() { current().tail = TailState{false, false}; }

  // --- Errors (emit.cpp) ---
  Span error_span(const Span& preferred) const { return preferred ? preferred : form_span_; }
  syntax::CompileError invalid_syntax(std::string message, const Span& span) const;
  syntax::CompileError error_of(syntax::CompileErrorKind kind, const Span& span) const;

  // Recursive steps stop at this depth so that nested source cannot exhaust the C++ stack.
  bool too_deep(std::size_t extra_levels = 0) const;
  syntax::CompileError nested_too_deeply(const Span& span) const {
    return invalid_syntax("expression nested too deeply", span);
  }

  // --- Names (resolve.cpp) ---
  vm::StringKey intern(std::string_view text);
  std::string_view text_of(vm::StringKey key) const;
  CompileResult<Resolution> resolve_symbol(vm::StringKey name);
  CompileResult<std::optional<std::uint8_t>> resolve_upvalue(std::size_t function_index, vm::StringKey name);
  CompileResult<std::uint8_t> add_upvalue(std::size_t function_index, vm::UpvalueDesc desc);
  bool is_lexically_bound(vm::StringKey name) const;
  const VariantConstructor* find_constructor(const syntax::Value& head) const;

  // --- Expressions (compile_expr.cpp) ---
  CompileStatus compile_expr(const syntax::Value& expr);
  CompileStatus compile_form(const syntax::Value& value, const Span& span);
  [[gnu::noinline]] CompileStatus compile_atom(const syntax::Value& value, const Span& span);
  CompileStatus compile_symbol(const syntax::Symbol& symbol, const Span& span);
  CompileStatus compile_global_ref(vm::StringKey name, const Span& span);
  CompileStatus compile_string_literal(std::string_view text);
  CompileStatus compile_regex_literal(const syntax::Regex& regex);
  CompileStatus compile_vector_literal(const syntax::Vector& vector, const Span& span);
  CompileStatus compile_map_literal(const syntax::Map& map, const Span& span);
  CompileStatus compile_set_literal(const syntax::Set& set, const Span& span);
  CompileStatus compile_do(Forms forms);

  // --- Calls (compile_call.cpp) ---
  CompileStatus compile_list_with_span(const syntax::List& list, const Span& span);
  enum class SpecialForm : std::uint8_t;
  static std::optional<SpecialForm> special_form_named(std::string_view name);
  CompileStatus compile_special_form(SpecialForm form, Forms args, const Span& head_span, const Span& span);
  CompileResult<bool> compile_inline_operator(std::string_view name, Forms args, const Span& span);
  CompileStatus compile_arguments(Forms args);
  CompileStatus compile_native_call(vm::NativeIndex index, Forms args, const Span& span);
  CompileStatus compile_call(const syntax::Value& head, Forms args, const Span& span);
  CompileStatus check_argument_count(std::size_t count, const Span& span) const;

  // --- Core special forms (special_forms.cpp) ---
  CompileStatus compile_if(Forms args, const Span& head_span);
  CompileStatus compile_let(Forms args, const Span& head_span);
  CompileStatus compile_def(Forms args, const Span& head_span);
  CompileStatus compile_and_or(Forms args, bool is_and);
  CompileStatus compile_quote(Forms args, const Span& head_span);
  CompileStatus compile_loop(Forms args, const Span& head_span);
  CompileStatus compile_recur(Forms args, const Span& head_span);
  CompileStatus compile_assert(Forms args, const Span& head_span, const Span& span);
  CompileResult<const syntax::Vector*> binding_vector(Forms args, std::string_view form,
                                                      const Span& head_span, Span* vector_span);
  void assign_global_slot(vm::StringKey name);
  void record_doc(vm::StringKey name, std::string docstring, vm::DefKind kind, const Span& head_span);

  // --- Functions (compile_fn.cpp) ---
  CompileStatus compile_fn_expr(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_defn(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_fn_tail(std::optional<vm::StringKey> name, Forms clauses_or_params, const Span& span);
  CompileStatus compile_fn_clause(std::optional<vm::StringKey> name, const syntax::Value& params, Forms body,
                                  std::vector<ClauseCompile>& clauses);
  CompileStatus compile_clause_patterns(const ParsedParams& parsed, ClauseCompile& clause);
  CompileStatus compile_match_clause(vm::StringKey name, const syntax::Value& pattern, const syntax::Value& body,
                                     std::vector<ClauseCompile>& clauses);
  CompileStatus compile_match_clause_pattern(const syntax::Value& pattern, ClauseCompile& clause);
  CompileStatus emit_closure(std::vector<ClauseCompile> clauses, bool allow_single_clause_form);

  // --- Parameter and match patterns (param_patterns.cpp) ---
  CompileResult<vm::CompiledPattern> compile_pattern(const syntax::Value& pattern, SeenNames& seen);
  CompileResult<vm::CompiledPattern> compile_match_pattern(const syntax::Value& pattern, SeenNames& seen);
  CompileResult<vm::CompiledPattern> compile_bind_pattern(const syntax::Symbol& symbol, const Span& span,
                                                          SeenNames& seen);
  CompileResult<vm::CompiledPattern> compile_sequential_pattern(const syntax::Vector& vector, SeenNames& seen);
  CompileResult<vm::CompiledPattern> compile_associative_pattern(const syntax::Map& map, SeenNames& seen);
  CompileResult<vm::CompiledPattern> compile_variant_pattern(const syntax::List& list, const Span& span,
                                                             SeenNames& seen, bool in_match);
  CompileResult<std::vector<syntax::Value>> extract_symbol_names(const syntax::Value& vector);
  CompileResult<std::uint16_t> key_constant(const syntax::Value& key);

  // --- let patterns (let_patterns.cpp) ---
  CompileStatus compile_pattern_binding(const syntax::Value& pattern);
  CompileStatus compile_vector_binding(const syntax::Vector& vector);
  CompileStatus compile_map_binding(const syntax::Map& map);
  CompileStatus compile_variant_destructure(const syntax::List& list, const VariantConstructor& ctor,
                                            const Span& span);
  CompileStatus bind_symbol(const syntax::Symbol& symbol, const Span& span);
  CompileStatus emit_get_with_default(vm::VMValue key, const syntax::Value& default_expr);
  vm::VMValue absent_sentinel();

  // --- match (compile_match.cpp) ---
  CompileStatus compile_match(Forms args, const Span& head_span);

  // --- Macros (macros.cpp) ---
  CompileStatus compile_defmacro(Forms args, const Span& head_span, const Span& span);
  CompileResult<std::uint32_t> compile_macro_function(vm::StringKey name, const MacroParams& params, Forms body);
  CompileStatus compile_macro_call(vm::StringKey name, Forms args, const Span& span);
  CompileResult<syntax::Value> expand_macro(vm::StringKey name, Forms args, const Span& call_span);
  CompileStatus compile_macroexpand(Forms args, bool repeat, const Span& head_span, const Span& span);
  CompileResult<syntax::Value> do_macroexpand(syntax::Value form, bool repeat, const Span& span);
  std::optional<vm::StringKey> macro_called_by(const syntax::Value& form) const;

  // --- syntax-quote (syntax_quote.cpp) ---
  struct GensymTable {
    std::uint32_t counter = 0;
    std::unordered_map<std::string, std::string> names;  // written name (without #) -> generated
  };
  CompileStatus compile_syntax_quote(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_syntax_quote_expr(const syntax::Value& value, GensymTable& gensyms);
  CompileStatus compile_syntax_quote_sequence(Forms elements, bool is_vector, const Span& span,
                                              GensymTable& gensyms);

  // --- Algebraic data types (defdata.cpp) ---
  CompileStatus compile_defdata(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_variant_constructor(vm::TypeId type_id, std::uint8_t index, vm::StringKey name,
                                            const std::vector<vm::StringKey>& fields);
  CompileStatus compile_variant_predicate(vm::TypeId type_id, std::uint8_t index, vm::StringKey name,
                                          std::size_t field_count);
  CompileStatus compile_family_predicate(vm::TypeId type_id, vm::StringKey name,
                                         const std::vector<std::size_t>& field_counts);
  CompileStatus compile_predicate_function(vm::StringKey name, std::vector<vm::CompiledPattern> patterns);
  CompileStatus define_global_from_stack(vm::StringKey name);

  // --- Effect forms (effect_forms.cpp) ---
  CompileStatus compile_effect(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_perform(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_with_handler(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_with_handler_full(Forms args, const Span& head_span, const Span& span);
  CompileStatus compile_handled_region(vm::StringKey effect, Forms body);
  CompileStatus compile_handler_fn_with_patterns(vm::StringKey op_name, const syntax::Vector& params, Forms body,
                                                 const Span& span);
  CompileStatus compile_effect_op_call(const syntax::Symbol& head, Forms args, const Span& span);

  // --- Constants (constants.cpp) ---
  CompileResult<vm::VMValue> convert_constant(const syntax::Value& value, vm::Heap& heap, bool as_key,
                                              std::size_t depth);

  persist::Interner* interner_;
  vm::VM* vm_;
  vm::Heap heap_;
  std::deque<FunctionBuilder> functions_;
  std::vector<vm::Prototype> prototypes_;
  MacroTable macros_;
  std::unordered_map<vm::StringKey, vm::DocEntry> docs_;
  std::unordered_map<vm::StringKey, vm::NativeIndex> native_names_;
  std::unordered_map<vm::StringKey, std::uint32_t> global_slots_;
  std::uint32_t next_global_slot_ = 0;
  std::vector<std::pair<vm::StringKey, std::uint32_t>> new_globals_;
  std::unordered_map<vm::StringKey, VariantConstructor> variant_constructors_;
  Span form_span_;              // span of the innermost form being compiled, for errors
  std::size_t nesting_depth_ = 0;
  std::size_t expansion_depth_ = 0;  // macro expansions being compiled inside one another
  std::optional<vm::HeapKey> absent_sentinel_;
};

}  // namespace quarvel::compiler
