// Content hashes: SipHash-1-3 with zero keys over a fixed byte stream per value kind. Nested data
// is walked with an explicit stack, so deep structures cannot exhaust the C++ stack.
#include <cstring>

#include "persist/siphash.h"
#include "vm/heap.h"

namespace quarvel::vm {

namespace {

using persist::SipHasher13;

// Stream bytes that open each kind's hash.
constexpr std::uint8_t kStringInternByte = 7;
// A string's value hash starts with this byte and its intern hash with the one above, so the same
// text gives two different streams.
constexpr std::uint8_t kStringValueByte = 8;
constexpr std::uint8_t kSeqByte = 10;
constexpr std::uint8_t kSetByte = 11;
constexpr std::uint8_t kMapByte = 12;
constexpr std::uint8_t kVariantByte = 13;
constexpr std::uint8_t kStringEndByte = 0xFF;

// Writes the lead byte, the text bytes, then the end byte, so the end of the text is marked in the
// stream.
std::uint64_t hash_text(std::uint8_t lead, std::string_view text) {
  SipHasher13 h;
  h.write_u8(lead);
  h.write(text.data(), text.size());
  h.write_u8(kStringEndByte);
  return h.finish();
}

// Writes one lead byte per tag and then the payload; a float enters by its bit pattern, so two
// floats hash alike only when their bits match.
std::uint64_t hash_scalar(VMValue v) {
  SipHasher13 h;
  switch (v.tag()) {
    case ValueTag::Nil:
      h.write_u8(0);
      break;
    case ValueTag::Bool:
      h.write_u8(1);
      h.write_u8(v.bool_value() ? 1 : 0);
      break;
    case ValueTag::Int:
      h.write_u8(2);
      h.write_i64(v.int_value());
      break;
    case ValueTag::Float: {
      std::uint64_t bits;
      const double d = v.float_value();
      std::memcpy(&bits, &d, sizeof bits);
      h.write_u8(3);
      h.write_u64(bits);
      break;
    }
    case ValueTag::Ratio:
      h.write_u8(4);
      h.write_i64(v.numer());
      h.write_i64(v.denom());
      break;
    case ValueTag::Symbol:
      h.write_u8(5);
      h.write_u32(v.symbol_key());
      break;
    case ValueTag::Keyword:
      h.write_u8(6);
      h.write_u32(v.keyword_key());
      break;
    case ValueTag::NativeFn:
      h.write_u8(7);
      h.write_u16(v.native_index());
      break;
    // Writes nothing here; every caller shown checks is_heap_ref before it calls.
    case ValueTag::HeapRef:
      break;  // not a scalar
  }
  return h.finish();
}

bool is_collection_kind(HeapKind k) {
  return k == HeapKind::Seq || k == HeapKind::Set || k == HeapKind::Map || k == HeapKind::Variant;
}

// One collection being hashed: its stream, and where it is among its children.
struct HashFrame {
  const HeapObject* obj;
  SipHasher13 hasher;
  std::vector<VMValue> items;  // children of a set, or key/value pairs of a map
  std::size_t next = 0;
  std::size_t count = 0;
  // Xor does not depend on order, so two sets or maps with the same elements hash alike whatever
  // order they iterate in.
  std::uint64_t acc = 0;          // set/map: xor of element (entry) hashes
  std::uint64_t pending_key = 0;  // map: hash of the key whose value comes next

  explicit HashFrame(const HeapObject& o) : obj(&o) {
    switch (o.kind()) {
      case HeapKind::Seq: {
        const SeqData& s = *o.as_seq();
        count = s.data.size();
        hasher.write_u8(kSeqByte);
        hasher.write_u8(static_cast<std::uint8_t>(s.kind));
        hasher.write_u32(static_cast<std::uint32_t>(count));
        break;
      }
      case HeapKind::Set: {
        const ValueSet& s = *o.as_set();
        items.reserve(s.size());
        for (const VMValue& v : s) items.push_back(v);
        count = items.size();
        hasher.write_u8(kSetByte);
        hasher.write_u32(static_cast<std::uint32_t>(count));
        break;
      }
      case HeapKind::Map: {
        const ValueMap& m = *o.as_map();
        items.reserve(m.size() * 2);
        m.for_each([&](const VMValue& k, const VMValue& v) {
          items.push_back(k);
          items.push_back(v);
        });
        count = items.size();
        hasher.write_u8(kMapByte);
        // The size written is the entry count, while count is twice that, because items holds keys
        // and values separately.
        hasher.write_u32(static_cast<std::uint32_t>(m.size()));
        break;
      }
      case HeapKind::Variant: {
        const VariantInstance& v = *o.as_variant();
        count = v.fields.size();
        hasher.write_u8(kVariantByte);
        hasher.write_u32(v.tag);
        break;
      }
      default:
        break;
    }
  }

  VMValue child(std::size_t i) const {
    switch (obj->kind()) {
      case HeapKind::Seq:
        return obj->as_seq()->data[i];
      case HeapKind::Variant:
        return obj->as_variant()->fields[i];
      default:
        return items[i];
    }
  }

  // Seq and variant write each child hash into the stream in order; sets and maps fold it into
  // acc.
  void feed(std::uint64_t h) {
    switch (obj->kind()) {
      case HeapKind::Set:
        acc ^= h;
        break;
      case HeapKind::Map:
        // child(next++) advances next before feed runs, so the key at index 0 arrives with next 1
        // and is held. Its value arrives with next 2, and key K with value V adds K*31+V to acc.
        if (next % 2 == 1) pending_key = h;  // next already points past the key
        else acc ^= pending_key * 31 + h;
        break;
      default:
        hasher.write_u64(h);
        break;
    }
  }

  // The order-free sum enters the stream last, after the kind byte and size.
  std::uint64_t finish() {
    if (obj->kind() == HeapKind::Set || obj->kind() == HeapKind::Map) hasher.write_u64(acc);
    return hasher.finish();
  }
};

}  // namespace

std::uint64_t Heap::string_intern_hash(std::string_view text) { return hash_text(kStringInternByte, text); }

// Strings use the intern lead byte here, and collections are hashed in full. Any other kind gives
// nullopt, so it has no content hash.
std::optional<std::uint64_t> Heap::content_hash_of(const HeapObject& obj) const {
  if (const StringObject* s = obj.as_string()) return string_intern_hash(s->view()) & hash_mask_;
  if (is_collection_kind(obj.kind())) return compute_collection_hash(obj);
  return std::nullopt;
}

// Returns nullopt for a key without a cell or for a kind that is neither string nor collection.
std::optional<std::uint64_t> Heap::hash_vmvalue(VMValue value) const {
  if (!value.is_heap_ref()) return hash_scalar(value) & hash_mask_;
  const GcCell* c = cell(value.heap_key());
  if (c == nullptr) return std::nullopt;
  if (const StringObject* s = c->obj.as_string()) return hash_text(kStringValueByte, s->view()) & hash_mask_;
  if (!is_collection_kind(c->obj.kind())) return std::nullopt;
  // Only an interned cell holds a hash, so other collections are walked again.
  if (auto cached = c->content_hash()) return cached;
  return compute_collection_hash(c->obj);
}

std::optional<std::uint64_t> Heap::compute_collection_hash(const HeapObject& root) const {
  if (!is_collection_kind(root.kind())) return std::nullopt;
  std::vector<HashFrame> stack;
  stack.emplace_back(root);
  std::optional<std::uint64_t> finished;  // hash of the frame popped last
  while (true) {
    // Re-read on every pass, because emplace_back can reallocate the stack and leave an old
    // pointer dangling.
    HashFrame* top = &stack.back();
    // A child frame has just finished: its hash goes to the parent, which already advanced next
    // past that child.
    if (finished) {
      top->feed(*finished);
      finished.reset();
    }
    bool descended = false;
    while (top->next < top->count) {
      const VMValue v = top->child(top->next++);
      if (!v.is_heap_ref()) {
        top->feed(hash_scalar(v) & hash_mask_);
        continue;
      }
      const GcCell* c = cell(v.heap_key());
      // One child without a cell, or one that cannot be hashed, makes the whole hash nullopt.
      if (c == nullptr) return std::nullopt;
      if (const StringObject* s = c->obj.as_string()) {
        top->feed(hash_text(kStringValueByte, s->view()) & hash_mask_);
        continue;
      }
      if (!is_collection_kind(c->obj.kind())) return std::nullopt;
      if (auto cached = c->content_hash()) {
        top->feed(*cached);
        continue;
      }
      // Pushes the child collection and stops this loop, so the next pass works on the child.
      stack.emplace_back(c->obj);
      descended = true;
      break;
    }
    if (descended) continue;
    const std::uint64_t h = top->finish() & hash_mask_;
    stack.pop_back();
    // An empty stack means the root itself has finished.
    if (stack.empty()) return h;
    finished = h;
  }
}

}  // namespace quarvel::vm
