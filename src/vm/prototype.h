// Prototype: one compiled function body, clause body, guard or top-level form, with its code,
// constants, instruction-to-source map and closure descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vm/opcode.h"
#include "vm/value.h"

namespace quarvel::vm {

// Source position of an instruction; converts field by field into the syntax span.
struct Span {
  std::uint32_t start = 0;  // byte offsets, end exclusive
  std::uint32_t end = 0;
  std::uint32_t line = 0;  // 0-based
  std::uint32_t col = 0;   // 0-based, in characters
  std::optional<StringKey> source_id;

  friend bool operator==(const Span&, const Span&) = default;
};

struct HandlerInfo {
  std::uint32_t handler_ip = 0;
  std::uint16_t effect_const = 0;
};

// Where a closure's captured value comes from: a slot of the enclosing frame or one of its upvalues.
struct UpvalueDesc {
  enum class Kind : std::uint8_t { Local, Upvalue };
  Kind kind = Kind::Local;
  std::uint8_t index = 0;

  static constexpr UpvalueDesc local(std::uint8_t slot) { return {Kind::Local, slot}; }
  static constexpr UpvalueDesc upvalue(std::uint8_t idx) { return {Kind::Upvalue, idx}; }
  friend bool operator==(const UpvalueDesc&, const UpvalueDesc&) = default;
};

struct Prototype {
  std::optional<StringKey> name;  // interned symbol, for stack traces
  std::uint8_t arity = 0;         // fixed parameters
  bool is_variadic = false;       // extra arguments arrive as one list parameter
  std::uint16_t locals = 0;       // frame slots, parameters included (up to kMaxLocals)
  std::uint8_t upvalues = 0;      // captured values of this prototype's closures
  std::vector<Instruction> code;
  std::vector<VMValue> constants;
  std::vector<std::pair<std::uint32_t, Span>> spans;  // ascending instruction index
  std::vector<HandlerInfo> handlers;
  std::vector<UpvalueDesc> upvalue_desc;

  // The span of the last entry starting at or before ip; none before the first entry.
  std::optional<Span> span_for_ip(std::uint32_t ip) const;

  // Rewrites HeapRef constants through the map; keys not in it stay.
  void remap_heap_keys(const KeyRemap& map);

  // Adds base to the prototype index of every MakeClosure (wrapping at 16 bits).
  void offset_proto_refs(std::uint32_t base);
};

}  // namespace quarvel::vm
