// How the interpreter loop dispatches on the op byte: a computed-goto jump table where the compiler
// supports labels as values, a plain switch elsewhere. The loop body reads the same either way:
//
//   vm_dispatch(op) {
//     vm_case(Const) { ...; vm_break; }
//     ...
//     vm_default { invalid opcode }
//   }
//
// The including file defines QV_NEXT(), which fetches the next instruction into `op` (and checks
// whatever must be checked before each instruction); with computed goto vm_break jumps straight to
// the next operation's code, with a switch it leaves the switch for the enclosing loop.
#pragma once

#include "vm/opcode.h"

#if !defined(QUARVEL_NO_COMPUTED_GOTO) && (defined(__GNUC__) || defined(__clang__))
#define QV_COMPUTED_GOTO 1
#else
#define QV_COMPUTED_GOTO 0
#endif

#if QV_COMPUTED_GOTO

// One entry per op byte: the 43 operations in opcode order, then the invalid bytes 43..255.
#define QV_LABEL_ADDRESS(name, format, operands, stack, meaning) &&L_##name,
#define QV_INVALID_1 &&L_invalid_opcode,
#define QV_INVALID_4 QV_INVALID_1 QV_INVALID_1 QV_INVALID_1 QV_INVALID_1
#define QV_INVALID_16 QV_INVALID_4 QV_INVALID_4 QV_INVALID_4 QV_INVALID_4
#define QV_INVALID_64 QV_INVALID_16 QV_INVALID_16 QV_INVALID_16 QV_INVALID_16
#define QV_INVALID_213 QV_INVALID_64 QV_INVALID_64 QV_INVALID_64 QV_INVALID_16 QV_INVALID_4 QV_INVALID_1

#define QV_DISPATCH_TABLE                                  \
  static const void* const qv_dispatch_table[256] = {      \
      QUARVEL_OPCODES(QV_LABEL_ADDRESS) QV_INVALID_213};   \
  static_assert(::quarvel::vm::kOpCodeCount + 213 == 256)

#define vm_dispatch(op) goto* qv_dispatch_table[(op)];
#define vm_case(name) L_##name:
#define vm_default L_invalid_opcode:
#define vm_break \
  QV_NEXT();     \
  vm_dispatch(op)

#else

#define QV_DISPATCH_TABLE static_assert(true)
#define vm_dispatch(op) switch (op)
#define vm_case(name) case static_cast<std::uint8_t>(::quarvel::vm::OpCode::name):
#define vm_default default:
#define vm_break break

#endif
