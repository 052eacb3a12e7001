// Name resolution: locals of the current function, then captures through every enclosing
// function (chained upvalue descriptors), else a global.
#include "compiler/compiler.h"
#include "vm/limits.h"

namespace quarvel::compiler {

namespace {

// The most recent binding of the name, innermost scope first.
Local* find_local(FunctionBuilder& fn, vm::StringKey name) {
  // Scopes and their locals are walked from the back so the latest binding wins. In (let [x 1]
  // (let [x 2] x)) the inner x was pushed later and is found first, and a name declared twice in
  // one scope resolves to its second declaration.
  for (auto scope = fn.scopes.rbegin(); scope != fn.scopes.rend(); ++scope)
    for (auto local = scope->locals.rbegin(); local != scope->locals.rend(); ++local)
      if (local->name == name) return &*local;
  // A null result sends resolve_upvalue on to the next enclosing function, and resolve_symbol on
  // to a global.
  return nullptr;
}

}  // namespace

vm::StringKey Compiler::intern(std::string_view text) { return interner_->intern(text); }

std::string_view Compiler::text_of(vm::StringKey key) const { return interner_->text(key); }

CompileResult<Resolution> Compiler::resolve_symbol(vm::StringKey name) {
  // The last builder is the function now being compiled, so functions_ must hold at least one
  // builder here.
  std::size_t top = functions_.size() - 1;
  if (Local* local = find_local(functions_[top], name)) return Resolution{Resolution::Kind::Local, local->slot};
  std::optional<std::uint8_t> upvalue = QV_TRY(resolve_upvalue(top, name));
  if (upvalue) return Resolution{Resolution::Kind::Upvalue, *upvalue};
  // A name bound by no enclosing function resolves as Global with index 0; the name itself, not
  // this index, identifies the global.
  return Resolution{Resolution::Kind::Global, 0};
}

// The upvalue of function `function_index` that carries the name from its enclosing functions,
// adding descriptors along the chain as needed; none when no enclosing function binds it.
CompileResult<std::optional<std::uint8_t>> Compiler::resolve_upvalue(std::size_t function_index,
                                                                     vm::StringKey name) {
  // Function 0 has no enclosing function, which ends the recursion.
  if (function_index == 0) return std::optional<std::uint8_t>();
  if (Local* local = find_local(functions_[function_index - 1], name)) {
    // Flags the enclosing function's local as referenced from an inner function.
    local->captured = true;
    std::uint8_t index = QV_TRY(add_upvalue(function_index, vm::UpvalueDesc::local(local->slot)));
    return std::optional<std::uint8_t>(index);
  }
  // With functions 0, 1 and 2, where x is local to 0 and used in 2: the call for 2 misses in 1 and
  // recurses for 1, which finds x in 0 and adds local(slot) to function 1 at index k. Function 2
  // then adds upvalue(k).
  std::optional<std::uint8_t> outer = QV_TRY(resolve_upvalue(function_index - 1, name));
  if (!outer) return std::optional<std::uint8_t>();
  std::uint8_t index = QV_TRY(add_upvalue(function_index, vm::UpvalueDesc::upvalue(*outer)));
  return std::optional<std::uint8_t>(index);
}

CompileResult<std::uint8_t> Compiler::add_upvalue(std::size_t function_index, vm::UpvalueDesc desc) {
  std::vector<vm::UpvalueDesc>& upvalues = functions_[function_index].upvalues;
  // An equal descriptor returns its existing index, so repeated references to one capture share a
  // single upvalue.
  for (std::size_t i = 0; i < upvalues.size(); ++i)
    if (upvalues[i] == desc) return static_cast<std::uint8_t>(i);
  // The limit is checked before pushing, so the count never exceeds kMaxUpvalues and each index
  // fits in a byte. This error has no span.
  if (upvalues.size() >= vm::kMaxUpvalues) return fail(invalid_syntax("too many upvalues", {}));
  upvalues.push_back(desc);
  return static_cast<std::uint8_t>(upvalues.size() - 1);
}

// Every function on the stack is searched, not only the current one, so a local of any enclosing
// function counts even if it is never captured.
bool Compiler::is_lexically_bound(vm::StringKey name) const {
  for (const FunctionBuilder& fn : functions_)
    for (const Scope& scope : fn.scopes)
      for (const Local& local : scope.locals)
        if (local.name == name) return true;
  return false;
}

const VariantConstructor* Compiler::find_constructor(const syntax::Value& head) const {
  const auto* symbol = head.strip_meta().get_if<syntax::Symbol>();
  if (symbol == nullptr || symbol->has_namespace()) return nullptr;
  // lookup rather than intern, so an unknown head symbol is not added to the interner.
  std::optional<std::uint32_t> key = interner_->lookup(symbol->name());
  if (!key) return nullptr;
  auto found = variant_constructors_.find(*key);
  // A lexically bound name shadows a variant constructor of the same name.
  if (found == variant_constructors_.end() || is_lexically_bound(*key)) return nullptr;
  return &found->second;
}

}  // namespace quarvel::compiler
