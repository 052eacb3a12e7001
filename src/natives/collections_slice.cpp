// Slicing and generating sequences: take, drop, drop-last, reverse, repeat, and the integers of a
// range. Counts are clamped to the input; generated sequences are bounded by kMaxGeneratedElements.
#include <algorithm>

#include "natives/collections_support.h"

namespace quarvel::natives {

namespace {

// A count argument as an element count: negative counts as 0.
std::size_t clamp_count(std::int64_t n, std::size_t length) {
  // Compared as an unsigned 64-bit value, so n is never truncated before the test: with length 3,
  // n = 5 gives 3, n = 2 gives 2 and n = -2 gives 0.
  if (n <= 0) return 0;
  return static_cast<std::uint64_t>(n) >= length ? length : static_cast<std::size_t>(n);
}

}  // namespace

// Keeps the first n elements of nil, a list or a vector and returns the same kind; nil gives an
// empty list.
NativeResult native_take(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int()) return fail(VMError::type_error("take requires integer count"));
  ValueVector items;
  SeqKind kind;
  if (!seq_or_nil(vm, args[1], items, kind)) return fail(VMError::type_error("take requires a sequence"));
  return new_seq(vm, items.slice(0, clamp_count(args[0].int_value(), items.size())), kind);
}

// A string is handled before seq_or_nil and always yields a list of one-character strings: n = 2
// on "abcd" gives a list of "c" and "d", and a negative n keeps every character.
NativeResult native_drop(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int()) return fail(VMError::type_error("drop requires integer count"));
  const std::int64_t n = args[0].int_value();
  ValueVector items;
  SeqKind kind;
  if (const StringObject* text = as_string(vm, args[1])) {
    // Only the characters that remain become strings.
    const std::string copy(text->view());
    std::int64_t index = 0;
    ValueVector::Builder out;
    // The text is walked over a local copy, as in string_chars, while each kept character
    // allocates a new string.
    for_each_char(copy, [&](std::string_view c) {
      if (index++ >= n) out.push_back(new_string(vm, c));
    });
    return new_list(vm, out.build());
  }
  if (!seq_or_nil(vm, args[1], items, kind)) return fail(VMError::type_error("drop requires a sequence"));
  return new_seq(vm, items.slice(clamp_count(n, items.size()), items.size()), kind);
}

// With one argument the last element is dropped; with two, args[0] is the count and args[1] the
// sequence. The result is always a vector, so dropping 1 from a three-element list yields a
// two-element vector.
NativeResult native_drop_last(VM& vm, NativeArgs args) {
  if (args.empty()) return fail(VMError::arity_mismatch(1, 0));
  std::uint64_t n = 1;
  VMValue coll = args[0];
  if (args.size() >= 2) {
    if (!args[0].is_int()) return fail(VMError::type_error("drop-last n must be integer"));
    // Taken as an unsigned count, so a negative n drops everything.
    n = static_cast<std::uint64_t>(args[0].int_value());
    coll = args[1];
  }
  ValueVector items;
  SeqKind kind;
  if (!seq_or_nil(vm, coll, items, kind)) return fail(VMError::type_error("drop-last requires a sequence"));
  // Clamped so the slice end never goes below 0: n = 5 on three items drops all three.
  const std::size_t dropped = n >= items.size() ? items.size() : static_cast<std::size_t>(n);
  return new_vector(vm, items.slice(0, items.size() - dropped));
}

// Builds a list in reverse order whatever kind was given; arguments after the first are not read.
NativeResult native_reverse(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  ValueVector items;
  SeqKind kind;
  if (!seq_or_nil(vm, args[0], items, kind)) return fail(VMError::type_error("reverse requires a sequence"));
  ValueVector::Builder out;
  for (std::size_t i = items.size(); i > 0; --i) out.push_back(items[i - 1]);
  return new_list(vm, out.build());
}

NativeResult native_repeat(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int()) return fail(VMError::type_error("repeat n must be integer"));
  const std::int64_t n = std::max<std::int64_t>(args[0].int_value(), 0);  // negative: empty
  // Checked before the loop, so an oversized n fails without building anything.
  if (auto size = check_generated_size("repeat", static_cast<std::uint64_t>(n)); !size)
    return fail(std::move(size).error());
  ValueVector::Builder out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(args[1]);
  return new_list(vm, out.build());
}

// Example: start 0, end 10, step 3 gives distance 10, stride 3 and count 3 + 1 = 4, producing 0,
// 3, 6, 9; start 5, end -5, step -4 gives count 2 + 1 = 3, producing 5, 1, -3.
Result<ValueVector, VMError> integer_range(std::int64_t start, std::int64_t end, std::int64_t step) {
  // Counted in unsigned arithmetic, so no intermediate overflows whatever the bounds.
  std::uint64_t distance = 0, stride = 0;
  if (step > 0 && start < end) {
    distance = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    stride = static_cast<std::uint64_t>(step);
  } else if (step < 0 && start > end) {
    distance = static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(end);
    // Negating in unsigned arithmetic gives the magnitude even for the most negative step.
    stride = std::uint64_t{0} - static_cast<std::uint64_t>(step);
  } else {
    // A step of 0, start equal to end, or a step pointing away from end gives an empty vector.
    return ValueVector();
  }
  const std::uint64_t count = distance / stride + (distance % stride != 0 ? 1 : 0);
  if (auto size = check_generated_size("range", count); !size) return fail(std::move(size).error());
  ValueVector::Builder out;
  std::uint64_t value = static_cast<std::uint64_t>(start);
  // Adding modulo 2^64 and converting back yields the exact signed value, since every produced
  // value lies between start and end.
  for (std::uint64_t i = 0; i < count; ++i, value += static_cast<std::uint64_t>(step))
    out.push_back(VMValue::integer(static_cast<std::int64_t>(value)));
  return out.build();
}

}  // namespace quarvel::natives
