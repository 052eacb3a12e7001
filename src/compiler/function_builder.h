// FunctionBuilder: the state of one function while it is being compiled — its code, constants,
// spans, lexical scopes, loop targets and tail-position flags.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "syntax/span.h"
#include "vm/prototype.h"
#include "vm/value.h"

namespace quarvel::compiler {

struct Local {
  vm::StringKey name = 0;
  std::uint8_t slot = 0;
  std::uint32_t depth = 0;
  bool captured = false;  // an inner function reads it
  std::optional<syntax::Span> span;  // the binding occurrence
};

struct Scope {
  std::vector<Local> locals;
  std::uint32_t depth = 0;  // scopes below it in the same function
};

// Target of recur: where the loop body starts and which slots recur re-assigns, in order.
struct LoopInfo {
  std::uint32_t start_ip = 0;
  std::vector<std::uint8_t> slots;
};

struct Resolution {
  enum class Kind : std::uint8_t { Local, Upvalue, Global };
  Kind kind = Kind::Global;
  std::uint8_t index = 0;  // slot or upvalue index
};

// Two flags travel through expressions. in_tail_position says whether recur may appear here (the
// value is the result of the innermost loop or function body); in_return_position says whether
// the value is returned from the function as it stands, which is what a TailCall needs. Inside a
// loop body that is not itself in return position the first holds while the second does not.
struct TailState {
  bool tail = true;
  bool ret = true;
};

// Identity of a constant for pool deduplication: tag plus raw payload. Floats compare by bit
// pattern so that 0.0 and -0.0 keep separate constants.
struct ConstantKey {
  std::uint8_t tag = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const ConstantKey&, const ConstantKey&) = default;
};

struct ConstantKeyHash {
  std::size_t operator()(const ConstantKey& k) const {
    std::uint64_t h = vm::mix64(k.first * 0x9E3779B97F4A7C15ULL + k.tag);
    h = vm::mix64(h ^ k.second);
    return static_cast<std::size_t>(h);
  }
};

inline vm::Span to_vm_span(const syntax::Span& span) {
  vm::Span out;
  out.start = static_cast<std::uint32_t>(span.start);
  out.end = static_cast<std::uint32_t>(span.end);
  out.line = span.line;
  out.col = span.col;
  out.source_id = span.source_id;
  return out;
}

struct FunctionBuilder {
  std::optional<vm::StringKey> name;
  std::uint8_t arity = 0;
  bool is_variadic = false;
  std::vector<vm::Instruction> code;
  std::vector<vm::VMValue> constants;
  std::unordered_map<ConstantKey, std::uint16_t, ConstantKeyHash> constant_index;
  std::vector<std::pair<std::uint32_t, vm::Span>> spans;
  std::vector<vm::HandlerInfo> handlers;
  std::vector<vm::UpvalueDesc> upvalues;
  std::vector<Scope> scopes;
  std::uint32_t local_count = 0;  // slots handed out so far; never reused
  std::uint32_t min_locals = 0;   // frame size floor (slots a recur may write)
  std::vector<LoopInfo> loops;
  TailState tail;
};

}  // namespace quarvel::compiler
