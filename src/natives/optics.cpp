// Optic natives: reading and rebuilding nested data through lenses and traversals, and the
// constructors of optic objects.
#include "natives/optics.h"

#include "natives/optics_internal.h"

namespace quarvel::natives {

using optics::Path;
using vm::OpticKind;

// ---------------------------------------------------------------------------------------------
// The four operations. What they allocate and what callbacks give back to them stays pinned
// until the native returns, since the values they hold between callbacks are rooted nowhere else.

NativeResult optic_view(VM& vm, VMValue optic, VMValue data) {
  // path_of_value turns the optic argument into a Path. QV_TRY returns its error at once, so a
  // value that is not an optic fails before the data is touched.
  const Path path = QV_TRY(optics::path_of_value(vm, optic));
  return optics::view_path(vm, path, data);
}

NativeResult optic_view_all(VM& vm, VMValue optic, VMValue data) {
  const Path path = QV_TRY(optics::path_of_value(vm, optic));
  // view_all_path appends every focus to this buffer, in traversal order, starting from step 0 of
  // the path. The buffer is then copied into a new language vector.
  std::vector<VMValue> foci;
  QV_TRY(optics::view_all_path(vm, path, 0, data, foci));
  return new_vector(vm, ValueVector::from_range(foci.begin(), foci.end()));
}

NativeResult optic_view_first(VM& vm, VMValue optic, VMValue data) {
  const Path path = QV_TRY(optics::path_of_value(vm, optic));
  return optics::view_first_path(vm, path, 0, data);
}

NativeResult optic_over(VM& vm, VMValue optic, VMValue f, VMValue data) {
  const Path path = QV_TRY(optics::path_of_value(vm, optic));
  // Update::over wraps f so that each focus is replaced by f applied to it. The walk starts at
  // step 0 of the path.
  return optics::over_path(vm, path, 0, optics::Update::over(f), data);
}

NativeResult optic_sett(VM& vm, VMValue optic, VMValue value, VMValue data) {
  // Unlike over, sett passes the new value itself, and every focus is replaced by that same value.
  const Path path = QV_TRY(optics::path_of_value(vm, optic));
  return optics::sett_path(vm, path, 0, value, data);
}

// ---------------------------------------------------------------------------------------------
// Natives

namespace {

// Allocates a new optic object and returns it as a heap reference. alloc_optic never interns, so
// two calls with equal kinds give distinct objects.
VMValue optic_value(VM& vm, OpticKind kind) { return VMValue::heap_ref(alloc_optic(vm, std::move(kind))); }

// Needs at least one argument. Each argument becomes its own optic object. When reversed, the
// arguments are read from last to first: with a, b, c, i = 0 reads index 3 - 1 - 0 = 2, so the
// stored order is c, b, a.
NativeResult compose_in_order(VM& vm, NativeArgs args, bool reversed) {
  QV_TRY(check_at_least(args, 1));
  OpticKind::Compose compose;
  compose.optics.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    compose.optics.push_back(QV_TRY(make_optic_object(vm, args[reversed ? args.size() - 1 - i : i])));
  return optic_value(vm, std::move(compose));
}

// True only for heap objects that hold an optic. Keywords, which are also optics, are not heap
// objects and are checked separately by the caller.
bool is_optic_object(const VM& vm, VMValue v) {
  const HeapObject* obj = heap_object(vm, v);
  return obj && obj->as_optic();
}

}  // namespace

NativeResult native_view(VM& vm, NativeArgs args) {
  // Each native checks its exact arity, then passes its arguments on in their given order.
  QV_TRY(check_exact(args, 2));
  return optic_view(vm, args[0], args[1]);
}

NativeResult native_view_all(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 2));
  return optic_view_all(vm, args[0], args[1]);
}

NativeResult native_over(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 3));
  return optic_over(vm, args[0], args[1], args[2]);
}

NativeResult native_sett(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 3));
  return optic_sett(vm, args[0], args[1], args[2]);
}

NativeResult native_compose(VM& vm, NativeArgs args) { return compose_in_order(vm, args, false); }

NativeResult native_compose_right_to_left(VM& vm, NativeArgs args) { return compose_in_order(vm, args, true); }

NativeResult native_optic_idx(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  if (!args[0].is_int()) return fail(VMError::type_error("_idx requires an integer"));
  return optic_value(vm, OpticKind::Index{args[0].int_value()});
}

NativeResult native_filtered(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  const VMValue pred = args[0];
  // Keywords and native functions are not heap references, so they are boxed to obtain a HeapKey.
  // Any other heap reference is stored by its key as it is.
  if (pred.is_keyword() || pred.is_native_fn()) return optic_value(vm, OpticKind::Filtered{alloc_key_box(vm, pred)});
  if (pred.is_heap_ref()) return optic_value(vm, OpticKind::Filtered{pred.heap_key()});
  return fail(VMError::type_error("filtered requires a predicate function or keyword"));
}

NativeResult native_optic_slice(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 2));
  // nil maps to an open bound (nullopt). The two checks below ensure that only nil or an integer
  // reaches bound.
  auto bound = [](VMValue v) -> std::optional<std::int64_t> { return v.is_int() ? v.as_int() : std::nullopt; };
  if (!args[0].is_nil() && !args[0].is_int()) return fail(VMError::type_error("_slice start must be integer or nil"));
  if (!args[1].is_nil() && !args[1].is_int()) return fail(VMError::type_error("_slice end must be integer or nil"));
  return optic_value(vm, OpticKind::Slice{bound(args[0]), bound(args[1])});
}

NativeResult native_optic_when(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  const VMValue pred = args[0];
  // Unlike filtered, _when refuses keywords; only native functions and heap references are
  // accepted.
  if (pred.is_native_fn()) return optic_value(vm, OpticKind::When{alloc_key_box(vm, pred)});
  if (pred.is_heap_ref()) return optic_value(vm, OpticKind::When{pred.heap_key()});
  return fail(VMError::type_error("_when requires a predicate function"));
}

NativeResult native_optic_first(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  // The inner optic is coerced and stored as its own object, so First refers to it by key.
  const HeapKey inner = QV_TRY(make_optic_object(vm, args[0]));
  return optic_value(vm, OpticKind::First{inner});
}

NativeResult native_lens(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 2));
  if (!args[0].is_heap_ref()) return fail(VMError::type_error("lens getter must be a function"));
  if (!args[1].is_heap_ref()) return fail(VMError::type_error("lens setter must be a function"));
  // Only heap-reference-ness is checked here; the getter and setter are stored as keys, with the
  // getter first.
  return optic_value(vm, OpticKind::Custom{args[0].heap_key(), args[1].heap_key()});
}

NativeResult native_is_optic(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  // Returns true only for keywords and optic objects, even though get_optic also coerces symbols,
  // strings, integers and vectors.
  return VMValue::boolean(args[0].is_keyword() || is_optic_object(vm, args[0]));
}

}  // namespace quarvel::natives
