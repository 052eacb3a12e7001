// Byte measurement of heap objects: what a new object allocated, and what the live objects hold,
// walked once per collection together with marking.
#include "vm/heap_bytes.h"

#include <algorithm>
#include <utility>

namespace quarvel::vm {

namespace {

std::uint64_t address_hash(std::uintptr_t a) { return mix64(static_cast<std::uint64_t>(a)); }

// Bytes of the arrays and records an object owns alone (every kind but strings and the
// persistent collections, whose memory may be shared).
std::uint64_t owned_array_bytes(const HeapObject& obj) {
  switch (obj.kind()) {
    case HeapKind::Closure:
      return std::uint64_t{obj.as_closure()->upvalues.capacity()} * sizeof(VMValue);
    case HeapKind::Continuation: {
      const Continuation& k = *obj.as_continuation();
      return sizeof(Continuation) + std::uint64_t{k.stack_segment.capacity()} * sizeof(VMValue) +
             std::uint64_t{k.frames.capacity()} * sizeof(CapturedFrame) +
             std::uint64_t{k.handlers.capacity()} * sizeof(CapturedHandler);
    }
    case HeapKind::Optic:
      if (const auto* compose = obj.as_optic()->get_if<OpticKind::Compose>())
        return std::uint64_t{compose->optics.capacity()} * sizeof(HeapKey);
      return 0;
    case HeapKind::Effect:
      return std::uint64_t{obj.as_effect()->ops.capacity()} * sizeof(obj.as_effect()->ops[0]);
    case HeapKind::Variant:
      return std::uint64_t{obj.as_variant()->fields.capacity()} * sizeof(VMValue);
    default:
      return 0;
  }
}

// Counts the nodes that only this holder has: a node shared with another holder was counted
// where it was first allocated, and so was everything below it.
struct NewNodes {
  std::uint64_t bytes = 0;
  bool node(const void*, std::uint32_t refs, std::size_t size) {
    if (refs != 1) return false;
    bytes += size;
    return true;
  }
  template <class T>
  void items(const T*, std::size_t) {}
};

// Marking through nodes: each node once, its element keys pushed.
struct MarkNodes {
  std::vector<HeapKey>& keys;
  AddressSet& seen;
  std::uint64_t& bytes;
  bool node(const void* address, std::uint32_t refs, std::size_t size) {
    // A node with one holder is reached only through that holder, which is scanned once.
    if (refs > 1 && !seen.insert(address)) return false;
    bytes += size;
    return true;
  }
  void push(const VMValue& v) {
    if (v.is_heap_ref()) keys.push_back(v.heap_key());
  }
  void items(const VMValue* first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) push(first[i]);
  }
  void items(const std::pair<VMValue, VMValue>* first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      push(first[i].first);
      push(first[i].second);
    }
  }
};

}  // namespace

bool AddressSet::insert(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(address_hash(a)) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == a) return false;
    if (slots_[i] == 0) {
      slots_[i] = a;
      ++size_;
      return true;
    }
  }
}

void AddressSet::clear() {
  // A set that grew large for one collection gives its memory back.
  constexpr std::size_t kKeptSlots = 4096;
  if (slots_.size() > kKeptSlots) {
    std::vector<std::uintptr_t>().swap(slots_);
  } else {
    std::fill(slots_.begin(), slots_.end(), std::uintptr_t{0});
  }
  size_ = 0;
}

void AddressSet::grow() {
  std::vector<std::uintptr_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  size_ = 0;
  for (std::uintptr_t a : old)
    if (a != 0) insert(reinterpret_cast<const void*>(a));
}

std::uint64_t new_object_bytes(const HeapObject& obj) {
  NewNodes nodes;
  switch (obj.kind()) {
    case HeapKind::String: {
      const syntax::SharedString& text = obj.as_string()->text;
      return text.buffer_refs() == 1 ? text.buffer_bytes() : 0;
    }
    case HeapKind::Seq:
      obj.as_seq()->data.visit_nodes(nodes);
      return nodes.bytes;
    case HeapKind::Set:
      obj.as_set()->visit_nodes(nodes);
      return nodes.bytes;
    case HeapKind::Map:
      obj.as_map()->visit_nodes(nodes);
      return nodes.bytes;
    case HeapKind::Regex: {
      const RegexObject& re = *obj.as_regex();
      return re.regex.use_count() == 1 ? re.approximate_bytes() : 0;
    }
    default:
      return owned_array_bytes(obj);
  }
}

void scan_object(const HeapObject& obj, std::vector<HeapKey>& keys, AddressSet& seen, std::uint64_t& bytes) {
  MarkNodes nodes{keys, seen, bytes};
  switch (obj.kind()) {
    case HeapKind::String: {
      const syntax::SharedString& text = obj.as_string()->text;
      nodes.node(text.buffer_address(), static_cast<std::uint32_t>(text.buffer_refs()), text.buffer_bytes());
      return;
    }
    case HeapKind::Seq:
      obj.as_seq()->data.visit_nodes(nodes);
      return;
    case HeapKind::Set:
      obj.as_set()->visit_nodes(nodes);
      return;
    case HeapKind::Map:
      obj.as_map()->visit_nodes(nodes);
      return;
    case HeapKind::Regex: {
      const RegexObject& re = *obj.as_regex();
      if (re.regex)
        nodes.node(re.regex.get(), static_cast<std::uint32_t>(re.regex.use_count()), re.approximate_bytes());
      return;
    }
    default:
      bytes += owned_array_bytes(obj);
      obj.for_each_key([&keys](HeapKey k) { keys.push_back(k); });
      return;
  }
}

}  // namespace quarvel::vm
