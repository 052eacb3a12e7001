// Symbols and keywords from strings, and the name and namespace parts of their texts (the
// namespace is the part before the last "/").
#include "natives/strings_support.h"

namespace quarvel::natives {

namespace {

// The interned text of a symbol or keyword argument.
std::optional<std::string_view> symbolic_text(const VM& vm, VMValue v) {
  if (v.is_symbol() || v.is_keyword()) return vm.text_of(v.string_key());
  return std::nullopt;
}

}  // namespace

NativeResult native_symbol(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  return VMValue::symbol(vm.intern(s->view()));
}

NativeResult native_keyword(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  return VMValue::keyword(vm.intern(s->view()));
}

NativeResult native_name(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (auto text = symbolic_text(vm, args[0])) {
    const std::size_t slash = text->rfind('/');
    // The text "/" is its own name.
    if (slash == std::string_view::npos || *text == "/") return new_string(vm, *text);
    return new_string(vm, text->substr(slash + 1));
  }
  if (as_string(vm, args[0])) return args[0];
  return fail(VMError::type_error("name requires a symbol, keyword, or string"));
}

NativeResult native_namespace(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  auto text = symbolic_text(vm, args[0]);
  if (!text) return fail(VMError::type_error("namespace requires a symbol or keyword"));
  const std::size_t slash = text->rfind('/');
  if (slash == std::string_view::npos || slash == 0) return VMValue();
  return new_string(vm, text->substr(0, slash));
}

}  // namespace quarvel::natives
