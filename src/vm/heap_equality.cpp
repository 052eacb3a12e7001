// The two equalities: interning equality (same tags, used to find an interned twin) and the
// language's = (numeric crossover, lists equal vectors). Nested sequences, maps and variants are
// compared with an explicit work list; only a set or map key that is not found by identity
// starts a nested search.
#include <cstring>

#include "vm/heap.h"
#include "vm/int128.h"

namespace quarvel::vm {

namespace {

// Int i equals n/d exactly when n = i * d.
bool int_equals_ratio(std::int64_t i, std::int64_t n, std::int64_t d) {
  return Int128(n) == Int128::mul64(i, d);
}

double ratio_to_double(std::int64_t n, std::int64_t d) { return static_cast<double>(n) / static_cast<double>(d); }

}  // namespace

bool Heap::values_equal(VMValue x, VMValue y) const { return equal_values(x, y, EqualityMode::Interning); }

bool Heap::language_equal(VMValue x, VMValue y) const { return equal_values(x, y, EqualityMode::Language); }

bool Heap::structurally_equal(const HeapObject& a, const HeapObject& b) const {
  return equal_objects(a, b, EqualityMode::Interning);
}

bool Heap::equal_values(VMValue x, VMValue y, EqualityMode mode) const {
  std::vector<std::pair<VMValue, VMValue>> work;
  work.emplace_back(x, y);
  while (!work.empty()) {
    auto [a, b] = work.back();
    work.pop_back();

    if (a.tag() != b.tag()) {
      if (mode == EqualityMode::Interning) return false;
      if (a.tag() > b.tag()) std::swap(a, b);  // Int < Float < Ratio in tag order
      if (a.is_int() && b.is_float()) {
        if (static_cast<double>(a.int_value()) != b.float_value()) return false;
      } else if (a.is_int() && b.is_ratio()) {
        if (!int_equals_ratio(a.int_value(), b.numer(), b.denom())) return false;
      } else if (a.is_float() && b.is_ratio()) {
        if (ratio_to_double(b.numer(), b.denom()) != a.float_value()) return false;
      } else {
        return false;
      }
      continue;
    }
    if (!a.is_heap_ref()) {
      if (!(a == b)) return false;
      continue;
    }
    const HeapKey ka = a.heap_key(), kb = b.heap_key();
    if (ka == kb) continue;
    const HeapObject* oa = get(ka);
    const HeapObject* ob = get(kb);
    if (oa == nullptr || ob == nullptr || oa->kind() != ob->kind()) return false;

    switch (oa->kind()) {
      case HeapKind::Seq: {
        const SeqData& sa = *oa->as_seq();
        const SeqData& sb = *ob->as_seq();
        if (sa.data.size() != sb.data.size()) return false;
        if (mode == EqualityMode::Interning && sa.kind != sb.kind) return false;
        for (std::size_t i = 0; i < sa.data.size(); ++i) work.emplace_back(sa.data[i], sb.data[i]);
        break;
      }
      case HeapKind::Variant: {
        const VariantInstance& va = *oa->as_variant();
        const VariantInstance& vb = *ob->as_variant();
        if (va.tag != vb.tag || va.fields.size() != vb.fields.size()) return false;
        for (std::size_t i = 0; i < va.fields.size(); ++i) work.emplace_back(va.fields[i], vb.fields[i]);
        break;
      }
      case HeapKind::Map: {
        const ValueMap& ma = *oa->as_map();
        const ValueMap& mb = *ob->as_map();
        if (ma.size() != mb.size()) return false;
        bool ok = true;
        ma.for_each([&](const VMValue& k, const VMValue& v) {
          if (!ok) return;
          if (const VMValue* found = mb.find(k)) {  // canonical keys: usually found by identity
            work.emplace_back(v, *found);
            return;
          }
          const VMValue* match = nullptr;
          mb.for_each([&](const VMValue& kb2, const VMValue& vb2) {
            if (match == nullptr && equal_values(k, kb2, mode)) match = &vb2;
          });
          if (match == nullptr) ok = false;
          else work.emplace_back(v, *match);
        });
        if (!ok) return false;
        break;
      }
      case HeapKind::Set:
      case HeapKind::String:
      case HeapKind::KeyBox:
      case HeapKind::Regex:
        if (!equal_objects(*oa, *ob, mode)) return false;
        break;
      default:
        return false;  // closures, atoms, effects, optics, ...: identity only
    }
  }
  return true;
}

bool Heap::equal_objects(const HeapObject& a, const HeapObject& b, EqualityMode mode) const {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case HeapKind::String:
      return a.as_string()->view() == b.as_string()->view();
    case HeapKind::Set: {
      const ValueSet& sa = *a.as_set();
      const ValueSet& sb = *b.as_set();
      if (sa.size() != sb.size()) return false;
      for (const VMValue& e : sa) {
        if (sb.contains(e)) continue;
        bool found = false;
        for (const VMValue& f : sb)
          if (equal_values(e, f, mode)) {
            found = true;
            break;
          }
        if (!found) return false;
      }
      return true;
    }
    case HeapKind::KeyBox:
      return mode == EqualityMode::Language && equal_values(a.as_key_box()->value, b.as_key_box()->value, mode);
    case HeapKind::Regex:
      return mode == EqualityMode::Language && a.as_regex()->pattern() == b.as_regex()->pattern();
    case HeapKind::Seq:
    case HeapKind::Map:
    case HeapKind::Variant: {
      // Compare through the value walker; the objects need not live in this heap's slots, so
      // compare their contents directly at the top level.
      if (a.kind() == HeapKind::Seq) {
        const SeqData& sa = *a.as_seq();
        const SeqData& sb = *b.as_seq();
        if (sa.data.size() != sb.data.size()) return false;
        if (mode == EqualityMode::Interning && sa.kind != sb.kind) return false;
        for (std::size_t i = 0; i < sa.data.size(); ++i)
          if (!equal_values(sa.data[i], sb.data[i], mode)) return false;
        return true;
      }
      if (a.kind() == HeapKind::Variant) {
        const VariantInstance& va = *a.as_variant();
        const VariantInstance& vb = *b.as_variant();
        if (va.tag != vb.tag || va.fields.size() != vb.fields.size()) return false;
        for (std::size_t i = 0; i < va.fields.size(); ++i)
          if (!equal_values(va.fields[i], vb.fields[i], mode)) return false;
        return true;
      }
      const ValueMap& ma = *a.as_map();
      const ValueMap& mb = *b.as_map();
      if (ma.size() != mb.size()) return false;
      bool ok = true;
      ma.for_each([&](const VMValue& k, const VMValue& v) {
        if (!ok) return;
        if (const VMValue* found = mb.find(k)) {
          ok = equal_values(v, *found, mode);
          return;
        }
        const VMValue* match = nullptr;
        mb.for_each([&](const VMValue& kb, const VMValue& vb) {
          if (match == nullptr && equal_values(k, kb, mode)) match = &vb;
        });
        ok = match != nullptr && equal_values(v, *match, mode);
      });
      return ok;
    }
    default:
      return false;
  }
}

}  // namespace quarvel::vm
