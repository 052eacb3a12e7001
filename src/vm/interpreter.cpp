// The interpreter loop: executes the instructions of the top frame until the frame count comes
// down to the caller's depth, an effect is performed or an error occurs. Everything hot is here;
// rare and allocating work is delegated to out-of-line helpers.
#include <algorithm>

#include "vm/arithmetic.h"
#include "vm/dispatch.h"
#include "vm/global_slot.h"
#include "vm/interpreter_internal.h"

namespace quarvel::vm::detail {

namespace {

const char* const kMalformed = "malformed bytecode";

#if defined(__GNUC__) || defined(__clang__)
#define QV_LABEL_UNUSED __attribute__((unused))
#else
#define QV_LABEL_UNUSED
#endif

// Removes the top n values (all of them when fewer are present) into a persistent vector.
ValueVector take_top(VM& vm, std::size_t n) {
  std::vector<VMValue>& stack = vm.stack;
  n = std::min(n, stack.size());
  const std::size_t from = stack.size() - n;
  ValueVector out = ValueVector::from_range(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
  stack.resize(from);
  return out;
}

// MakeClosure: one positional clause of the prototype, shared by all its closures.
Status make_closure(VM& vm, std::uint32_t proto_idx, std::uint32_t upvalue_count) {
  if (proto_idx >= vm.prototypes.size()) return fail(VMError::type_error(kMalformed));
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
  std::vector<VMValue>& stack = vm.stack;
  const std::size_t n = std::min<std::size_t>(upvalue_count, stack.size());
  Closure closure{clauses, std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.alloc(HeapObject(std::move(closure)))));
  return Unit{};
}

// MakeMultiClosure: the clauses of a closure template constant.
Status make_multi_closure(VM& vm, VMValue constant, std::uint32_t upvalue_count) {
  if (!constant.is_heap_ref()) return fail(VMError::type_error("expected closure template constant"));
  const HeapObject* obj = vm.heap.get(constant.heap_key());
  const ClosureTemplate* tmpl = obj ? obj->as_closure_template() : nullptr;
  if (!tmpl) return fail(VMError::type_error("expected closure template"));
  std::vector<VMValue>& stack = vm.stack;
  const std::size_t n = std::min<std::size_t>(upvalue_count, stack.size());
  Closure closure{tmpl->clauses, std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.alloc(HeapObject(std::move(closure)))));
  return Unit{};
}

// MakeMap / MakeSet: keys are canonicalised where they sit, so they stay rooted meanwhile.
void make_map(VM& vm, std::size_t pairs) {
  std::vector<VMValue>& stack = vm.stack;
  const std::size_t n = std::min(pairs * 2, stack.size() & ~std::size_t{1});
  const std::size_t from = stack.size() - n;
  for (std::size_t i = from; i < stack.size(); i += 2) stack[i] = vm.canonicalize_key(stack[i]);
  ValueMap::Builder builder;
  for (std::size_t i = from; i < stack.size(); i += 2) builder.insert(stack[i], stack[i + 1]);
  stack.resize(from);
  stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(builder.build()))));
}

void make_set(VM& vm, std::size_t count) {
  std::vector<VMValue>& stack = vm.stack;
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
  if (def.field_count() == 0) {
    if (!def.singleton_key) return fail(VMError::type_error(kMalformed));
    vm.stack.push_back(VMValue::heap_ref(*def.singleton_key));
    return Unit{};
  }
  std::vector<VMValue>& stack = vm.stack;
  const std::size_t n = std::min(def.field_count(), stack.size());
  VariantInstance instance{make_variant_tag(type_id, variant_idx),
                           std::vector<VMValue>(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end())};
  stack.resize(stack.size() - n);
  stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(std::move(instance)))));
  return Unit{};
}

Result<VMValue, VMError> global_by_name(VM& vm, VMValue constant) {
  if (!constant.is_symbol()) return fail(VMError::type_error("expected symbol"));
  const auto it = vm.global_index.find(constant.symbol_key());
  if (it == vm.global_index.end() || is_undefined_global(vm.globals[it->second]))
    return fail(VMError::undefined_global(std::string(vm.text_of(constant.symbol_key()))));
  return vm.globals[it->second];
}

// GetGlobalSlot of a slot that is reserved but not defined yet fails like an undefined name.
VMError undefined_slot(const VM& vm, std::uint32_t slot) {
  for (const auto& [name, s] : vm.global_index)
    if (s == slot) return VMError::undefined_global(std::string(vm.text_of(name)));
  return VMError::type_error(kMalformed);
}

// SetGlobal / DefGlobal; defining a global to an unnamed effect names the effect.
Status define_global(VM& vm, VMValue constant) {
  if (!constant.is_symbol()) return fail(VMError::type_error("expected symbol"));
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  if (value.is_heap_ref()) {
    HeapObject* obj = vm.heap.get_mut(value.heap_key());
    if (Effect* effect = obj ? obj->as_effect() : nullptr; effect && !effect->name)
      effect->name = constant.symbol_key();
  }
  vm.set_global(constant.symbol_key(), value);
  return Unit{};
}

// A frame with return_at_ip reached it: it returns by itself (the end of a resumed region).
Result<VMValue, VMError> finish_self_return(VM& vm) {
  if (vm.stack.empty()) return fail(VMError::stack_underflow());
  const VMValue value = vm.stack.back();
  vm.stack.pop_back();
  const CallFrame frame = vm.frames.back();
  vm.frames.pop_back();
  vm.stack.resize(std::min<std::size_t>(frame.cleanup_fp.value_or(frame.fp), vm.stack.size()));
  if (frame.remask_handler_idx && *frame.remask_handler_idx < vm.handlers.size())
    vm.handlers[*frame.remask_handler_idx].masked = true;
  return value;
}

}  // namespace

template <bool kSingleStep>
LoopExit interpret(VM& vm, LoopState& state) {
  QV_DISPATCH_TABLE;
  std::vector<VMValue>& stack = vm.stack;
  std::vector<CallFrame>& frames = vm.frames;

  if (frames.empty()) {
    state.error.emplace(VMError::stack_underflow());
    return LoopExit::Failed;
  }

  // The top frame, cached; reloaded whenever the frame stack may have changed.
  CallFrame* frame;
  const Instruction* code;
  const Instruction* ip;
  const Instruction* stop_ip;  // the frame's return_at_ip, or null
  const VMValue* constants;
  std::uint32_t code_size;
  std::uint32_t fp;
  Closure* closure;  // the frame's closure, looked up on the first upvalue access
  Instruction word;
  std::uint8_t op;
  [[maybe_unused]] bool did_step = false;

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

#define QV_SAVE_IP() (frame->ip = static_cast<std::uint32_t>(ip - code))

// Fails the current instruction (ip is left past it, where make_error expects it).
#define QV_FAIL(...)                      \
  do {                                    \
    QV_SAVE_IP();                         \
    state.error.emplace(__VA_ARGS__);     \
    return LoopExit::Failed;              \
  } while (0)
// Fails after a call-out, which saved ip itself beforehand.
#define QV_FAIL_SAVED(...)                \
  do {                                    \
    state.error.emplace(__VA_ARGS__);     \
    return LoopExit::Failed;              \
  } while (0)

#define QV_NEED(n) \
  if (QV_UNLIKELY(stack.size() < (n))) QV_FAIL(VMError::stack_underflow())

// After a call-out that may have popped frames (a native tail call, a handler return, a
// continuation): leave when the caller's depth is reached, else continue in the top frame.
#define QV_AFTER_FRAME_CHANGE()                             \
  do {                                                      \
    if (QV_UNLIKELY(frames.size() <= state.base_depth)) {   \
      if (stack.empty()) {                                  \
        state.error.emplace(VMError::stack_underflow());    \
        return LoopExit::Failed;                            \
      }                                                     \
      state.value = stack.back();                           \
      stack.pop_back();                                     \
      return LoopExit::Returned;                            \
    }                                                       \
    QV_RELOAD();                                            \
  } while (0)

#define QV_JUMP(offset)                                                                  \
  do {                                                                                   \
    const std::int64_t target_ = (ip - code) + static_cast<std::int64_t>(offset);       \
    if (QV_UNLIKELY(target_ < 0 || target_ >= code_size)) QV_FAIL(VMError::type_error(kMalformed)); \
    ip = code + target_;                                                                 \
  } while (0)

#define QV_UPVALUES()                                                           \
  do {                                                                          \
    if (!closure) {                                                             \
      if (!frame->closure) QV_FAIL(VMError::type_error("no closure for upvalue access")); \
      HeapObject* obj_ = vm.heap.get_mut(*frame->closure);                      \
      closure = obj_ ? obj_->as_closure() : nullptr;                            \
      if (!closure) QV_FAIL(VMError::type_error("expected closure"));           \
    }                                                                           \
  } while (0)

#define QV_NEXT()                                   \
  do {                                              \
    if constexpr (kSingleStep) {                    \
      if (did_step) goto stepped;                   \
      did_step = true;                              \
    }                                               \
    if (QV_UNLIKELY(ip == stop_ip)) goto self_return; \
    word = *ip++;                                   \
    op = op_byte(word);                             \
  } while (0)

// Integer fast path inline, everything else through the numeric rules.
#define QV_ARITH(int_expr, slow_fn)                                  \
  {                                                                  \
    QV_NEED(2);                                                      \
    VMValue& a_ = stack[stack.size() - 2];                           \
    const VMValue b_ = stack.back();                                 \
    if (QV_LIKELY(a_.is_int() && b_.is_int())) {                     \
      const std::int64_t x = a_.int_value(), y = b_.int_value();     \
      a_ = VMValue::integer(int_expr);                               \
      stack.pop_back();                                              \
      vm_break;                                                      \
    }                                                                \
    const VMValue a_copy_ = a_;                                      \
    stack.resize(stack.size() - 2);                                  \
    auto r_ = slow_fn(a_copy_, b_);                                  \
    if (!r_) QV_FAIL(std::move(r_).error());                         \
    stack.push_back(*r_);                                            \
    vm_break;                                                        \
  }

#define QV_COMPARE(int_op, which)                                              \
  {                                                                            \
    QV_NEED(2);                                                                \
    VMValue& a_ = stack[stack.size() - 2];                                     \
    const VMValue b_ = stack.back();                                           \
    if (QV_LIKELY(a_.is_int() && b_.is_int())) {                               \
      a_ = VMValue::boolean(a_.int_value() int_op b_.int_value());             \
      stack.pop_back();                                                        \
      vm_break;                                                                \
    }                                                                          \
    const VMValue a_copy_ = a_;                                                \
    stack.resize(stack.size() - 2);                                            \
    auto r_ = arith_compare(Comparison::which, a_copy_, b_);                   \
    if (!r_) QV_FAIL(std::move(r_).error());                                   \
    stack.push_back(VMValue::boolean(*r_));                                    \
    vm_break;                                                                  \
  }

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
        const VMValue v = stack.back();
        stack.push_back(v);
        vm_break;
      }
      vm_case(GetLocal) {
        const std::size_t slot = fp + operand_a(word);
        if (QV_UNLIKELY(slot >= stack.size()))
          QV_FAIL(VMError::index_out_of_bounds(static_cast<std::int64_t>(slot), stack.size()));
        const VMValue v = stack[slot];
        stack.push_back(v);
        vm_break;
      }
      vm_case(SetLocal) {
        QV_NEED(1);
        const VMValue v = stack.back();
        stack.pop_back();
        const std::size_t slot = fp + operand_a(word);
        if (QV_UNLIKELY(slot >= stack.size()))
          QV_FAIL(VMError::index_out_of_bounds(static_cast<std::int64_t>(slot), stack.size()));
        stack[slot] = v;
        vm_break;
      }
      vm_case(GetUpvalue) {
        QV_UPVALUES();
        const std::uint8_t index = operand_a(word);
        if (QV_UNLIKELY(index >= closure->upvalues.size())) QV_FAIL(VMError::type_error(kMalformed));
        stack.push_back(closure->upvalues[index]);
        vm_break;
      }
      vm_case(SetUpvalue) {
        QV_NEED(1);
        QV_UPVALUES();
        const std::uint8_t index = operand_a(word);
        if (QV_UNLIKELY(index >= closure->upvalues.size())) QV_FAIL(VMError::type_error(kMalformed));
        closure->upvalues[index] = stack.back();
        stack.pop_back();
        vm_break;
      }
      vm_case(GetGlobal) {
        auto r = global_by_name(vm, constants[operand_u16(word)]);
        if (!r) QV_FAIL(std::move(r).error());
        stack.push_back(*r);
        vm_break;
      }
      vm_case(SetGlobal) {
        auto r = define_global(vm, constants[operand_u16(word)]);
        if (!r) QV_FAIL(std::move(r).error());
        vm_break;
      }
      vm_case(DefGlobal) {
        auto r = define_global(vm, constants[operand_u16(word)]);
        if (!r) QV_FAIL(std::move(r).error());
        vm_break;
      }
      vm_case(Add) QV_ARITH(wrapping_add(x, y), arith_add)
      vm_case(Sub) QV_ARITH(wrapping_sub(x, y), arith_sub)
      vm_case(Mul) QV_ARITH(wrapping_mul(x, y), arith_mul)
      vm_case(Div) {
        QV_NEED(2);
        const VMValue b = stack.back();
        const VMValue a = stack[stack.size() - 2];
        stack.resize(stack.size() - 2);
        auto r = arith_div(a, b);
        if (!r) QV_FAIL(std::move(r).error());
        stack.push_back(*r);
        vm_break;
      }
      vm_case(Rem) {
        QV_NEED(2);
        const VMValue b = stack.back();
        const VMValue a = stack[stack.size() - 2];
        stack.resize(stack.size() - 2);
        auto r = arith_rem(a, b);
        if (!r) QV_FAIL(std::move(r).error());
        stack.push_back(*r);
        vm_break;
      }
      vm_case(Neg) {
        QV_NEED(1);
        VMValue& a = stack.back();
        if (QV_LIKELY(a.is_int())) {
          a = VMValue::integer(wrapping_neg(a.int_value()));
          vm_break;
        }
        const VMValue copy = a;
        stack.pop_back();
        auto r = arith_neg(copy);
        if (!r) QV_FAIL(std::move(r).error());
        stack.push_back(*r);
        vm_break;
      }
      vm_case(Eq) {
        QV_NEED(2);
        const VMValue b = stack.back();
        stack.pop_back();
        VMValue& a = stack.back();
        a = VMValue::boolean((a.is_int() && b.is_int()) ? a.int_value() == b.int_value() : vm.values_equal(a, b));
        vm_break;
      }
      vm_case(Ne) {
        QV_NEED(2);
        const VMValue b = stack.back();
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
        QV_SAVE_IP();
        const VMValue callee = stack.back();
        stack.pop_back();
        const std::uint32_t base = static_cast<std::uint32_t>(stack.size() - argc);
        if (QV_LIKELY(callee.is_heap_ref())) {
          const HeapObject* obj = vm.heap.get(callee.heap_key());
          if (const Closure* target = obj ? obj->as_closure() : nullptr) {
            // The common case: one positional clause of matching arity; the arguments stay in place.
            const ClauseInfo* clause = target->clauses->size() == 1 ? &(*target->clauses)[0] : nullptr;
            if (clause && clause->patterns.empty() && !clause->is_variadic && !clause->guard_proto_idx &&
                clause->arity == argc && clause->proto_idx < vm.prototypes.size()) {
              const std::uint32_t slots = std::max<std::uint32_t>(vm.prototypes[clause->proto_idx].locals, argc);
              if (QV_UNLIKELY(frames.size() >= kMaxFrames || base + slots > kMaxStackSlots))
                QV_FAIL_SAVED(VMError::stack_overflow(kTooManyCalls));
              stack.resize(base + slots);
              frames.push_back(make_frame(base, clause->proto_idx, callee.heap_key(), argc));
              QV_RELOAD();
              vm_break;
            }
            auto r = enter_closure(vm, callee.heap_key(), argc, base, false);
            if (!r) QV_FAIL_SAVED(std::move(r).error());
            QV_RELOAD();
            vm_break;
          }
        }
        auto r = call_value(vm, callee, argc, false);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(TailCall) {
        const std::uint32_t argc = operand_a(word);
        QV_NEED(argc + 1);
        QV_SAVE_IP();
        const VMValue callee = stack.back();
        stack.pop_back();
        const std::uint32_t base = static_cast<std::uint32_t>(stack.size() - argc);
        if (QV_LIKELY(callee.is_heap_ref())) {
          const HeapObject* obj = vm.heap.get(callee.heap_key());
          if (obj && obj->as_closure()) {
            auto r = enter_closure(vm, callee.heap_key(), argc, base, true);
            if (!r) QV_FAIL_SAVED(std::move(r).error());
            QV_RELOAD();
            vm_break;
          }
        }
        auto r = call_value(vm, callee, argc, true);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(Return) {
        QV_NEED(1);
        const VMValue value = stack.back();
        stack.pop_back();
        if (QV_UNLIKELY(frame->handler_guard || frame->remask_handler_idx)) {
          QV_SAVE_IP();
          const CallFrame popped = *frame;
          frames.pop_back();
          if (popped.remask_handler_idx && *popped.remask_handler_idx < vm.handlers.size())
            vm.handlers[*popped.remask_handler_idx].masked = true;
          if (popped.handler_guard) {
            auto r = return_from_handler_clause(vm, popped, value);
            if (!r) QV_FAIL_SAVED(std::move(r).error());
          } else {
            stack.resize(std::min<std::size_t>(popped.fp, stack.size()));
            stack.push_back(value);
          }
          QV_AFTER_FRAME_CHANGE();
          vm_break;
        }
        stack.resize(std::min<std::size_t>(fp, stack.size()));
        frames.pop_back();
        if (QV_UNLIKELY(frames.size() <= state.base_depth)) {
          state.value = value;
          return LoopExit::Returned;
        }
        stack.push_back(value);
        QV_RELOAD();
        vm_break;
      }
      vm_case(MakeClosure) {
        QV_SAVE_IP();
        auto r = make_closure(vm, operand_u16(word), operand_c(word));
        if (!r) QV_FAIL(std::move(r).error());
        vm_break;
      }
      vm_case(MakeMultiClosure) {
        QV_SAVE_IP();
        auto r = make_multi_closure(vm, constants[operand_u16(word)], operand_c(word));
        if (!r) QV_FAIL(std::move(r).error());
        vm_break;
      }
      vm_case(MakeList) {
        ValueVector items = take_top(vm, operand_u16(word));
        stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::list(std::move(items)))));
        vm_break;
      }
      vm_case(MakeVector) {
        ValueVector items = take_top(vm, operand_u16(word));
        stack.push_back(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::vector(std::move(items)))));
        vm_break;
      }
      vm_case(MakeMap) {
        QV_SAVE_IP();
        make_map(vm, operand_u16(word));
        vm_break;
      }
      vm_case(MakeSet) {
        QV_SAVE_IP();
        make_set(vm, operand_u16(word));
        vm_break;
      }
      vm_case(PushHandler) {
        QV_SAVE_IP();
        auto r = exec_push_handler(vm, constants[operand_u16(word)]);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        vm_break;
      }
      vm_case(PopHandler) {
        QV_SAVE_IP();
        auto r = exec_pop_handler(vm);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        vm_break;
      }
      vm_case(Perform) {
        QV_SAVE_IP();
        auto r = exec_perform(vm, constants[operand_u16(word)], std::nullopt, operand_c(word), state.yield);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        return LoopExit::Yielded;
      }
      vm_case(Resume) {
        QV_SAVE_IP();
        auto r = exec_resume(vm);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        QV_AFTER_FRAME_CHANGE();
        vm_break;
      }
      vm_case(PerformOp) {
        QV_SAVE_IP();
        auto r = exec_perform(vm, constants[operand_a(word)], constants[operand_b(word)], operand_c(word),
                              state.yield);
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        return LoopExit::Yielded;
      }
      vm_case(CallNative) {
        QV_SAVE_IP();
        auto r = vm.do_call_native(operand_u16(word), operand_c(word));
        if (!r) QV_FAIL_SAVED(std::move(r).error());
        QV_RELOAD();  // a native may have run nested code that grew the frame array
        vm_break;
      }
      vm_case(GetGlobalSlot) {
        const std::uint32_t slot = operand_u16(word);
        if (QV_UNLIKELY(slot >= vm.globals.size() || is_undefined_global(vm.globals[slot])))
          QV_FAIL(undefined_slot(vm, slot));
        stack.push_back(vm.globals[slot]);
        vm_break;
      }
      vm_case(MakeVariant) {
        auto r = make_variant(vm, operand_u16(word), operand_c(word));
        if (!r) QV_FAIL(std::move(r).error());
        vm_break;
      }
      vm_default {
        QV_FAIL(VMError::invalid_opcode(op));
      }
    }
  }

self_return : {
  QV_SAVE_IP();
  auto r = finish_self_return(vm);
  if (!r) QV_FAIL_SAVED(std::move(r).error());
  stack.push_back(*r);
  QV_AFTER_FRAME_CHANGE();
  if constexpr (kSingleStep) return LoopExit::Stepped;
  goto next_instruction;
}

stepped:
  QV_LABEL_UNUSED;  // reached in single-step mode only
  QV_SAVE_IP();
  return LoopExit::Stepped;

#undef QV_RELOAD
#undef QV_SAVE_IP
#undef QV_FAIL
#undef QV_FAIL_SAVED
#undef QV_NEED
#undef QV_AFTER_FRAME_CHANGE
#undef QV_JUMP
#undef QV_UPVALUES
#undef QV_NEXT
#undef QV_ARITH
#undef QV_COMPARE
}

template LoopExit interpret<false>(VM& vm, LoopState& state);
template LoopExit interpret<true>(VM& vm, LoopState& state);

}  // namespace quarvel::vm::detail
