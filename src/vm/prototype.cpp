// Prototype operations used when code is merged into the VM and when errors are located.
#include "vm/prototype.h"

#include <algorithm>

namespace quarvel::vm {

// upper_bound finds the first entry starting after ip, and the entry before it is the last one
// starting at or before ip. For example, with entries at 0, 4 and 9, ip 6 gives the span of entry
// 4.
std::optional<Span> Prototype::span_for_ip(std::uint32_t ip) const {
  auto after = std::upper_bound(spans.begin(), spans.end(), ip,
                                [](std::uint32_t target, const auto& entry) { return target < entry.first; });
  if (after == spans.begin()) return std::nullopt;
  return std::prev(after)->second;
}

void Prototype::remap_heap_keys(const KeyRemap& map) {
  for (VMValue& constant : constants) {
    if (!constant.is_heap_ref()) continue;
    auto it = map.find(constant.heap_key());
    if (it != map.end()) constant = VMValue::heap_ref(it->second);
  }
}

void Prototype::offset_proto_refs(std::uint32_t base) {
  for (Instruction& word : code) {
    // Only MakeClosure holds a prototype index; the operand of MakeMultiClosure is a template
    // constant and is left unchanged.
    if (op_byte(word) != static_cast<std::uint8_t>(OpCode::MakeClosure)) continue;
    word = with_u16(word, static_cast<std::uint16_t>(operand_u16(word) + base));
  }
}

}  // namespace quarvel::vm
