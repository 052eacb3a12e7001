// The functions behind the static natives, one declaration per table row (seq? and list? share
// one); each family lives in its own file: numeric.cpp, collections.cpp, strings.cpp, optics.cpp,
// xpath.cpp, atoms.cpp.
#pragma once

#include "natives/native_entry.h"

namespace quarvel::natives {

using vm::NativeArgs;
using vm::NativeResult;
using vm::VM;

// Numeric natives (numeric.cpp)
NativeResult native_add(VM& vm, NativeArgs args);
// With no arguments it returns 0. With one it negates: an Int goes through wrapping_neg and a
// ratio is negated and renormalized. With two or more it subtracts the rest from the first, in
// floating point when any argument is a Float.
NativeResult native_sub(VM& vm, NativeArgs args);
// Multiplies starting from 1, so (*) gives 1. All-exact arguments are multiplied as 128-bit
// fractions, and an intermediate past 128 bits fails with "ratio overflow".
NativeResult native_mul(VM& vm, NativeArgs args);
// With no arguments it fails with an arity mismatch (1 expected, 0 got). With one argument it
// gives the reciprocal: a Float divides directly with no zero check, and an exact zero fails with
// division by zero. With more arguments it divides left to right, so (/ 12 3 8) divides 12 by 3
// and then that quotient by 8.
NativeResult native_div(VM& vm, NativeArgs args);
// Compares each adjacent pair with the VM's general value equality rather than numeric comparison,
// so it accepts values of any type. Zero or one argument gives true.
NativeResult native_eq(VM& vm, NativeArgs args);
// The four comparisons (<, <=, >, >=) return true for fewer than two arguments. They stop at the
// first pair that fails the relation, so a non-number after that pair never raises an error. A NaN
// operand fails with "invalid float".
NativeResult native_lt(VM& vm, NativeArgs args);
NativeResult native_le(VM& vm, NativeArgs args);
NativeResult native_gt(VM& vm, NativeArgs args);
NativeResult native_ge(VM& vm, NativeArgs args);
// Reads a missing argument as nil, so (number?) is false rather than an arity error. It is true
// for Int, Float and ratio values.
NativeResult native_is_number(VM& vm, NativeArgs args);
// Like number?, a missing argument reads as nil and gives false.
NativeResult native_is_ratio(VM& vm, NativeArgs args);
// Takes exactly two Ints, and the result has the sign of the divisor: (mod -7 3) is 2 and (mod 7
// -3) is -2.
NativeResult native_mod(VM& vm, NativeArgs args);
// Fails with a type error when the first argument is missing or is not an Int. Any extra arguments
// are ignored.
NativeResult native_is_even(VM& vm, NativeArgs args);
// Same argument rules as even?; the low bit decides the result, which also holds for negative
// Ints.
NativeResult native_is_odd(VM& vm, NativeArgs args);
NativeResult native_floor(VM& vm, NativeArgs args);
NativeResult native_ceil(VM& vm, NativeArgs args);
NativeResult native_round(VM& vm, NativeArgs args);
NativeResult native_pow(VM& vm, NativeArgs args);
NativeResult native_sqrt(VM& vm, NativeArgs args);
NativeResult native_exp(VM& vm, NativeArgs args);
NativeResult native_log(VM& vm, NativeArgs args);
NativeResult native_log2(VM& vm, NativeArgs args);
NativeResult native_log10(VM& vm, NativeArgs args);
NativeResult native_sin(VM& vm, NativeArgs args);
NativeResult native_cos(VM& vm, NativeArgs args);
NativeResult native_tan(VM& vm, NativeArgs args);
NativeResult native_asin(VM& vm, NativeArgs args);
NativeResult native_acos(VM& vm, NativeArgs args);
NativeResult native_atan(VM& vm, NativeArgs args);
NativeResult native_atan2(VM& vm, NativeArgs args);
NativeResult native_sinh(VM& vm, NativeArgs args);
NativeResult native_cosh(VM& vm, NativeArgs args);
NativeResult native_tanh(VM& vm, NativeArgs args);
NativeResult native_asinh(VM& vm, NativeArgs args);
NativeResult native_acosh(VM& vm, NativeArgs args);
NativeResult native_atanh(VM& vm, NativeArgs args);
NativeResult native_hypot(VM& vm, NativeArgs args);
NativeResult native_signum(VM& vm, NativeArgs args);
// Truncates toward zero and takes exactly two Ints. A zero divisor fails with a value error, and
// (quot INT64_MIN -1) fails with "integer overflow".
NativeResult native_quot(VM& vm, NativeArgs args);
// The remainder takes the sign of the dividend, so (rem -7 3) is -1. A divisor of -1 returns 0
// without dividing.
NativeResult native_rem(VM& vm, NativeArgs args);
NativeResult native_gcd(VM& vm, NativeArgs args);
NativeResult native_lcm(VM& vm, NativeArgs args);
NativeResult native_numerator(VM& vm, NativeArgs args);
NativeResult native_denominator(VM& vm, NativeArgs args);
NativeResult native_parse_int(VM& vm, NativeArgs args);
NativeResult native_parse_double(VM& vm, NativeArgs args);
NativeResult native_bit_and(VM& vm, NativeArgs args);
NativeResult native_bit_or(VM& vm, NativeArgs args);
NativeResult native_bit_xor(VM& vm, NativeArgs args);
NativeResult native_bit_not(VM& vm, NativeArgs args);
NativeResult native_bit_shift_left(VM& vm, NativeArgs args);
NativeResult native_bit_shift_right(VM& vm, NativeArgs args);
NativeResult native_pi(VM& vm, NativeArgs args);
NativeResult native_e(VM& vm, NativeArgs args);
NativeResult native_infinity(VM& vm, NativeArgs args);
NativeResult native_negative_infinity(VM& vm, NativeArgs args);
NativeResult native_nan(VM& vm, NativeArgs args);
// Requires exactly one argument, unlike number?, which reads a missing argument as nil.
NativeResult native_is_int(VM& vm, NativeArgs args);
// Requires exactly one argument; it is true only for Float values, never for Ints or ratios.
NativeResult native_is_float(VM& vm, NativeArgs args);
NativeResult native_nano_time(VM& vm, NativeArgs args);

// Documentation entries and global names (docs.cpp).
NativeResult native_doc_text(VM& vm, NativeArgs args);
// Maps the entry's kind to a keyword. An undocumented name, or a string whose text was never
// interned, gives nil.
NativeResult native_doc_kind(VM& vm, NativeArgs args);
// Collects the keys of the docs map and sorts them by their text, so the order is independent of
// the map's iteration order.
NativeResult native_doc_names(VM& vm, NativeArgs args);
// Reads the names from the global index, including natives registered at run time, and sorts them
// by text.
NativeResult native_global_names(VM& vm, NativeArgs args);

// Collection and sequence natives (collections.cpp)
NativeResult native_nth(VM& vm, NativeArgs args);
NativeResult native_first(VM& vm, NativeArgs args);
NativeResult native_rest(VM& vm, NativeArgs args);
NativeResult native_cons(VM& vm, NativeArgs args);
NativeResult native_conj(VM& vm, NativeArgs args);
NativeResult native_count(VM& vm, NativeArgs args);
NativeResult native_is_empty(VM& vm, NativeArgs args);
NativeResult native_seq(VM& vm, NativeArgs args);
NativeResult native_get(VM& vm, NativeArgs args);
NativeResult native_assoc(VM& vm, NativeArgs args);
NativeResult native_dissoc(VM& vm, NativeArgs args);
NativeResult native_keys(VM& vm, NativeArgs args);
NativeResult native_vals(VM& vm, NativeArgs args);
NativeResult native_contains(VM& vm, NativeArgs args);
NativeResult native_is_list(VM& vm, NativeArgs args);
NativeResult native_is_vector(VM& vm, NativeArgs args);
NativeResult native_is_map(VM& vm, NativeArgs args);
NativeResult native_is_set(VM& vm, NativeArgs args);
NativeResult native_is_coll(VM& vm, NativeArgs args);
NativeResult native_map(VM& vm, NativeArgs args);
NativeResult native_filter(VM& vm, NativeArgs args);
NativeResult native_reduce(VM& vm, NativeArgs args);
NativeResult native_take(VM& vm, NativeArgs args);
NativeResult native_drop(VM& vm, NativeArgs args);
NativeResult native_list(VM& vm, NativeArgs args);
NativeResult native_concat(VM& vm, NativeArgs args);
NativeResult native_vec(VM& vm, NativeArgs args);
NativeResult native_vector(VM& vm, NativeArgs args);
NativeResult native_set(VM& vm, NativeArgs args);
NativeResult native_apply(VM& vm, NativeArgs args);
NativeResult native_hash_map(VM& vm, NativeArgs args);
NativeResult native_hash_set(VM& vm, NativeArgs args);
NativeResult native_empty(VM& vm, NativeArgs args);
NativeResult native_last(VM& vm, NativeArgs args);
NativeResult native_into(VM& vm, NativeArgs args);
NativeResult native_reverse(VM& vm, NativeArgs args);
NativeResult native_drop_last(VM& vm, NativeArgs args);
NativeResult native_repeat(VM& vm, NativeArgs args);
NativeResult native_range(VM& vm, NativeArgs args);
NativeResult native_sort(VM& vm, NativeArgs args);
NativeResult native_sort_by(VM& vm, NativeArgs args);

// The total order of all values (compare.cpp)
NativeResult native_compare(VM& vm, NativeArgs args);

// Strings, printing, regex and symbols (strings.cpp)
NativeResult native_is_string(VM& vm, NativeArgs args);
NativeResult native_is_keyword(VM& vm, NativeArgs args);
NativeResult native_is_symbol(VM& vm, NativeArgs args);
NativeResult native_str(VM& vm, NativeArgs args);
NativeResult native_subs(VM& vm, NativeArgs args);
NativeResult native_string_length(VM& vm, NativeArgs args);
NativeResult native_pr_str(VM& vm, NativeArgs args);
NativeResult native_re_pattern(VM& vm, NativeArgs args);
NativeResult native_re_find(VM& vm, NativeArgs args);
NativeResult native_re_matches(VM& vm, NativeArgs args);
NativeResult native_re_seq(VM& vm, NativeArgs args);
NativeResult native_println(VM& vm, NativeArgs args);
NativeResult native_print(VM& vm, NativeArgs args);
NativeResult native_split(VM& vm, NativeArgs args);
NativeResult native_join(VM& vm, NativeArgs args);
NativeResult native_upper_case(VM& vm, NativeArgs args);
NativeResult native_lower_case(VM& vm, NativeArgs args);
NativeResult native_symbol(VM& vm, NativeArgs args);
NativeResult native_keyword(VM& vm, NativeArgs args);
NativeResult native_name(VM& vm, NativeArgs args);
NativeResult native_namespace(VM& vm, NativeArgs args);
NativeResult native_read_string(VM& vm, NativeArgs args);
NativeResult native_trim(VM& vm, NativeArgs args);
NativeResult native_triml(VM& vm, NativeArgs args);
NativeResult native_trimr(VM& vm, NativeArgs args);
NativeResult native_starts_with(VM& vm, NativeArgs args);
NativeResult native_ends_with(VM& vm, NativeArgs args);
NativeResult native_replace(VM& vm, NativeArgs args);
NativeResult native_replace_first(VM& vm, NativeArgs args);
NativeResult native_format(VM& vm, NativeArgs args);
NativeResult native_prn(VM& vm, NativeArgs args);

// Optics (optics.cpp)
NativeResult native_view(VM& vm, NativeArgs args);
NativeResult native_view_all(VM& vm, NativeArgs args);
NativeResult native_over(VM& vm, NativeArgs args);
NativeResult native_sett(VM& vm, NativeArgs args);
NativeResult native_compose(VM& vm, NativeArgs args);
NativeResult native_compose_right_to_left(VM& vm, NativeArgs args);
NativeResult native_optic_idx(VM& vm, NativeArgs args);
NativeResult native_filtered(VM& vm, NativeArgs args);
NativeResult native_optic_slice(VM& vm, NativeArgs args);
NativeResult native_optic_when(VM& vm, NativeArgs args);
NativeResult native_optic_first(VM& vm, NativeArgs args);
NativeResult native_lens(VM& vm, NativeArgs args);
NativeResult native_is_optic(VM& vm, NativeArgs args);

// XPath-like queries (xpath.cpp)
NativeResult native_xpath(VM& vm, NativeArgs args);

// Atoms, effect values, type inspection and internal natives (atoms.cpp)
NativeResult native_atom(VM& vm, NativeArgs args);
NativeResult native_deref(VM& vm, NativeArgs args);
NativeResult native_reset(VM& vm, NativeArgs args);
NativeResult native_swap(VM& vm, NativeArgs args);
NativeResult native_is_nil(VM& vm, NativeArgs args);
NativeResult native_is_fn(VM& vm, NativeArgs args);
NativeResult native_subvec(VM& vm, NativeArgs args);
NativeResult native_throw_arity(VM& vm, NativeArgs args);
NativeResult native_make_effect(VM& vm, NativeArgs args);
NativeResult native_is_effect(VM& vm, NativeArgs args);
NativeResult native_assert_failed(VM& vm, NativeArgs args);
NativeResult native_type(VM& vm, NativeArgs args);

}  // namespace quarvel::natives
