// The interpreter loop: executes the instructions of the top frame until the frame count comes
// down to the caller's depth, an effect is performed or an error occurs. Everything hot is here;
// rare and allocating work is delegated to out-of-line helpers.
#include <algorithm>

// Keeps value copies field by field (see value_stack.h): merging them into vector moves would
// defeat store-to-load forwarding between consecutive instructions.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include "vm/arithmetic.h"
#include "vm/dispatch.h"
#include "vm/global_slot.h"
#include "vm/interpreter_internal.h"
#include "vm/value_stack.h"

namespace quarvel::vm::detail {

namespace {

// Runs the bytecode of the top call frame, dispatching on each instruction's opcode byte. It
// leaves when the frame count falls to state.base_depth (Returned, with state.value), when a
// perform suspends (Yielded), when an error is stored in state.error (Failed), or, in the
// single-step instantiation, after one instruction (Stepped). The top frame's code, constants, ip
// and fp are cached in locals; QV_RELOAD must refresh them after anything that can push, pop or
// reallocate frames, and the ip is written back before each call-out. Integer arithmetic and
// simple closure calls stay inline; the rest goes to the helpers above.
const char* const kMalformed = "malformed bytecode";

#if defined(__GNUC__) || defined(__clang__)
// Marks the stepped label as unused, so the normal instantiation, which never jumps there,
// compiles without a warning.
#define QV_LABEL_UNUSED __attribute__((unused))
#else
#define QV_LABEL_UNUSED
#endif

// Removes the top n values (all of them when fewer are present) into a persistent vector.
ValueVector take_top(VM& vm, std::size_t n) {
  ValueStack& stack = vm.stack;
  // Clamping n keeps from from going below zero; the taken values keep their stack order, bottom
  // first, in the vector.
  n = std::min(n, stack.size());
  const std::size_t from = stack.size() - n;
  ValueVector out = ValueVector::from_range(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  stack.resize(from);
  return out;
}

// MakeClosure: one positional clause of the prototype, shared by all its closures.
Status make_closure(VM& vm, std::uint32_t proto_idx, std::uint32_t upvalue_count) {
  if (proto_idx >= vm.prototypes.size()) return fail(VMError::type_error(kMalformed));
  // The cache is indexed by prototype and grown to the prototype count on demand; each entry is
  // built once and then shared by every closure made from that prototype.
  if (vm.single_clause_cache.size() <= proto_idx) vm.single_clause_cache.resize(vm.prototypes.size());
  ClauseList& clauses = vm.single_clause_cache[proto_idx];
  if (!clauses) {
    const Prototype& p = vm.prototypes[proto_idx];
    ClauseInfo clause;
    clause.proto_idx = proto_idx;
    clause.arity = p.arity;
    clause.is_variadic = p.is_variadic;
    clauses = std::make_shared<const std::vector<ClauseInfo>>(1, std::move(clause));
  }
  ValueStack& stack = vm.stack;
  // The captured upvalues are the top n stack values, taken in stack order and then removed, so
  // upvalue 0 is the deepest of them; n is clamped to the stack size.
  const std::size_t n = std::min<std::size_t>(upvalue_count, stack.size());
  Closure closure{clauses, std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.alloc(HeapObject(std::move(closure)))));
  return Unit{};
}

// MakeMultiClosure: the clauses of a closure template constant.
Status make_multi_closure(VM& vm, VMValue constant, std::uint32_t upvalue_count) {
  // The constant must be a heap reference to a ClosureTemplate; the new closure takes a copy of
  // the template's clause list handle rather than rebuilding the clauses.
  if (!constant.is_heap_ref()) return fail(VMError::type_error("expected closure template constant"));
  const HeapObject* obj = vm.heap.get(constant.heap_key());
  const ClosureTemplate* tmpl = obj ? obj->as_closure_template() : nullptr;
  if (!tmpl) return fail(VMError::type_error("expected closure template"));
  ValueStack& stack = vm.stack;
  const std::size_t n = std::min<std::size_t>(upvalue_count, stack.size());
  Closure closure{tmpl->clauses, std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.alloc(HeapObject(std::move(closure)))));
  return Unit{};
}

// MakeMap / MakeSet: keys are canonicalised where they sit, so they stay rooted meanwhile.
void make_map(VM& vm, std::size_t pairs) {
  ValueStack& stack = vm.stack;
  // Keys and values alternate, key first; masking the low bit of the stack size keeps n even when
  // fewer values are present, e.g. 2 pairs requested on a 3-value stack takes 2 values, one pair.
  const std::size_t n = std::min(pairs * 2, stack.size() & ~std::size_t{1});
  const std::size_t from = stack.size() - n;
  // Every key is canonicalised and written back to its slot before any insert, so the builder only
  // ever sees canonical keys.
  for (std::size_t i = from; i < stack.size(); i += 2) stack[i] = vm.canonicalize_key(stack[i]);
  ValueMap::Builder builder;
  for (std::size_t i = from; i < stack.size(); i += 2) builder.insert(stack[i], stack[i + 1]);
  stack.resize(from);
  // MakeMap runs its collection point before calling this function, while the entries are still on
  // the stack; by this line they have been popped.
  stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(builder.build()))));
}

void make_set(VM& vm, std::size_t count) {
  ValueStack& stack = vm.stack;
  const std::size_t n = std::min(count, stack.size());
  const std::size_t from = stack.size() - n;
  for (std::size_t i = from; i < stack.size(); ++i) stack[i] = vm.canonicalize_key(stack[i]);
  ValueSet::Builder builder;
  for (std::size_t i = from; i < stack.size(); ++i) builder.insert(stack[i]);
  stack.resize(from);
  stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(builder.build()))));
}

Status make_variant(VM& vm, TypeId type_id, std::uint8_t variant_idx) {
  const TypeDef* type = vm.type_registry.get(type_id);
  if (!type) return fail(VMError::type_error("unknown variant type"));
  if (variant_idx >= type->variants.size()) return fail(VMError::type_error(kMalformed));
  const VariantDef& def = type->variants[variant_idx];
  // A variant without fields is not allocated: the singleton key stored in its definition is
  // pushed, and a missing key counts as malformed bytecode.
  if (def.field_count() == 0) {
    if (!def.singleton_key) return fail(VMError::type_error(kMalformed));
    vm.stack.push_back(VMValue::heap_ref(*def.singleton_key));
    return Unit{};
  }
  ValueStack& stack = vm.stack;
  // The fields are the top field_count values in stack order, clamped to the stack size.
  const std::size_t n = std::min(def.field_count(), stack.size());
  VariantInstance instance{make_variant_tag(type_id, variant_idx),
                           std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(std::move(instance)))));
  return Unit{};
}

Status push_global_by_name(VM& vm, VMValue constant) {
  if (!constant.is_symbol()) return fail(VMError::type_error("expected symbol"));
  const auto it = vm.global_index.find(constant.symbol_key());
  // A name that is in the index but whose slot still holds the undefined marker fails the same way
  // as an unknown name.
  if (it == vm.global_index.end() || is_undefined_global(vm.globals[it->second]))
    return fail(VMError::undefined_global(std::string(vm.text_of(constant.symbol_key()))));
  vm.stack.push_back(vm.globals[it->second]);
  return Unit{};
}

// GetGlobalSlot of a slot that is reserved but not defined yet fails like an undefined name.
Status undefined_slot(const VM& vm, std::uint32_t slot) {
  // Searches the name index linearly only to name the slot in the error message; a slot with no
  // name is reported as malformed bytecode.
  for (const auto& [name, s] : vm.global_index)
    if (s == slot) return fail(VMError::undefined_global(std::string(vm.text_of(name))));
  return fail(VMError::type_error(kMalformed));
}

// The slow paths of the numeric operations: pop the operands, push the result.
Status binary_slow(VM& vm, ValueResult (*op)(VMValue, VMValue)) {
  if (!vm.stack.has_at_least(2)) return fail(VMError::stack_underflow());
  // The right operand is on top, so b is popped first and op receives the operands in source
  // order; on failure both are already gone from the stack.
  const VMValue b = vm.stack.top();
  vm.stack.pop_back();
  const VMValue a = vm.stack.top();
  vm.stack.pop_back();
  auto result = op(a, b);
  if (!result) return fail(std::move(result).error());
  vm.stack.push_back(*result);
  return Unit{};
}

Status negate_slow(VM& vm) {
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue a = vm.stack.top();
  vm.stack.pop_back();
  auto result = arith_neg(a);
  if (!result) return fail(std::move(result).error());
  vm.stack.push_back(*result);
  return Unit{};
}

Status compare_slow(VM& vm, Comparison which) {
  if (!vm.stack.has_at_least(2)) return fail(VMError::stack_underflow());
  const VMValue b = vm.stack.top();
  vm.stack.pop_back();
  const VMValue a = vm.stack.top();
  vm.stack.pop_back();
  auto result = arith_compare(which, a, b);
  if (!result) return fail(std::move(result).error());
  vm.stack.push_back(VMValue::boolean(*result));
  return Unit{};
}

Status malformed() { return fail(VMError::type_error(kMalformed)); }
Status underflow() { return fail(VMError::stack_underflow()); }
Status too_many_calls() { return fail(VMError::stack_overflow(kTooManyCalls)); }
Status no_local(std::size_t slot, std::size_t len) {
  return fail(VMError::index_out_of_bounds(static_cast<std::int64_t>(slot), len));
}
Status upvalue_closure_missing(bool has_closure) {
  return fail(VMError::type_error(has_closure ? "expected closure" : "no closure for upvalue access"));
}

// SetGlobal / DefGlobal; defining a global to an unnamed effect names the effect.
Status define_global(VM& vm, VMValue constant) {
  if (!constant.is_symbol()) return fail(VMError::type_error("expected symbol"));
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  // Only an effect whose name is still empty takes this symbol, so an effect bound to a second
  // global keeps its first name.
  if (value.is_heap_ref()) {
    HeapObject* obj = vm.heap.get_mut(value.heap_key());
    if (Effect* effect = obj ? obj->as_effect() : nullptr; effect && !effect->name)
      effect->name = constant.symbol_key();
  }
  vm.set_global(constant.symbol_key(), value);
  return Unit{};
}

// A frame with return_at_ip reached it: it returns by itself (the end of a resumed region); the
// value is pushed for the frame below (the loop checks the depth).
Status finish_self_return(VM& vm) {
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  const CallFrame frame = vm.frames.back();
  vm.frames.pop_back();
  // When cleanup_fp is set, it overrides fp as the height the stack is cut to; the min keeps
  // resize from growing the stack.
  vm.stack.resize(std::min<std::size_t>(frame.cleanup_fp.value_or(frame.fp), vm.stack.size()));
  // The handler index is bounds-checked before the handler is masked again, so an index past the
  // handler list is ignored.
  if (frame.remask_handler_idx && *frame.remask_handler_idx < vm.handlers.size())
    vm.handlers[*frame.remask_handler_idx].masked = true;
  vm.stack.push_back(value);
  return Unit{};
}

// Return of a frame that carries a handler guard or a handler to mask again.
Status return_special(VM& vm, VMValue value) {
  const CallFrame popped = vm.frames.back();
  vm.frames.pop_back();
  if (popped.remask_handler_idx && *popped.remask_handler_idx < vm.handlers.size())
    vm.handlers[*popped.remask_handler_idx].masked = true;
  // Handler-clause frames finish in return_from_handler_clause, which gets the popped frame and
  // the value; other frames drop their locals and push the value for the caller.
  if (popped.handler_guard) return return_from_handler_clause(vm, popped, value);
  vm.stack.resize(std::min<std::size_t>(popped.fp, vm.stack.size()));
  vm.stack.push_back(value);
  return Unit{};
}

// Runs a call-out that may fail. Out of line, so the error it may carry takes no room in the
// dispatch loop's frame, which nested runs stack up on the C++ stack.
template <class F>
[[gnu::noinline]] bool succeeded(LoopState& state, F&& call) {
  // status is only moved into state.error on failure; the boolean tells the caller whether to
  // leave the loop.
  Status status = call();
  if (status) [[likely]]
    return true;
  state.error.emplace(std::move(status).error());
  return false;
}

}  // namespace

template <bool kSingleStep>
LoopExit interpret(VM& vm, LoopState& state) {
  QV_DISPATCH_TABLE;
  ValueStack& stack = vm.stack;
  FrameStack& frames = vm.frames;

  // With no frame there is nothing to run; the underflow error is stored through succeeded, and
  // its false result is ignored here.
  if (frames.empty()) {
    succeeded(state, [] { return underflow(); });
    return LoopExit::Failed;
  }

  // The top frame, cached; reloaded whenever the frame stack may have changed.
  CallFrame* frame;
  const Instruction* code;
  const Instruction* ip;
  // QV_NEXT compares ip with stop_ip before each fetch, which is how a frame with return_at_ip
  // ends without executing a Return.
  const Instruction* stop_ip;  // the frame's return_at_ip, or null
  const VMValue* constants;
  std::uint32_t code_size;
  std::uint32_t fp;
  // Reset to null on every reload, so upvalue access never uses the closure of a previous frame.
  Closure* closure;  // the frame's closure, looked up on the first upvalue access
  Instruction word;
  std::uint8_t op;
  [[maybe_unused]] bool did_step = false;

// frame points into the frame stack and code and constants into the current prototype, so all of
// them must be refreshed after any push, pop or growth of the frame stack.
#define QV_RELOAD()                                                         \
  do {                                                                      \
    frame = &frames.back();                                                 \
    const Prototype& proto_ = vm.prototypes[frame->proto_idx];             \
    code = proto_.code.data();                                              \
    code_size = static_cast<std::uint32_t>(proto_.code.size());            \
    constants = proto_.constants.data();                                    \
    ip = code + frame->ip;                                                  \
    stop_ip = frame->return_at_ip ? code + *frame->return_at_ip : nullptr;  \
    fp = frame->fp;                                                         \
    closure = nullptr;                                                      \
  } while (0)

// Stores ip as an offset from code, so the saved position survives a reload of the code pointer.
#define QV_SAVE_IP() (frame->ip = static_cast<std::uint32_t>(ip - code))

// Runs a call-out returning Status; on failure leaves with ip past the failing instruction (where
// make_error expects it). The frame pointer must be current when this starts.
#define QV_DO(expr)                                                          \
  do {                                                                       \
    QV_SAVE_IP();                                                            \
    if (QV_UNLIKELY(!succeeded(state, [&]() { return expr; }))) return LoopExit::Failed; \
  } while (0)

// Expands to a bare if statement, so it must not be followed by an else.
#define QV_NEED(n) \
  if (QV_UNLIKELY(!stack.has_at_least(n))) QV_DO(underflow())

// After a call-out that may have popped frames (a native tail call, a handler return, a
// continuation): leave when the caller's depth is reached, else continue in the top frame.
#define QV_AFTER_FRAME_CHANGE()                                    \
  do {                                                             \
    if (QV_UNLIKELY(frames.size() <= state.base_depth)) {          \
      if (stack.empty()) {                                         \
        succeeded(state, [] { return underflow(); });              \
        return LoopExit::Failed;                                   \
      }                                                            \
      state.value = stack.top();                                   \
      stack.pop_back();                                            \
      return LoopExit::Returned;                                   \
    }                                                              \
    QV_RELOAD();                                                   \
  } while (0)

// Offsets are relative to ip after the fetch, one past the jump instruction, so an offset of -1
// lands on the jump itself; targets outside 0..code_size-1 are reported as malformed.
#define QV_JUMP(offset)                                                            \
  do {                                                                             \
    const std::int64_t target_ = (ip - code) + static_cast<std::int64_t>(offset); \
    if (QV_UNLIKELY(target_ < 0 || target_ >= code_size)) QV_DO(malformed());     \
    ip = code + target_;                                                           \
  } while (0)

// Resolves the frame's closure once and caches it in closure; a frame with no closure key, or
// whose key is not a closure, fails.
#define QV_UPVALUES()                                                              \
  do {                                                                             \
    if (!closure) {                                                                \
      HeapObject* obj_ = frame->closure ? vm.heap.get_mut(*frame->closure) : nullptr; \
      closure = obj_ ? obj_->as_closure() : nullptr;                               \
      if (!closure) QV_DO(upvalue_closure_missing(frame->closure.has_value()));    \
    }                                                                              \
  } while (0)

// In single-step mode the first expansion only sets did_step and lets one instruction through; the
// next one jumps to stepped, so exactly one instruction runs.
#define QV_NEXT()                                     \
  do {                                                \
    if constexpr (kSingleStep) {                      \
      if (did_step) goto stepped;                     \
      did_step = true;                                \
    }                                                 \
    if (QV_UNLIKELY(ip == stop_ip)) goto self_return; \
    word = *ip++;                                     \
    op = op_byte(word);                               \
  } while (0)

// Integer fast path inline, everything else through the numeric rules.
#define QV_ARITH(int_expr, slow_fn)                              \
  {                                                              \
    QV_NEED(2);                                                  \
    VMValue& a_ = stack[stack.size() - 2];                       \
    const VMValue b_ = stack.top();                              \
    if (QV_LIKELY(a_.is_int() && b_.is_int())) {                 \
      const std::int64_t x = a_.int_value(), y = b_.int_value(); \
      a_ = VMValue::integer(int_expr);                           \
      stack.pop_back();                                          \
      vm_break;                                                  \
    }                                                            \
    QV_DO(binary_slow(vm, slow_fn));                             \
    vm_break;                                                    \
  }

// Integer operands are compared inline with int_op, writing the boolean over the left operand; any
// other pair goes to arith_compare, whose failure is passed on.
#define QV_COMPARE(int_op, which)                                  \
  {                                                                \
    QV_NEED(2);                                                    \
    VMValue& a_ = stack[stack.size() - 2];                         \
    const VMValue b_ = stack.top();                                \
    if (QV_LIKELY(a_.is_int() && b_.is_int())) {                   \
      a_ = VMValue::boolean(a_.int_value() int_op b_.int_value()); \
      stack.pop_back();                                            \
      vm_break;                                                    \
    }                                                              \
    QV_DO(compare_slow(vm, Comparison::which));                    \
    vm_break;                                                      \
  }

  // Loads the top frame before the first fetch; the loop is then left only through return
  // statements and the labels below it.
  QV_RELOAD();
  for (;;) {
  next_instruction:
    QV_NEXT();
    vm_dispatch(op) {
      vm_case(Const) {
        stack.push_back(constants[operand_u16(word)]);
        vm_break;
      }
      vm_case(Pop) {
        QV_NEED(1);
        stack.pop_back();
        vm_break;
      }
      vm_case(Dup) {
        QV_NEED(1);
        stack.push_slot(stack.size() - 1);
        vm_break;
      }
      vm_case(GetLocal) {
        // Locals are addressed from fp, the frame's base on the value stack; e.g. fp 10 and
        // operand 2 read slot 12, and a slot at or beyond the stack size fails with an index
        // error.
        const std::size_t slot = fp + operand_a(word);
        if (QV_UNLIKELY(!stack.in_range(slot))) QV_DO(no_local(slot, stack.size()));
        stack.push_slot(slot);
        vm_break;
      }
      vm_case(SetLocal) {
        QV_NEED(1);
        const VMValue v = stack.top();
        stack.pop_back();
        const std::size_t slot = fp + operand_a(word);
        if (QV_UNLIKELY(!stack.in_range(slot))) QV_DO(no_local(slot, stack.size()));
        stack.store(slot, v);
        vm_break;
      }
      vm_case(GetUpvalue) {
        QV_UPVALUES();
        const std::uint8_t index = operand_a(word);
        if (QV_UNLIKELY(index >= closure->upvalues.size())) QV_DO(malformed());
        stack.push_back(closure->upvalues[index]);
        vm_break;
      }
      vm_case(SetUpvalue) {
        QV_NEED(1);
        QV_UPVALUES();
        const std::uint8_t index = operand_a(word);
        if (QV_UNLIKELY(index >= closure->upvalues.size())) QV_DO(malformed());
        // The write goes into the closure heap object, so every later call of the same closure
        // reads the new value.
        closure->upvalues[index] = stack.top();
        stack.pop_back();
        vm_break;
      }
      vm_case(GetGlobal) {
        QV_DO(push_global_by_name(vm, constants[operand_u16(word)]));
        vm_break;
      }
      vm_case(SetGlobal) {
        QV_DO(define_global(vm, constants[operand_u16(word)]));
        vm_break;
      }
      // SetGlobal and DefGlobal run the same helper.
      vm_case(DefGlobal) {
        QV_DO(define_global(vm, constants[operand_u16(word)]));
        vm_break;
      }
      vm_case(Add) QV_ARITH(wrapping_add(x, y), arith_add)
      vm_case(Sub) QV_ARITH(wrapping_sub(x, y), arith_sub)
      vm_case(Mul) QV_ARITH(wrapping_mul(x, y), arith_mul)
      vm_case(Div) {
        // Division and remainder have no inline integer path; every operand pair goes through
        // arith_div or arith_rem.
        QV_DO(binary_slow(vm, arith_div));
        vm_break;
      }
      vm_case(Rem) {
        QV_DO(binary_slow(vm, arith_rem));
        vm_break;
      }
      vm_case(Neg) {
        QV_NEED(1);
        VMValue& a = stack.back();
        // An integer is negated in place, without a pop and push.
        if (QV_LIKELY(a.is_int())) {
          a = VMValue::integer(wrapping_neg(a.int_value()));
          vm_break;
        }
        QV_DO(negate_slow(vm));
        vm_break;
      }
      vm_case(Eq) {
        QV_NEED(2);
        const VMValue b = stack.top();
        stack.pop_back();
        VMValue& a = stack.back();
        // Two integers compare by value directly; any other pair goes to vm.values_equal, and the
        // result replaces the left operand.
        a = VMValue::boolean((a.is_int() && b.is_int()) ? a.int_value() == b.int_value() : vm.values_equal(a, b));
        vm_break;
      }
      vm_case(Ne) {
        QV_NEED(2);
        const VMValue b = stack.top();
        stack.pop_back();
        VMValue& a = stack.back();
        a = VMValue::boolean((a.is_int() && b.is_int()) ? a.int_value() != b.int_value() : !vm.values_equal(a, b));
        vm_break;
      }
      vm_case(Lt) QV_COMPARE(<, Lt)
      vm_case(Le) QV_COMPARE(<=, Le)
      vm_case(Gt) QV_COMPARE(>, Gt)
      vm_case(Ge) QV_COMPARE(>=, Ge)
      vm_case(Not) {
        QV_NEED(1);
        stack.back() = VMValue::boolean(stack.back().is_falsy());
        vm_break;
      }
      vm_case(Jump) {
        QV_JUMP(operand_i16(word));
        vm_break;
      }
      vm_case(JumpIfFalse) {
        QV_NEED(1);
        // The condition is popped whether or not the jump is taken.
        const bool falsy = stack.back().is_falsy();
        stack.pop_back();
        if (falsy) QV_JUMP(operand_i16(word));
        vm_break;
      }
      vm_case(JumpIfTrue) {
        QV_NEED(1);
        const bool truthy = stack.back().is_truthy();
        stack.pop_back();
        if (truthy) QV_JUMP(operand_i16(word));
        vm_break;
      }
      vm_case(Call) {
        const std::uint32_t argc = operand_a(word);
        QV_NEED(argc + 1);
        // Saving ip before the call lets the caller frame resume after Call once the callee
        // returns.
        QV_SAVE_IP();
        const VMValue callee = stack.top();
        stack.pop_back();
        // The arguments are the argc values just below the callee; base is the index of the first
        // one and becomes the callee's fp, so the arguments are its first locals.
        const std::uint32_t base = static_cast<std::uint32_t>(stack.size() - argc);
        if (QV_LIKELY(callee.is_heap_ref())) {
          const HeapObject* obj = vm.heap.get(callee.heap_key());
          if (const Closure* target = obj ? obj->as_closure() : nullptr) {
            // The common case: one positional clause of matching arity; the arguments stay in place.
            const ClauseInfo* clause = target->clauses->size() == 1 ? &(*target->clauses)[0] : nullptr;
            // The inline path needs a single clause with no patterns, no guard, no variadic tail
            // and exactly argc parameters; any other closure goes through enter_closure.
            if (clause && clause->patterns.empty() && !clause->is_variadic && !clause->guard_proto_idx &&
                clause->arity == argc && clause->proto_idx < vm.prototypes.size()) {
              // The frame reserves at least argc slots even if the prototype declares fewer
              // locals; e.g. locals 5 with argc 2 at base 20 grows the stack to 25, adding three
              // slots.
              const std::uint32_t slots = std::max<std::uint32_t>(vm.prototypes[clause->proto_idx].locals, argc);
              // Both the frame count and the stack height are checked against their limits before
              // anything is pushed.
              if (QV_UNLIKELY(frames.size() >= kMaxFrames || base + slots > kMaxStackSlots)) QV_DO(too_many_calls());
              stack.resize(base + slots);
              CallFrame& callee_frame = frames.push_default();
              callee_frame.fp = base;
              callee_frame.proto_idx = clause->proto_idx;
              callee_frame.closure = callee.heap_key();
              callee_frame.arg_count = static_cast<std::uint8_t>(argc);
              QV_RELOAD();
              vm_break;
            }
            QV_DO(enter_closure(vm, callee.heap_key(), argc, base, false));
            QV_RELOAD();
            vm_break;
          }
        }
        // Anything that is not a closure goes through call_value; QV_AFTER_FRAME_CHANGE then
        // either leaves the loop or reloads whatever frame is now on top.
        QV_DO(call_value(vm, callee, argc, false));
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(TailCall) {
        const std::uint32_t argc = operand_a(word);
        QV_NEED(argc + 1);
        const VMValue callee = stack.top();
        stack.pop_back();
        const std::uint32_t base = static_cast<std::uint32_t>(stack.size() - argc);
        if (QV_LIKELY(callee.is_heap_ref())) {
          const HeapObject* obj = vm.heap.get(callee.heap_key());
          // Every closure, single-clause or not, goes through enter_closure with the tail flag
          // set; there is no inline fast path here.
          if (obj && obj->as_closure()) {
            QV_DO(enter_closure(vm, callee.heap_key(), argc, base, true));
            QV_RELOAD();
            vm_break;
          }
        }
        QV_DO(call_value(vm, callee, argc, true));
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(Return) {
        QV_NEED(1);
        const VMValue value = stack.top();
        stack.pop_back();
        // Frames that guard a handler or must mask one again cannot take the plain path below,
        // which would skip that bookkeeping.
        if (QV_UNLIKELY(frame->handler_guard || frame->remask_handler_idx)) {
          QV_DO(return_special(vm, value));
          QV_AFTER_FRAME_CHANGE();
          vm_break;
        }
        // Cuts the stack back to the frame base, dropping locals and arguments; the min keeps
        // resize from growing a stack that is already shorter.
        stack.resize(std::min<std::size_t>(fp, stack.size()));
        frames.pop_back();
        // When the popped frame was the last one this run owns, the value goes to the caller of
        // interpret through state.value instead of onto the stack.
        if (QV_UNLIKELY(frames.size() <= state.base_depth)) {
          state.value = value;
          return LoopExit::Returned;
        }
        stack.push_back(value);
        QV_RELOAD();
        vm_break;
      }
      vm_case(MakeClosure) {
        QV_DO(make_closure(vm, operand_u16(word), operand_c(word)));
        vm_break;
      }
      vm_case(MakeMultiClosure) {
        QV_DO(make_multi_closure(vm, constants[operand_u16(word)], operand_c(word)));
        vm_break;
      }
      vm_case(MakeList) {
        // Loops that build collections without making closures must still free their garbage;
        // the elements are on the stack, so they are rooted.
        vm.collection_point();
        // No named locals with destructors in a case: an indirect goto may not leave their scope.
        stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::list(take_top(vm, operand_u16(word))))));
        vm_break;
      }
      vm_case(MakeVector) {
        vm.collection_point();
        stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::vector(take_top(vm, operand_u16(word))))));
        vm_break;
      }
      vm_case(MakeMap) {
        QV_SAVE_IP();
        vm.collection_point();  // the entries are on the stack
        make_map(vm, operand_u16(word));
        vm_break;
      }
      vm_case(MakeSet) {
        QV_SAVE_IP();
        vm.collection_point();
        make_set(vm, operand_u16(word));
        vm_break;
      }
      vm_case(PushHandler) {
        QV_DO(exec_push_handler(vm, constants[operand_u16(word)]));
        vm_break;
      }
      vm_case(PopHandler) {
        QV_DO(exec_pop_handler(vm));
        vm_break;
      }
      vm_case(Perform) {
        // Once exec_perform succeeds, the loop always leaves with Yielded; this form passes no
        // operation constant, unlike PerformOp, which takes both constants from operands a and b.
        QV_DO(exec_perform(vm, constants[operand_u16(word)], std::nullopt, operand_c(word), state.yield));
        return LoopExit::Yielded;
      }
      vm_case(Resume) {
        // exec_resume may change the frame stack, so the depth check and reload follow it.
        QV_DO(exec_resume(vm));
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(PerformOp) {
        QV_DO(exec_perform(vm, constants[operand_a(word)], constants[operand_b(word)], operand_c(word), state.yield));
        return LoopExit::Yielded;
      }
      vm_case(CallNative) {
        QV_DO(vm.do_call_native(operand_u16(word), operand_c(word)));
        QV_RELOAD();  // a native may have run nested code that grew the frame array
        vm_break;
      }
      vm_case(GetGlobalSlot) {
        const std::uint32_t slot = operand_u16(word);
        // A slot past the end of the globals, or one still undefined, is turned into an error by
        // undefined_slot, which looks up a name for the message.
        if (QV_UNLIKELY(slot >= vm.globals.size() || is_undefined_global(vm.globals[slot])))
          QV_DO(undefined_slot(vm, slot));
        stack.push_back(vm.globals[slot]);
        vm_break;
      }
      vm_case(MakeVariant) {
        vm.collection_point();  // the fields are on the stack
        QV_DO(make_variant(vm, operand_u16(word), operand_c(word)));
        vm_break;
      }
      vm_default {
        QV_DO(fail(VMError::invalid_opcode(op)));
      }
    }
  }

self_return : {
  // Reached from QV_NEXT when ip hits stop_ip; QV_DO saves ip, then the finished frame's value is
  // handed to the frame below.
  QV_DO(finish_self_return(vm));
  QV_AFTER_FRAME_CHANGE();
  // In single-step mode, finishing a self return counts as the step, so the loop is left without
  // fetching another instruction.
  if constexpr (kSingleStep) return LoopExit::Stepped;
  goto next_instruction;
}

stepped:
  QV_LABEL_UNUSED;  // reached in single-step mode only
  // ip still points at the next unexecuted instruction, since QV_NEXT jumped here before fetching,
  // so the next run resumes there.
  QV_SAVE_IP();
  return LoopExit::Stepped;

#undef QV_RELOAD
#undef QV_SAVE_IP
#undef QV_DO
#undef QV_NEED
#undef QV_AFTER_FRAME_CHANGE
#undef QV_JUMP
#undef QV_UPVALUES
#undef QV_NEXT
#undef QV_ARITH
#undef QV_COMPARE
}

// Explicit instantiations of the normal loop and the single-step loop.
template LoopExit interpret<false>(VM& vm, LoopState& state);
template LoopExit interpret<true>(VM& vm, LoopState& state);

}  // namespace quarvel::vm::detail
