// Instruction words, the opcode table and prototype operations.
#include <gtest/gtest.h>

#include "vm/opcode.h"
#include "vm/prototype.h"

namespace quarvel::vm {
namespace {

// Pins the opcode count and the numbers of several operations; reordering the enum would change
// these values and every encoded instruction.
TEST(OpCode, TableHasFortyThreeOperationsInOrder) {
  EXPECT_EQ(kOpCodeCount, 43u);
  EXPECT_EQ(static_cast<int>(OpCode::Const), 0);
  EXPECT_EQ(static_cast<int>(OpCode::GetGlobal), 7);
  EXPECT_EQ(static_cast<int>(OpCode::Jump), 23);
  EXPECT_EQ(static_cast<int>(OpCode::MakeClosure), 29);
  EXPECT_EQ(static_cast<int>(OpCode::PushHandler), 35);
  EXPECT_EQ(static_cast<int>(OpCode::PerformOp), 39);
  EXPECT_EQ(static_cast<int>(OpCode::MakeVariant), 42);
  EXPECT_EQ(opcode_name(OpCode::TailCall), "TailCall");
  EXPECT_EQ(opcode_name(OpCode::MakeVariant), "MakeVariant");
  EXPECT_EQ(opcode_info(OpCode::MakeClosure).format, OperandFormat::U16C);
  EXPECT_EQ(opcode_info(OpCode::JumpIfFalse).format, OperandFormat::I16);
}

// Every byte from 0 to 42 maps to the opcode with that value, and 43 to 255 give no value.
TEST(OpCode, FromU8AcceptsExactlyTheDefinedBytes) {
  for (unsigned b = 0; b < 256; ++b) {
    auto op = opcode_from_u8(static_cast<std::uint8_t>(b));
    if (b < 43) {
      ASSERT_TRUE(op.has_value()) << b;
      EXPECT_EQ(static_cast<unsigned>(*op), b);
    } else {
      EXPECT_FALSE(op.has_value()) << b;
    }
  }
}

// The opcode goes in the low byte and a, b, c in the bytes above it: PerformOp is 39 = 0x27, so
// the word reads 0x56 0x34 0x12 0x27 from high to low.
TEST(OpCode, EncodeDecodeRoundTrip) {
  const Instruction w = encode(OpCode::PerformOp, 0x12, 0x34, 0x56);
  EXPECT_EQ(w, 0x56341227u);
  const DecodedInstruction d = decode(w);
  EXPECT_EQ(d.op, 39);
  EXPECT_EQ(d.a, 0x12);
  EXPECT_EQ(d.b, 0x34);
  EXPECT_EQ(d.c, 0x56);
  EXPECT_EQ(decode(0x0000002Bu).op, 43);  // invalid op bytes survive decoding

  // arg_u16 takes the low byte first; arg_i16 reads the same 16 bits as two's complement, so
  // 0x8000 is -32768.
  EXPECT_EQ(arg_u16(0x34, 0x12), 0x1234);
  EXPECT_EQ(arg_u16(0xFF, 0xFF), 0xFFFF);
  EXPECT_EQ(arg_i16(0xFF, 0xFF), -1);
  EXPECT_EQ(arg_i16(0x00, 0x80), -32768);
  EXPECT_EQ(arg_i16(0xFF, 0x7F), 32767);

  // encode_i16 stores its value in operands a and b, low byte in a, which matches arg_i16.
  const Instruction j = encode_i16(OpCode::Jump, -5);
  EXPECT_EQ(operand_i16(j), -5);
  EXPECT_EQ(arg_i16(operand_a(j), operand_b(j)), -5);
  const Instruction k = encode_u16(OpCode::MakeClosure, 65530, 3);
  EXPECT_EQ(operand_u16(k), 65530);
  EXPECT_EQ(operand_c(k), 3);
}

// spans holds (ip, span) pairs in ascending ip; a lookup returns the entry with the largest ip at
// or below the query, and nothing before the first entry.
TEST(Prototype, SpanForIpFindsTheLastEntryAtOrBefore) {
  Prototype p;
  EXPECT_FALSE(p.span_for_ip(0).has_value());
  Span s3{10, 20, 1, 2, std::nullopt};
  Span s7{30, 40, 3, 0, 5u};
  p.spans = {{3, s3}, {7, s7}};
  for (std::uint32_t ip = 0; ip < 3; ++ip) EXPECT_FALSE(p.span_for_ip(ip).has_value()) << ip;
  for (std::uint32_t ip = 3; ip < 7; ++ip) EXPECT_EQ(p.span_for_ip(ip), s3) << ip;
  EXPECT_EQ(p.span_for_ip(7), s7);
  EXPECT_EQ(p.span_for_ip(1000000), s7);
}

// offset_proto_refs adds to the 16-bit operand of MakeClosure and MakeMultiClosure modulo 65536,
// so 65530 + 10 wraps to 4; operand c and other opcodes are left alone.
TEST(Prototype, OffsetProtoRefsWrapsAndKeepsOtherFields) {
  Prototype p;
  p.code = {encode_u16(OpCode::MakeClosure, 65530, 7), encode_u16(OpCode::Const, 65530),
            encode_u16(OpCode::MakeMultiClosure, 2, 1), encode_u16(OpCode::MakeClosure, 1, 0)};
  p.offset_proto_refs(10);
  EXPECT_EQ(op_byte(p.code[0]), static_cast<std::uint8_t>(OpCode::MakeClosure));
  EXPECT_EQ(operand_u16(p.code[0]), 4);
  EXPECT_EQ(operand_c(p.code[0]), 7);
  EXPECT_EQ(operand_u16(p.code[1]), 65530);  // other operations untouched
  EXPECT_EQ(operand_u16(p.code[2]), 2);
  EXPECT_EQ(operand_u16(p.code[3]), 11);
}

// Only constants that refer to a key in the map are rewritten; unmapped keys and non-heap values
// keep their value.
TEST(Prototype, RemapHeapKeysRewritesOnlyMappedReferences) {
  Prototype p;
  const HeapKey a{1, 1}, b{2, 1}, c{3, 1};
  p.constants = {VMValue::heap_ref(a), VMValue::integer(1), VMValue::heap_ref(b)};
  KeyRemap map{{a, c}};
  p.remap_heap_keys(map);
  EXPECT_EQ(p.constants[0].heap_key(), c);
  EXPECT_EQ(p.constants[1], VMValue::integer(1));
  EXPECT_EQ(p.constants[2].heap_key(), b);
}

}  // namespace
}  // namespace quarvel::vm
