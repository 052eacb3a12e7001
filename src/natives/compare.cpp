// compare: one total order over all values, for sorting anything. Numbers by exact value (NaN after
// every number), strings by code point, keywords and symbols by namespace then name, sequences and
// variant fields lexicographically, everything else by a fixed rank of its kind. Nested sequences
// are walked with an explicit work list, so deep data cannot exhaust the C++ stack.
#include <cmath>
#include <vector>

#include "natives/native_support.h"
#include "natives/natives.h"
#include "vm/int128.h"

namespace quarvel::natives {

namespace {

using vm::HeapKind;
using vm::Int128;
using vm::UInt128;

int sign_of(auto difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }
int order_of(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The rank of a value's kind: kinds compare by rank first. Lists and vectors share one rank (they
// are equal when their elements are).
enum class Rank : std::uint8_t {
  Nil, Bool, Number, String, Keyword, Symbol, Sequence, Set, Map, Variant, NativeFn, Function,
  Continuation, Atom, Optic, Regex, Effect, Invalid,
};

Rank rank_of(const HeapObject* o) {
  if (o == nullptr) return Rank::Invalid;
  switch (o->kind()) {
    case HeapKind::String: return Rank::String;
    case HeapKind::Seq: return Rank::Sequence;
    case HeapKind::Set: return Rank::Set;
    case HeapKind::Map: return Rank::Map;
    case HeapKind::Closure:
    case HeapKind::ClosureTemplate: return Rank::Function;
    case HeapKind::Continuation: return Rank::Continuation;
    case HeapKind::Atom: return Rank::Atom;
    case HeapKind::Optic: return Rank::Optic;
    case HeapKind::KeyBox: return Rank::Invalid;  // unwrapped before ranking
    case HeapKind::Regex: return Rank::Regex;
    case HeapKind::Effect: return Rank::Effect;
    case HeapKind::Variant: return Rank::Variant;
  }
  return Rank::Invalid;
}

Rank rank_of(const VM& vm, VMValue v) {
  switch (v.tag()) {
    case vm::ValueTag::Nil: return Rank::Nil;
    case vm::ValueTag::Bool: return Rank::Bool;
    case vm::ValueTag::Int:
    case vm::ValueTag::Float:
    case vm::ValueTag::Ratio: return Rank::Number;
    case vm::ValueTag::Symbol: return Rank::Symbol;
    case vm::ValueTag::Keyword: return Rank::Keyword;
    case vm::ValueTag::NativeFn: return Rank::NativeFn;
    case vm::ValueTag::HeapRef: return rank_of(heap_object(vm, v));
  }
  return Rank::Invalid;
}

// An Int or a Ratio as numerator over a positive denominator.
struct Exact {
  Int128 numer;
  Int128 denom;
};

Exact exact_of(VMValue v) {
  if (v.is_int()) return {Int128(v.int_value()), Int128(1)};
  if (v.denom() < 0) return {-Int128(v.numer()), -Int128(v.denom())};
  return {Int128(v.numer()), Int128(v.denom())};
}

unsigned bit_length(UInt128 x) { return 128 - x.leading_zeros(); }

// x·2^a against y·2^b for non-zero x, y below 2^117.
int compare_scaled(UInt128 x, unsigned a, UInt128 y, unsigned b) {
  const unsigned lx = bit_length(x) + a, ly = bit_length(y) + b;
  if (lx != ly) return lx < ly ? -1 : 1;
  const unsigned common = a < b ? a : b;  // both sides then fit in lx <= 117 bits
  return order_of(x << (a - common), y << (b - common));
}

// A finite double against an exact number, exactly: d = ±F·2^e with a 53-bit F.
int compare_float_exact(double d, const Exact& n) {
  const int sign_n = n.numer.is_negative() ? -1 : (n.numer.is_zero() ? 0 : 1);
  const int sign_d = d < 0 ? -1 : (d > 0 ? 1 : 0);
  if (sign_d != sign_n || sign_d == 0) return order_of(sign_d, sign_n);
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(d), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  // |d| against |numer| / denom, that is mantissa·denom·2^e against |numer|.
  const UInt128 left = UInt128::mul64(mantissa, n.denom.magnitude().lo());
  const UInt128 right = n.numer.magnitude();
  const int magnitude_order = exponent >= 0 ? compare_scaled(left, static_cast<unsigned>(exponent), right, 0)
                                            : compare_scaled(left, 0, right, static_cast<unsigned>(-exponent));
  return sign_d * magnitude_order;
}

int compare_numbers_totally(VMValue a, VMValue b) {
  if (a.is_float() || b.is_float()) {
    const bool a_nan = a.is_float() && std::isnan(a.float_value());
    const bool b_nan = b.is_float() && std::isnan(b.float_value());
    if (a_nan || b_nan) return order_of(a_nan, b_nan);
    if (a.is_float() && b.is_float()) return order_of(a.float_value(), b.float_value());
    if (a.is_float()) {
      const double d = a.float_value();
      return std::isinf(d) ? (d < 0 ? -1 : 1) : compare_float_exact(d, exact_of(b));
    }
    const double d = b.float_value();
    return std::isinf(d) ? (d < 0 ? 1 : -1) : -compare_float_exact(d, exact_of(a));
  }
  const Exact x = exact_of(a), y = exact_of(b);
  // Both denominators are positive and every part fits in 64 bits: the products fit in 128.
  return order_of(Int128::mul64(x.numer.to_i64(), y.denom.to_i64()), Int128::mul64(y.numer.to_i64(), x.denom.to_i64()));
}

// Keywords and symbols: the namespace (the text before the last "/", when that is not the first
// character) first, no namespace before any, then the name.
int compare_symbolic(std::string_view a, std::string_view b) {
  const auto split = [](std::string_view text) {
    const std::size_t slash = text.rfind('/');
    const bool has_namespace = slash != std::string_view::npos && slash > 0;
    return std::tuple(has_namespace, has_namespace ? text.substr(0, slash) : std::string_view(),
                      has_namespace ? text.substr(slash + 1) : text);
  };
  const auto [a_has, a_ns, a_name] = split(a);
  const auto [b_has, b_ns, b_name] = split(b);
  if (a_has != b_has) return a_has ? 1 : -1;
  if (const int c = sign_of(a_ns.compare(b_ns))) return c;
  return sign_of(a_name.compare(b_name));
}

// The rest of two element arrays still to compare, element by element.
struct PendingElements {
  const ValueVector* seq_a = nullptr;
  const ValueVector* seq_b = nullptr;
  const std::vector<VMValue>* fields_a = nullptr;
  const std::vector<VMValue>* fields_b = nullptr;
  std::size_t next = 0;

  std::size_t size_a() const { return seq_a ? seq_a->size() : fields_a->size(); }
  std::size_t size_b() const { return seq_b ? seq_b->size() : fields_b->size(); }
  VMValue at_a(std::size_t i) const { return seq_a ? (*seq_a)[i] : (*fields_a)[i]; }
  VMValue at_b(std::size_t i) const { return seq_b ? (*seq_b)[i] : (*fields_b)[i]; }
};

VMValue unboxed(const VM& vm, VMValue v) {
  while (const HeapObject* o = heap_object(vm, v)) {
    const vm::KeyBox* box = o->as_key_box();
    if (box == nullptr) break;
    v = box->value;
  }
  return v;
}

class TotalOrder {
 public:
  explicit TotalOrder(const VM& vm) : vm_(vm) {}

  int compare(VMValue a, VMValue b) {
    for (;;) {
      if (const int c = compare_one(unboxed(vm_, a), unboxed(vm_, b))) return c;
      // The next pair of elements, or the length decides a finished pair of arrays.
      bool found = false;
      while (!found && !pending_.empty()) {
        PendingElements& top = pending_.back();
        const std::size_t na = top.size_a(), nb = top.size_b();
        if (top.next < na && top.next < nb) {
          a = top.at_a(top.next);
          b = top.at_b(top.next);
          ++top.next;
          found = true;
        } else if (na != nb) {
          return na < nb ? -1 : 1;
        } else {
          pending_.pop_back();
        }
      }
      if (!found) return 0;
    }
  }

 private:
  // Orders two values that differ at their top level; pairs with elements to compare push them.
  int compare_one(VMValue a, VMValue b) {
    const Rank ra = rank_of(vm_, a), rb = rank_of(vm_, b);
    if (ra != rb) return order_of(static_cast<int>(ra), static_cast<int>(rb));
    switch (ra) {
      case Rank::Bool: return order_of(a.bool_value(), b.bool_value());
      case Rank::Number: return compare_numbers_totally(a, b);
      case Rank::Keyword:
      case Rank::Symbol: return compare_symbolic(vm_.text_of(a.string_key()), vm_.text_of(b.string_key()));
      case Rank::NativeFn: return order_of(a.native_index(), b.native_index());
      default: break;
    }
    const HeapObject* x = heap_object(vm_, a);
    const HeapObject* y = heap_object(vm_, b);
    switch (ra) {
      case Rank::String: return sign_of(x->as_string()->view().compare(y->as_string()->view()));
      case Rank::Sequence: {
        PendingElements elements;
        elements.seq_a = &x->as_seq()->data;
        elements.seq_b = &y->as_seq()->data;
        pending_.push_back(elements);
        return 0;
      }
      case Rank::Variant: {
        const vm::VariantInstance& v = *x->as_variant();
        const vm::VariantInstance& w = *y->as_variant();
        if (const int c = order_of(v.type_id(), w.type_id())) return c;
        if (const int c = order_of(v.variant_index(), w.variant_index())) return c;
        PendingElements fields;
        fields.fields_a = &v.fields;
        fields.fields_b = &w.fields;
        pending_.push_back(fields);
        return 0;
      }
      case Rank::Regex: return sign_of(x->as_regex()->pattern().compare(y->as_regex()->pattern()));
      case Rank::Effect: return order_of(x->as_effect()->id, y->as_effect()->id);
      default: return 0;  // no order within the kind
    }
  }

  const VM& vm_;
  std::vector<PendingElements> pending_;
};

}  // namespace

NativeResult native_compare(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  return VMValue::integer(TotalOrder(vm).compare(args[0], args[1]));
}

}  // namespace quarvel::natives
