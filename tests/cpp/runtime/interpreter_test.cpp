// The interpreter on hand-assembled prototypes: single steps, invalid opcodes, stack underflow,
// jumps, tail calls in constant frame space, VM::apply on each kind of callee, and the order in
// which a new VM numbers its globals.
#include <gtest/gtest.h>

#include <cstring>

#include "natives/native_table.h"
#include "vm/vm.h"

namespace quarvel::vm {
namespace {

// make_proto fills the fields the tests need and leaves the rest of the Prototype at its defaults.
// Without extra arguments it has no constants, arity 0 and no locals.
Prototype make_proto(std::vector<Instruction> code, std::vector<VMValue> constants = {}, std::uint8_t arity = 0,
                     std::uint16_t locals = 0) {
  Prototype p;
  p.code = std::move(code);
  p.constants = std::move(constants);
  p.arity = arity;
  p.locals = locals;
  return p;
}

// raw wraps a bare opcode byte with no operand, so a test can write an opcode value that has no
// OpCode name.
Instruction raw(std::uint8_t op) { return op; }

// The operand stack copies values field by field at these offsets.
TEST(InterpreterTest, ValueLayoutMatchesTheStacksFieldCopies) {
  // The numerator and denominator use different byte patterns, so reading either one from the
  // wrong offset would give the wrong number.
  const VMValue ratio = VMValue::ratio(0x0102030405060708, 0x1112131415161718);
  unsigned char bytes[sizeof(VMValue)];
  std::memcpy(bytes, &ratio, sizeof bytes);
  std::int64_t numer, denom;
  std::memcpy(&numer, bytes + value_fields::kPayloadOffset, 8);
  std::memcpy(&denom, bytes + value_fields::kDenomOffset, 8);
  EXPECT_EQ(bytes[value_fields::kTagOffset], static_cast<unsigned char>(ValueTag::Ratio));
  EXPECT_EQ(numer, 0x0102030405060708);
  EXPECT_EQ(denom, 0x1112131415161718);
  ValueStack stack;
  stack.push_back(ratio);
  // push_slot(0) copies slot 0 to a new top, so the copied value must equal the original.
  stack.push_slot(0);
  EXPECT_EQ(stack.top(), ratio);
  EXPECT_EQ(stack.at(0), ratio);
}

// run reports the bad opcode. The hand-driven step below then shows that ip has already moved to
// 1, past the word that failed.
TEST(InterpreterTest, InvalidOpcodeFailsWithIpPastTheWord) {
  VM vm;
  const auto idx = vm.add_prototype(make_proto({raw(43)}));
  auto result = vm.run(idx);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VMError::invalid_opcode(43));
  EXPECT_EQ(result.error().display(), "Invalid opcode: 43");

  // A frame pushed by hand lets step run the prototype with no arguments and no call setup.
  vm.frames.push_back(CallFrame{});
  vm.frames.back().proto_idx = idx;
  auto step = vm.step();
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error(), VMError::invalid_opcode(43));
  EXPECT_EQ(vm.frames.back().ip, 1u);
}

TEST(InterpreterTest, StepWithoutFramesIsStackUnderflow) {
  VM vm;
  auto step = vm.step();
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error(), VMError::stack_underflow());
}

// After the failure, run leaves neither values nor frames behind.
TEST(InterpreterTest, PopOfAnEmptyStackIsStackUnderflow) {
  VM vm;
  auto result = vm.run(vm.add_prototype(make_proto({encode(OpCode::Pop)})));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VMError::stack_underflow());
  EXPECT_TRUE(vm.stack.empty());
  EXPECT_TRUE(vm.frames.empty());
}

// Const 2, Const 3 and Add each return Continue, leaving 5 on the stack. Return then yields 5 and
// pops the only frame.
TEST(InterpreterTest, StepsOneInstructionAtATime) {
  VM vm;
  const auto idx = vm.add_prototype(make_proto(
      {encode_u16(OpCode::Const, 0), encode_u16(OpCode::Const, 1), encode(OpCode::Add), encode(OpCode::Return)},
      {VMValue::integer(2), VMValue::integer(3)}));
  vm.frames.push_back(CallFrame{});
  vm.frames.back().proto_idx = idx;
  for (int i = 0; i < 3; ++i) {
    auto step = vm.step();
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->kind, StepResult::Kind::Continue);
  }
  EXPECT_EQ(vm.stack.back(), VMValue::integer(5));
  auto last = vm.step();
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->kind, StepResult::Kind::Return);
  EXPECT_EQ(last->value, VMValue::integer(5));
  EXPECT_TRUE(vm.frames.empty());
}

// The offset counts from the instruction after the jump: Jump 1 at index 1 lands on index 3, so
// only Const 1 (8) is pushed.
TEST(InterpreterTest, JumpOffsetsAreRelativeToTheNextInstruction) {
  VM vm;
  // Jump 0 is a no-op; Jump 1 skips the Const 7.
  const auto idx = vm.add_prototype(make_proto({encode_i16(OpCode::Jump, 0), encode_i16(OpCode::Jump, 1),
                                                encode_u16(OpCode::Const, 0), encode_u16(OpCode::Const, 1),
                                                encode(OpCode::Return)},
                                               {VMValue::integer(7), VMValue::integer(8)}));
  auto result = vm.run(idx);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, VMValue::integer(8));
}

TEST(InterpreterTest, RunPassesArgumentsAndCollectsRestArguments) {
  VM vm;
  // The prototype has arity 1 with two locals and is variadic. Local 0 takes the first argument,
  // and local 1, which it returns, gets the rest. With 1 2 3, that rest is a two-element seq.
  Prototype p = make_proto({encode_u16(OpCode::GetLocal, 1), encode(OpCode::Return)}, {}, 1, 2);
  p.is_variadic = true;
  const auto idx = vm.add_prototype(std::move(p));
  const VMValue args[] = {VMValue::integer(1), VMValue::integer(2), VMValue::integer(3)};
  auto result = vm.run(idx, args);
  ASSERT_TRUE(result.ok());
  const HeapObject* rest = vm.heap.get(result->heap_key());
  ASSERT_TRUE(rest && rest->as_seq());
  EXPECT_EQ(rest->as_seq()->data.size(), 2u);
  auto too_few = vm.run(idx, {});
  ASSERT_FALSE(too_few.ok());
  EXPECT_EQ(too_few.error().kind, VMError::arity_mismatch(1, 0));
}

// f(n) = n == 0 ? :done : f(n - 1) as a real tail call: more iterations than the frame limit,
// all in one frame.
TEST(InterpreterTest, TailCallsRunInConstantFrameSpace) {
  VM vm;
  const StringKey f = vm.intern("f");
  const VMValue done = VMValue::keyword(vm.intern("done"));
  // If n equals 0, JumpIfFalse 2 does not jump, and :done is returned. Otherwise the jump skips
  // Const 1 and Return, and n - 1 goes with the global named by constant 3, the symbol f, into
  // TailCall 1.
  const auto body = vm.add_prototype(make_proto(
      {encode_u16(OpCode::GetLocal, 0), encode_u16(OpCode::Const, 0), encode(OpCode::Eq),
       encode_i16(OpCode::JumpIfFalse, 2), encode_u16(OpCode::Const, 1), encode(OpCode::Return),
       encode_u16(OpCode::GetLocal, 0), encode_u16(OpCode::Const, 2), encode(OpCode::Sub),
       encode_u16(OpCode::GetGlobal, 3), encode(OpCode::TailCall, 1), encode(OpCode::Return)},
      {VMValue::integer(0), done, VMValue::integer(1), VMValue::symbol(f)}, 1, 1));
  // top pushes kMaxFrames + 50000, makes a closure of body, and calls it once with that count.
  // That is more iterations than frames allowed, so only reusing the frame can finish.
  const auto top = vm.add_prototype(make_proto({encode_u16(OpCode::Const, 0), encode_u16(OpCode::MakeClosure, body),
                                                encode(OpCode::Call, 1), encode(OpCode::Return)},
                                               {VMValue::integer(kMaxFrames + 50000)}));
  // f must be defined before top runs, because body looks f up by name on every iteration. Dup
  // leaves one copy to return after DefGlobal consumes the other.
  auto closure = vm.run(vm.add_prototype(make_proto(
      {encode_u16(OpCode::MakeClosure, body), encode(OpCode::Dup), encode_u16(OpCode::DefGlobal, 0),
       encode(OpCode::Return)},
      {VMValue::symbol(f)})));
  ASSERT_TRUE(closure.ok());
  auto result = vm.run(top);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(*result, done);
  // The frames vector's capacity stays small, so the recursion never stacked frames.
  EXPECT_LT(vm.frames.capacity(), 1000u);
}

// A keyword applied to a map looks itself up, giving 1. Native index 18 applied to (1 1) must
// return 2. A set applied to a member returns that member, but takes exactly one argument.
TEST(InterpreterTest, ApplyCallsEachKindOfCallee) {
  VM vm;
  const VMValue k = VMValue::keyword(vm.intern("k"));
  ValueMap map = vm.map_insert(ValueMap(), k, VMValue::integer(1));
  const VMValue m = VMValue::heap_ref(vm.alloc(HeapObject(std::move(map))));
  const VMValue one = VMValue::integer(1);

  auto by_keyword = vm.apply(k, std::span<const VMValue>(&m, 1));
  ASSERT_TRUE(by_keyword.ok());
  EXPECT_EQ(*by_keyword, one);

  const VMValue plus = VMValue::native_fn(18);
  const VMValue two[] = {one, one};
  auto by_native = vm.apply(plus, two);
  ASSERT_TRUE(by_native.ok());
  EXPECT_EQ(*by_native, VMValue::integer(2));

  const VMValue set = VMValue::heap_ref(vm.alloc(HeapObject(ValueSet().insert(one))));
  auto by_set = vm.apply(set, std::span<const VMValue>(&one, 1));
  ASSERT_TRUE(by_set.ok());
  EXPECT_EQ(*by_set, one);
  auto set_arity = vm.apply(set, two);
  ASSERT_FALSE(set_arity.ok());
  EXPECT_EQ(set_arity.error(), VMError::arity_mismatch(1, 2));

  // Vectors and maps are callable by the interpreter but not through apply.
  const VMValue vec = vm.make_vector(std::span<const VMValue>(&one, 1));
  auto by_vector = vm.apply(vec, std::span<const VMValue>(&one, 1));
  ASSERT_FALSE(by_vector.ok());
  EXPECT_EQ(by_vector.error(), VMError::not_callable());
  EXPECT_EQ(vm.apply(m, std::span<const VMValue>(&k, 1)).error(), VMError::not_callable());
  // A plain integer is never callable, and none of these failures leaves frames or values behind.
  EXPECT_EQ(vm.apply(one, {}).error(), VMError::not_callable());
  EXPECT_TRUE(vm.frames.empty());
  EXPECT_TRUE(vm.stack.empty());
}

// The static native table fills slots 0 to kStaticNativeCount - 1 in table order, each holding
// native_fn with its own index.
TEST(InterpreterTest, NewVmNumbersGlobalsNativesThenEffectsThenOptics) {
  VM vm;
  const auto table = natives::build_native_table();
  ASSERT_EQ(table.size(), kStaticNativeCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto slot = vm.global_slot(vm.intern(table[i].name));
    ASSERT_TRUE(slot.has_value()) << table[i].name;
    EXPECT_EQ(*slot, i) << table[i].name;
    EXPECT_EQ(vm.globals[i], VMValue::native_fn(static_cast<NativeIndex>(i))) << table[i].name;
  }
  // Those nine names follow the natives in exactly this order and make up all remaining globals.
  // "deep" and "DEEP" hold the same value, and "each" holds the VM's optic_each.
  const char* const after[] = {"exn", "console", "random", "each", "_vals", "_keys", "deep", "DEEP", "_some"};
  for (std::size_t i = 0; i < std::size(after); ++i)
    EXPECT_EQ(vm.global_slot(vm.intern(after[i])), kStaticNativeCount + i) << after[i];
  EXPECT_EQ(vm.globals.size(), kStaticNativeCount + std::size(after));
  EXPECT_EQ(*vm.get_global(vm.intern("DEEP")), *vm.get_global(vm.intern("deep")));
  EXPECT_EQ(*vm.get_global(vm.intern("each")), VMValue::heap_ref(vm.optic_each));
  const HeapObject* exn = vm.heap.get(vm.get_global(vm.intern("exn"))->heap_key());
  ASSERT_TRUE(exn && exn->as_effect());
  EXPECT_EQ(exn->as_effect()->id, kExnEffectId);
  EXPECT_EQ(vm.effect_name_by_id(kConsoleEffectId), "console");
  // effect_name_by_id returns nullopt for an id no effect has.
  EXPECT_EQ(vm.effect_name_by_id(12345), std::nullopt);
}

}  // namespace
}  // namespace quarvel::vm
