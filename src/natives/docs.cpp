// The internal natives behind `doc` and `find-doc` and the REPL's completion: they read the
// documentation entries the VM keeps and its global names. A name is a symbol, keyword or string.
#include <algorithm>
#include <optional>
#include <vector>

#include "natives/native_support.h"

namespace quarvel::natives {

namespace {

// The documentation entry of the name given as the first argument, if there is one. The name is
// looked up without interning it.
const vm::DocEntry* doc_entry(const VM& vm, NativeArgs args) {
  if (args.empty()) return nullptr;
  std::optional<vm::StringKey> key;
  const VMValue name = args[0];
  if (name.is_symbol() || name.is_keyword()) {
    key = name.string_key();
  } else if (const StringObject* text = as_string(vm, name)) {
    key = vm.interner.lookup(text->view());
  }
  if (!key) return nullptr;
  const auto it = vm.docs.find(*key);
  return it == vm.docs.end() ? nullptr : &it->second;
}

// A vector of the names as symbols, sorted by their text.
VMValue sorted_symbols(VM& vm, std::vector<vm::StringKey> names) {
  std::sort(names.begin(), names.end(),
            [&](vm::StringKey a, vm::StringKey b) { return vm.text_of(a) < vm.text_of(b); });
  ValueVector::Builder items;
  for (vm::StringKey name : names) items.push_back(VMValue::symbol(name));
  return new_vector(vm, items.build());
}

}  // namespace

// (__doc-text name): the documentation text of name, or nil.
NativeResult native_doc_text(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  const vm::DocEntry* entry = doc_entry(vm, args);
  return entry ? new_string(vm, entry->docstring) : VMValue();
}

// (__doc-kind name): :native, :defn, :defmacro, :def or :special-form for a documented name, else nil.
NativeResult native_doc_kind(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  const vm::DocEntry* entry = doc_entry(vm, args);
  if (entry == nullptr) return VMValue();
  const char* kind = "def";
  switch (entry->kind) {
    case vm::DefKind::Def: kind = "def"; break;
    case vm::DefKind::Defn: kind = "defn"; break;
    case vm::DefKind::Defmacro: kind = "defmacro"; break;
    case vm::DefKind::Native: kind = "native"; break;
    case vm::DefKind::SpecialForm: kind = "special-form"; break;
  }
  return VMValue::keyword(vm.intern(kind));
}

// (__doc-names): every documented name, as a vector of symbols in text order.
NativeResult native_doc_names(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 0));
  std::vector<vm::StringKey> names;
  names.reserve(vm.docs.size());
  for (const auto& [name, entry] : vm.docs) names.push_back(name);
  return sorted_symbols(vm, std::move(names));
}

// (__global-names): every global name, as a vector of symbols in text order.
NativeResult native_global_names(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 0));
  std::vector<vm::StringKey> names;
  names.reserve(vm.global_index.size());
  for (const auto& [name, slot] : vm.global_index) names.push_back(name);
  return sorted_symbols(vm, std::move(names));
}

}  // namespace quarvel::natives
