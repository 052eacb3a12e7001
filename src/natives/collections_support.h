// Views shared by the collection natives: the sequence view of a value, sequence-or-nil arguments,
// the characters of a string as values, the natural order of the sorts, and bounded generation.
#pragma once

#include <cstdint>
#include <string_view>

#include "natives/native_support.h"

namespace quarvel::natives {

// The sequence view: nil gives no items, a list or vector its elements, a set its elements and a
// map one new [key value] vector per entry (both in iteration order). False for anything else.
bool sequence_items(VM& vm, VMValue value, ValueVector& items);

// nil (no items, list kind) or a list or vector (its elements and kind). False for anything else.
bool seq_or_nil(const VM& vm, VMValue value, ValueVector& items, SeqKind& kind);

// Each character of the text as a new one-character string.
ValueVector string_chars(VM& vm, std::string_view text);

// The natural order: ints by value, ints and floats as doubles; every other pair (and any pair
// with NaN) is unordered. Not a strict weak order: sort with it only where any answers are safe
// (the merge sort of collections_sort.cpp), never with std::sort.
bool natural_less(VMValue a, VMValue b);

// A count argument checked against kMaxGeneratedElements: a ValueError naming the native when the
// result would be larger.
Result<Unit, VMError> check_generated_size(const char* native, std::uint64_t count);

// The integers start, start+step, ... strictly before end (above end for a negative step); empty
// for step 0. Fails when there would be more than kMaxGeneratedElements.
Result<ValueVector, VMError> integer_range(std::int64_t start, std::int64_t end, std::int64_t step);

}  // namespace quarvel::natives
