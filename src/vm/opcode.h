// The instruction set: one list of the 43 operations, from which the enum, the name table and the
// interpreter's dispatch table are generated, plus the layout of a 32-bit instruction word.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel::vm {

// Operand formats. A, B, C are the operand bytes; U16 is A | B << 8, I16 the same read as signed.
enum class OperandFormat : std::uint8_t {
  None,   // no operand
  A,      // one byte operand A
  U16,    // unsigned 16-bit operand
  I16,    // signed 16-bit jump offset, relative to the next instruction
  U16C,   // unsigned 16-bit operand plus byte C
  ABC,    // three byte operands
};

// X(name, operand format, operands, stack effect before -> after (top on the right), meaning)
#define QUARVEL_OPCODES(X)                                                                           \
  X(Const, U16, "u16 constant index", "-> v", "push constants[u16]")                                 \
  X(Pop, None, "", "v ->", "discard the top value")                                                  \
  X(Dup, None, "", "v -> v v", "duplicate the top value")                                            \
  X(GetLocal, A, "A slot", "-> v", "push stack[fp + A]")                                             \
  X(SetLocal, A, "A slot", "v ->", "pop into stack[fp + A]")                                         \
  X(GetUpvalue, A, "A upvalue index", "-> v", "push upvalue A of the frame's closure")               \
  X(SetUpvalue, A, "A upvalue index", "v ->", "pop into upvalue A of the frame's closure")           \
  X(GetGlobal, U16, "u16 symbol constant", "-> v", "push the global named by the symbol")            \
  X(SetGlobal, U16, "u16 symbol constant", "v ->", "pop and bind the global of that name")           \
  X(DefGlobal, U16, "u16 symbol constant", "v ->", "same as SetGlobal")                              \
  X(Add, None, "", "a b -> a+b", "numeric addition")                                                 \
  X(Sub, None, "", "a b -> a-b", "numeric subtraction")                                              \
  X(Mul, None, "", "a b -> a*b", "numeric multiplication")                                           \
  X(Div, None, "", "a b -> a/b", "numeric division")                                                 \
  X(Rem, None, "", "a b -> rem", "remainder of truncating division")                                 \
  X(Neg, None, "", "a -> -a", "numeric negation")                                                    \
  X(Eq, None, "", "a b -> bool", "language equality")                                                \
  X(Ne, None, "", "a b -> bool", "negated language equality")                                        \
  X(Lt, None, "", "a b -> bool", "a < b")                                                            \
  X(Le, None, "", "a b -> bool", "a <= b")                                                           \
  X(Gt, None, "", "a b -> bool", "a > b")                                                            \
  X(Ge, None, "", "a b -> bool", "a >= b")                                                           \
  X(Not, None, "", "v -> bool", "true exactly when v is nil or false")                               \
  X(Jump, I16, "i16 offset", "->", "add the offset to ip")                                           \
  X(JumpIfFalse, I16, "i16 offset", "v ->", "pop; jump when v is nil or false")                      \
  X(JumpIfTrue, I16, "i16 offset", "v ->", "pop; jump when v is neither nil nor false")              \
  X(Call, A, "A argument count", "args... f -> result", "call f with the A values below it")         \
  X(TailCall, A, "A argument count", "args... f -> result", "call reusing the current frame")        \
  X(Return, None, "", "v ->", "return v from the current frame")                                     \
  X(MakeClosure, U16C, "u16 prototype index, C upvalue count", "u1..uC -> closure",                  \
    "single-clause closure of that prototype")                                                       \
  X(MakeMultiClosure, U16C, "u16 template constant, C upvalue count", "u1..uC -> closure",           \
    "closure whose clauses come from the template")                                                  \
  X(MakeList, U16, "u16 element count", "e1..en -> list", "persistent list of the n values")         \
  X(MakeVector, U16, "u16 element count", "e1..en -> vector", "persistent vector of the n values")   \
  X(MakeMap, U16, "u16 pair count", "k1 v1..kn vn -> map", "persistent hash map")                    \
  X(MakeSet, U16, "u16 element count", "e1..en -> set", "persistent hash set")                       \
  X(PushHandler, U16, "u16 effect constant", "h ->", "install an effect handler")                    \
  X(PopHandler, None, "", "->", "remove the innermost handler")                                      \
  X(Perform, U16C, "u16 effect symbol constant, C argument count", "args... -> (result)",            \
    "perform the effect itself")                                                                     \
  X(Resume, None, "", "k v -> (result)", "resume continuation k with v")                             \
  X(PerformOp, ABC, "A effect constant, B operation constant, C argument count",                     \
    "args... -> (result)", "perform one operation of an effect")                                     \
  X(CallNative, U16C, "u16 native index, C argument count", "args... -> result",                     \
    "call a native by index")                                                                        \
  X(GetGlobalSlot, U16, "u16 global slot", "-> v", "push globals[u16] directly")                     \
  X(MakeVariant, U16C, "u16 type id, C variant index", "f1..fn -> variant",                          \
    "build a value of an algebraic data type")

// Each list entry becomes one enumerator in list order, so Const is 0, GetLocal 3, Jump 23,
// MakeClosure 29 and MakeVariant 42. Reordering the list renumbers the operations, and instruction
// words built before the change would then decode as different operations.
enum class OpCode : std::uint8_t {
// Each row expands to its name followed by a comma. The other four columns are dropped here.
#define QUARVEL_OPCODE_ENUM(name, format, operands, stack, meaning) name,
  QUARVEL_OPCODES(QUARVEL_OPCODE_ENUM)
#undef QUARVEL_OPCODE_ENUM
};

// Each entry expands to "+1", so the initializer reads 0 +1 +1 … and is evaluated at compile time
// to the number of entries.
inline constexpr unsigned kOpCodeCount = 0
#define QUARVEL_OPCODE_COUNT(name, format, operands, stack, meaning) +1
    QUARVEL_OPCODES(QUARVEL_OPCODE_COUNT)
#undef QUARVEL_OPCODE_COUNT
    ;
// Adding or removing an entry breaks the build until this count is updated. The same count bounds
// opcode_from_u8, and the uint8_t enum can hold at most 256 operations.
static_assert(kOpCodeCount == 43);

struct OpCodeInfo {
  std::string_view name;
  // Tells which operand bytes hold meaning and how to combine them. For example, I16 means A and B
  // are read together with arg_i16.
  OperandFormat format;
  // Empty for every None-format operation, since each of those entries gives "".
  std::string_view operands;
  std::string_view stack;
  std::string_view meaning;
};

// The enum and this table expand the same list in the same order, so row i describes the operation
// whose value is i. For example, row 3 is {"GetLocal", A, "A slot", "-> v", …}.
inline constexpr OpCodeInfo kOpCodeInfo[kOpCodeCount] = {
#define QUARVEL_OPCODE_INFO(name, format, operands, stack, meaning) \
  {#name, OperandFormat::format, operands, stack, meaning},
    QUARVEL_OPCODES(QUARVEL_OPCODE_INFO)
#undef QUARVEL_OPCODE_INFO
};

// Precondition: op must be one of the 43 enumerators, because the index is not checked. A raw byte
// taken from a word should pass through opcode_from_u8 first.
constexpr const OpCodeInfo& opcode_info(OpCode op) { return kOpCodeInfo[static_cast<unsigned>(op)]; }
// Returns the stringized enumerator, such as "JumpIfFalse" for OpCode::JumpIfFalse.
constexpr std::string_view opcode_name(OpCode op) { return opcode_info(op).name; }

// The operation of an op byte; none for 43 and above.
constexpr std::optional<OpCode> opcode_from_u8(std::uint8_t byte) {
  // Enumerators are numbered densely from 0, so bytes 0 to 42 map directly onto operations. Bytes
  // 43 to 255 yield nullopt.
  if (byte >= kOpCodeCount) return std::nullopt;
  return static_cast<OpCode>(byte);
}

// An instruction word: op | A << 8 | B << 16 | C << 24.
using Instruction = std::uint32_t;

// The op goes in the low byte and A, B and C in the next three bytes. For example,
// encode(OpCode::GetLocal, 5) is 3 | 5 << 8 = 0x00000503.
constexpr Instruction encode(OpCode op, std::uint8_t a = 0, std::uint8_t b = 0, std::uint8_t c = 0) {
  // Each byte is widened to Instruction before shifting, so C << 24 is computed in unsigned 32-bit
  // arithmetic rather than on a promoted int.
  return static_cast<Instruction>(op) | static_cast<Instruction>(a) << 8 |
         static_cast<Instruction>(b) << 16 | static_cast<Instruction>(c) << 24;
}

// Word with a 16-bit operand in A/B and an optional byte C.
constexpr Instruction encode_u16(OpCode op, std::uint16_t operand, std::uint8_t c = 0) {
  // The low byte goes to A and the high byte to B, which arg_u16 and operand_u16 read back. For
  // example, Const with index 0x1234 gives A = 0x34, B = 0x12 and the word 0x00123400.
  return encode(op, static_cast<std::uint8_t>(operand & 0xFF), static_cast<std::uint8_t>(operand >> 8), c);
}

constexpr Instruction encode_i16(OpCode op, std::int16_t offset) {
  // The offset is reinterpreted as 16 unsigned bits, so -3 becomes 0xFFFD and is stored as A =
  // 0xFD, B = 0xFF. operand_i16 and arg_i16 turn it back into -3.
  return encode_u16(op, static_cast<std::uint16_t>(offset));
}

// The raw op byte is kept so that an invalid one can be reported.
struct DecodedInstruction {
  std::uint8_t op;
  // a, b and c are the operand bytes in word order. For the 16-bit formats, combine a and b with
  // arg_u16 or arg_i16.
  std::uint8_t a;
  std::uint8_t b;
  std::uint8_t c;
};

// Inverse of encode: each field is the word shifted down and truncated to 8 bits. The op byte is
// not validated here.
constexpr DecodedInstruction decode(Instruction word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

constexpr std::uint16_t arg_u16(std::uint8_t a, std::uint8_t b) {
  // Both bytes are promoted to int, so b << 8 is at most 0xFF00 and the result always fits in 0 to
  // 65535.
  return static_cast<std::uint16_t>(a | b << 8);
}

constexpr std::int16_t arg_i16(std::uint8_t a, std::uint8_t b) {
  // For example, a = 0xFD and b = 0xFF give 65533, which reads as -3: a jump back three
  // instructions from the next one.
  return static_cast<std::int16_t>(arg_u16(a, b));  // two's complement (C++20)
}

// Field access straight from a word, for the interpreter's hot path.
constexpr std::uint8_t op_byte(Instruction word) { return static_cast<std::uint8_t>(word); }
// These read one field without building a DecodedInstruction. Each gives the same byte as the
// matching field of decode.
constexpr std::uint8_t operand_a(Instruction word) { return static_cast<std::uint8_t>(word >> 8); }
constexpr std::uint8_t operand_b(Instruction word) { return static_cast<std::uint8_t>(word >> 16); }
constexpr std::uint8_t operand_c(Instruction word) { return static_cast<std::uint8_t>(word >> 24); }
// Shifting right by 8 puts B above A, and the cast to 16 bits drops C. The result equals
// arg_u16(operand_a(word), operand_b(word)).
constexpr std::uint16_t operand_u16(Instruction word) { return static_cast<std::uint16_t>(word >> 8); }
constexpr std::int16_t operand_i16(Instruction word) { return static_cast<std::int16_t>(operand_u16(word)); }

// Replaces the 16-bit operand of a word, keeping the op byte and byte C (jump patching, relocation).
constexpr Instruction with_u16(Instruction word, std::uint16_t operand) {
  // The mask 0xFF0000FF keeps the op byte (bits 0–7) and C (bits 24–31) and clears A and B; the
  // new operand is then ORed into bits 8–23. For example, MakeClosure (29 = 0x1D) with index 5 and
  // 2 upvalues is 0x0200051D, and with_u16 of it and 0x0105 gives 0x0201051D.
  return (word & 0xFF0000FFu) | static_cast<Instruction>(operand) << 8;
}

}  // namespace quarvel::vm
