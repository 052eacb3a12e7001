// sort and sort-by: a stable merge sort driven only by "a comes before b", so orders that are not
// strict weak orders (the natural order, user comparators) can never make it misbehave.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "natives/collections_support.h"

namespace quarvel::natives {

namespace {

constexpr std::size_t kInsertionRun = 16;

// Stable: an element moves ahead of another only when it comes strictly before it. Every index
// stays in bounds whatever the answers of `before` are.
template <class T, class Before>
void stable_sort(std::vector<T>& items, Before& before) {
  const std::size_t n = items.size();
  for (std::size_t lo = 0; lo < n; lo += kInsertionRun) {
    const std::size_t hi = std::min(n, lo + kInsertionRun);
    for (std::size_t i = lo + 1; i < hi; ++i)
      for (std::size_t j = i; j > lo && before(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
  }
  std::vector<T> buffer(n);
  for (std::size_t width = kInsertionRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) buffer[k++] = items[i++];
      while (j < hi) buffer[k++] = items[j++];
    }
    items.swap(buffer);
  }
}

// The elements of nil, a list, a vector or a set.
bool sortable_items(const VM& vm, VMValue coll, std::vector<VMValue>& out) {
  if (coll.is_nil()) return true;
  if (const SeqData* seq = as_seq(vm, coll)) {
    out.assign(seq->data.begin(), seq->data.end());
    return true;
  }
  if (const ValueSet* set = as_set(vm, coll)) {
    out.assign(set->begin(), set->end());
    return true;
  }
  return false;
}

struct NaturalOrder {
  bool operator()(VMValue a, VMValue b) const { return natural_less(a, b); }
};

// The comparator protocol: an Int result orders by its sign, true means "a first", false asks the
// reverse question. After the first error of a forward call no more calls are made.
class ComparatorOrder {
 public:
  ComparatorOrder(VM& vm, VMValue comparator) : vm_(vm), comparator_(comparator) {}

  bool operator()(VMValue a, VMValue b) {
    if (error_) return false;
    vm::PinScope answers(vm_.heap);  // only the answer's sign or truth is kept
    const VMValue forward[2] = {a, b};
    auto result = vm_.apply(comparator_, forward);
    if (!result) {
      error_ = std::move(result).error();
      return false;
    }
    if (result->is_int()) return result->int_value() < 0;
    if (!result->is_bool()) return false;
    if (result->bool_value()) return true;
    const VMValue backward[2] = {b, a};
    auto reverse = vm_.apply(comparator_, backward);
    if (!reverse) {
      // An ordinary failure of the reverse question just means "no"; one that ends the evaluation
      // (stack overflow, an unhandled effect) must not be swallowed.
      if (!reverse.error().is_catchable()) error_ = std::move(reverse).error();
      return false;
    }
    return reverse->is_int() && reverse->int_value() > 0;
  }

  std::optional<VMError>& error() { return error_; }

 private:
  VM& vm_;
  VMValue comparator_;
  std::optional<VMError> error_;
};

VMValue list_of(VM& vm, const std::vector<VMValue>& items) {
  return new_list(vm, ValueVector::from_range(items.begin(), items.end()));
}

}  // namespace

NativeResult native_sort(VM& vm, NativeArgs args) {
  if (args.empty() || args.size() > 2) return fail(VMError::arity_mismatch(1, args.size()));
  std::vector<VMValue> items;
  if (!sortable_items(vm, args.back(), items)) return fail(VMError::type_error("sort requires a collection"));
  if (args.size() == 1) {
    NaturalOrder order;
    stable_sort(items, order);
    return list_of(vm, items);
  }
  ComparatorOrder order(vm, args[0]);
  stable_sort(items, order);
  if (order.error()) return fail(std::move(*order.error()));
  return list_of(vm, items);
}

NativeResult native_sort_by(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  std::vector<VMValue> items;
  if (!sortable_items(vm, args[1], items)) return fail(VMError::type_error("sort-by requires a collection"));
  struct Keyed {  // the keys stay pinned until the native returns
    VMValue key;
    VMValue element;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (const VMValue& element : items) {
    auto key = vm.apply(args[0], std::span<const VMValue>(&element, 1));
    if (!key) return fail(std::move(key).error());
    keyed.push_back({*key, element});
  }
  auto by_key = [](const Keyed& a, const Keyed& b) { return natural_less(a.key, b.key); };
  stable_sort(keyed, by_key);
  for (std::size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].element;
  return list_of(vm, items);
}

}  // namespace quarvel::natives
