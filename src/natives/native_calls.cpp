// Registration and calling of natives: the globals and documentation of the static table, host
// natives added at run time, and the CallNative operation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "natives/native_table.h"
#include "vm/global_slot.h"
#include "vm/interpreter_internal.h"
#include "vm/vm.h"

namespace quarvel::vm {

void VM::register_natives() {
  natives = natives::build_native_table();
  for (const NativeEntry& entry : natives)
    if (!entry.doc.empty()) docs[intern(entry.name)] = DocEntry{std::string(entry.doc), DefKind::Native, std::nullopt};
  for (std::size_t i = 0; i < natives.size(); ++i)
    set_global(intern(natives[i].name), VMValue::native_fn(static_cast<NativeIndex>(i)));
}

std::string_view VM::native_name(NativeIndex index) const {
  if (index < natives.size()) return natives[index].name;
  const std::size_t k = index - natives.size();
  return k < dynamic_natives.size() ? std::string_view(dynamic_natives[k].name) : std::string_view();
}

NativeIndex VM::register_dynamic_native(std::string_view name, DynamicNativeFn func) {
  // Indexes stop short of the marker of undefined globals; past that the newest entry is reused.
  const std::size_t limit = kUndefinedGlobalMarker - natives.size();
  DynamicNative entry{std::string(name), std::make_shared<const DynamicNativeFn>(std::move(func))};
  std::size_t k;
  if (dynamic_natives.size() < limit) {
    k = dynamic_natives.size();
    dynamic_natives.push_back(std::move(entry));
  } else {
    k = limit - 1;
    dynamic_natives[k] = std::move(entry);
  }
  const auto index = static_cast<NativeIndex>(natives.size() + k);
  set_global(intern(name), VMValue::native_fn(index));
  return index;
}

namespace {

// A native's own argument-count error names the native in the trace (errors of the calls it made
// name their callees already).
[[gnu::noinline]] NativeResult name_arity_failure(const VM& vm, NativeIndex index, NativeResult result) {
  if (result.error().kind() == VMErrorKind::ArityMismatch && !result.error().nested_trace())
    return fail(detail::failed_call(vm, VMValue::native_fn(index), std::move(result).error()));
  return result;
}

}  // namespace

NativeResult VM::call_native_pinned(NativeIndex index, NativeArgs args, bool pin_args) {
  // Everything the native allocates or is handed back by code it calls stays pinned until it
  // returns: it may hold such values anywhere (locals, builders) while it allocates again.
  PinScope pins(heap);
  if (pin_args)
    for (const VMValue& v : args) heap.pin_value(v);
  collection_point();
  NativeResult result = call_native_by_idx(index, args);
  if (collector_debug_modes.verify && result && result->is_heap_ref() && !heap.contains(result->heap_key())) {
    std::fprintf(stderr, "heap verification failed: native %s returned a dead key\n",
                 std::string(native_name(index)).c_str());
    std::abort();
  }
  return result;
}

NativeResult VM::call_native_by_idx(NativeIndex index, NativeArgs args) {
  if (index < natives.size()) {
    NativeResult result = natives[index].func(*this, args);
    if (QV_UNLIKELY(!result)) return name_arity_failure(*this, index, std::move(result));
    return result;
  }
  const std::size_t k = index - natives.size();
  if (k >= dynamic_natives.size())
    return fail(detail::failed_call(*this, VMValue::native_fn(index), VMError::not_callable()));
  const std::shared_ptr<const DynamicNativeFn> func = dynamic_natives[k].func;  // alive for the call
  return (*func)(*this, args);
}

Result<Unit, VMError> VM::do_call_native(NativeIndex index, std::uint8_t argc) {
  if (stack.size() < argc) return fail(VMError::stack_underflow());
  // The arguments stay on the stack while the native runs, which keeps them alive through any
  // collection; the native reads a copy, since code it calls back may move the stack's storage.
  // Small calls copy them into a local buffer instead of allocating.
  constexpr std::size_t kInline = 8;
  VMValue inline_args[kInline];
  std::vector<VMValue> heap_args;
  const auto first = stack.end() - argc;
  VMValue* args = inline_args;
  if (argc <= kInline) {
    std::copy(first, stack.end(), inline_args);
  } else {
    heap_args.assign(first, stack.end());
    args = heap_args.data();
  }
  const std::size_t base = stack.size() - argc;
  NativeResult result = call_native_pinned(index, NativeArgs(args, argc));
  stack.resize(std::min(base, stack.size()));
  if (!result) return fail(std::move(result).error());
  stack.push_back(*result);
  return Unit{};
}

void VM::merge_docs(const std::unordered_map<StringKey, DocEntry>& entries) {
  for (const auto& [name, entry] : entries) docs[name] = entry;
}

}  // namespace quarvel::vm
