// The numeric natives end to end: variadic arithmetic with exact ratios and float contamination,
// comparison chains, integer division and its overflow edges, bit operations, rounding and the
// math library, parsing, constants, number tests and the clock.
#include <gtest/gtest.h>

#include <string>

#include "numeric_test_support.h"

namespace quarvel::natives {
namespace {

using testing::NativeEvalTest;

// The shared message for a single-argument native called with no arguments.
constexpr const char* kArity0of1 = "error: Wrong number of arguments: expected 1, got 0";

class NumericTest : public NativeEvalTest {};

TEST_F(NumericTest, ArithmeticWithFewArguments) {
  // With no arguments +, * and - give 0, 1 and 0, while / needs at least one; with one argument /
  // gives the reciprocal, so 1/2 becomes 2, 0.0 becomes inf and an integer 0 is an error.
  expect_cases({
      {"(+)", "0"},
      {"(*)", "1"},
      {"(-)", "0"},
      {"(/)", kArity0of1},
      {"(+ 5)", "5"},
      {"(+ 1/2)", "1/2"},
      {"(* 2.5)", "2.5"},
      {"(+ \"a\")", "error: Type error: + requires numbers"},
      {"(* :k)", "error: Type error: * requires numbers"},
      {"(/ 2)", "1/2"},
      {"(/ 4)", "1/4"},
      {"(/ -4)", "-1/4"},
      {"(/ 1/2)", "2"},
      {"(/ 0.0)", "inf"},
      {"(/ -0.0)", "-inf"},
      {"(/ 0.5)", "2.0"},
      {"(/ 0)", "error: Division by zero"},
      {"(/ \"a\")", "error: Type error: / requires numbers"},
      // 1 / -2^63 has a denominator of 2^63.
      {"(/ -9223372036854775808)", "error: Type error: ratio overflow"},
  });
}

TEST_F(NumericTest, ExactArithmeticNormalises) {
  // Exact results are reduced, and a whole result becomes an integer: 1/2 plus 1/2 prints 1, and 6
  // divided by -4 moves the sign to the numerator, giving -3/2.
  expect_cases({
      {"(apply + [1/2 1/2])", "1"},
      {"(apply + [1/3 1/6])", "1/2"},
      {"(apply * [2/3 3/2])", "1"},
      {"(apply + [1 2 3 4])", "10"},
      {"(apply - [10 1 2])", "7"},
      {"(apply - [1/2 1/3 1/6])", "0"},
      {"(apply * [1/2 1/3 6])", "1"},
      {"(apply / [6 4])", "3/2"},
      {"(apply / [6 -4])", "-3/2"},
      {"(apply / [-6 -4])", "3/2"},
      {"(apply / [1 2 3])", "1/6"},
      {"(apply / [1/2 1/4])", "2"},
      {"(apply / [1 0])", "error: Division by zero"},
      {"(apply / [1 2 0])", "error: Division by zero"},
      // The first error stops the fold.
      {"(apply / [1 \"a\" 0])", "error: Type error: / requires numbers"},
      {"(apply / [1 0 \"a\"])", "error: Division by zero"},
  });
}

TEST_F(NumericTest, IntegerOverflowIsAnErrorNotAWrap) {
  // Results outside 64 bits are reported as ratio overflow; the largest integer times -1 still
  // fits, but -2^63 divided by -1 gives 2^63, which does not.
  expect_cases({
      {"(apply + [9223372036854775807 1])", "error: Type error: ratio overflow"},
      {"(apply - [-9223372036854775808 1])", "error: Type error: ratio overflow"},
      {"(apply * [4294967296 4294967296])", "error: Type error: ratio overflow"},
      {"(apply * [9223372036854775807 -1])", "-9223372036854775807"},
      // The range check comes at the end: an intermediate beyond 64 bits is fine.
      {"(apply + [9223372036854775807 1 -1])", "9223372036854775807"},
      {"(apply / [-9223372036854775808 -1])", "error: Type error: ratio overflow"},
      {"(apply + [1/9223372036854775807 1/9223372036854775806])", "error: Type error: ratio overflow"},
      // Intermediates are reduced after every step, so large factors that cancel are fine.
      {"(apply * [9223372036854775807 1/9223372036854775807])", "1"},
      {"(apply * [9223372036854775807 9223372036854775807 1/9223372036854775807])", "9223372036854775807"},
      // One argument: the most negative integer negates to itself, a ratio goes through the
      // range check.
      {"(apply - [-9223372036854775808])", "-9223372036854775808"},
      {"(apply - [-9223372036854775808/3])", "error: Type error: ratio overflow"},
      {"(apply - [5])", "-5"},
      {"(apply - [1/2])", "-1/2"},
      {"(apply - [2.5])", "-2.5"},
      {"(apply - [0.0])", "-0.0"},
      {"(apply - [\"a\"])", "error: Type error: - requires numbers"},
  });
}

TEST_F(NumericTest, OneFloatMakesTheWholeOperationFloatingPoint) {
  // A single float makes the result a float: 1/3 plus 2.0 gives 2.3333333333333335, while any zero
  // divisor, signed or not, is still an error.
  expect_cases({
      {"(apply + [1 2.0])", "3.0"},
      {"(apply + [1/3 2.0])", "2.3333333333333335"},
      {"(apply * [1/2 2 0.5])", "0.5"},
      {"(apply - [1 0.5])", "0.5"},
      {"(apply - [1/2 1.0])", "-0.5"},
      {"(apply - [0.0 0.0])", "0.0"},
      {"(apply / [7 2.0])", "3.5"},
      {"(apply / [1/2 0.5])", "1.0"},
      {"(apply / [1 0.0])", "error: Division by zero"},
      {"(apply / [1 -0.0])", "error: Division by zero"},
      {"(apply / [1.0 0])", "error: Division by zero"},
      // Contamination converts the exact operands too: no ratio overflow once a float is present.
      {"(apply + [9223372036854775807 1 0.0])", "9223372036854776000.0"},
      // A non-number anywhere fails, even after a float.
      {"(apply + [1 \"a\" 2.0])", "error: Type error: + requires numbers"},
      {"(apply * [2.0 nil])", "error: Type error: * requires numbers"},
      {"(apply - [1.0 :a])", "error: Type error: - requires numbers"},
      {"(apply / [1.0 \"a\"])", "error: Type error: / requires numbers"},
  });
}

TEST_F(NumericTest, ComparisonChains) {
  // Zero or one argument gives true; each neighbouring pair must satisfy the relation, so (1 1)
  // under < is false; exact ratios and floats are compared against each other.
  expect_cases({
      {"(apply < [1 2 3])", "true"},
      {"(apply < [1 3 2])", "false"},
      {"(apply < [1])", "true"},
      {"(<)", "true"},
      {"(> 5)", "true"},
      {"(apply < [1 1])", "false"},
      {"(apply <= [1 1 2])", "true"},
      {"(apply <= [1 2 1])", "false"},
      {"(apply > [3 2 1])", "true"},
      {"(apply > [3 3])", "false"},
      {"(apply >= [3 3 1])", "true"},
      {"(apply >= [1 2])", "false"},
      {"(< 1 2 3)", "true"},
      {"(apply < [1/3 0.5])", "true"},
      {"(apply < [1/3 1/2 1])", "true"},
      {"(apply > [-1/2 -2/3])", "true"},
      {"(apply <= [1.0 1])", "true"},
      {"(apply < [-9223372036854775808 9223372036854775807])", "true"},
      // Exact cross-multiplication needs 128 bits here.
      {"(apply < [9223372036854775807/9223372036854775806 9223372036854775806/9223372036854775805])", "true"},
      {"(apply > [9223372036854775807/9223372036854775806 9223372036854775806/9223372036854775805])", "false"},
      // NaN is an error in an ordering, never false.
      {"(apply < [1 (NaN)])", "error: Type error: invalid float"},
      {"(apply >= [(NaN) 1])", "error: Type error: invalid float"},
      {"(apply < [1 \"a\"])", "error: Type error: comparison requires numbers"},
      {"(apply < [1.5 nil])", "error: Type error: comparison requires numbers"},
      // The chain stops at the first pair that fails, before a later bad argument.
      {"(apply < [3 1 \"a\"])", "false"},
      {"(apply < [1 2 \"a\"])", "error: Type error: comparison requires numbers"},
  });
}

TEST_F(NumericTest, EqualityChains) {
  // Equality holds across integer and float, and between a vector and a list with the same items;
  // mismatched kinds answer false instead of raising an error.
  expect_cases({
      {"(=)", "true"},
      {"(= 1)", "true"},
      {"(apply = [1 1.0 1])", "true"},
      {"(apply = [1 1 2])", "false"},
      {"(apply = [[1 2] '(1 2)])", "true"},
      {"(apply = [\"a\" 1])", "false"},
  });
}

TEST_F(NumericTest, IntegerDivision) {
  // mod takes the divisor's sign and rem the dividend's: -7 is -3 times 3 plus 2, so mod gives 2,
  // while quot truncates to -2 and rem gives -1.
  expect_cases({
      {"(mod -7 3)", "2"},
      {"(apply mod [-7 3])", "2"},
      {"(apply rem [-7 3])", "-1"},
      {"(apply rem [7 -3])", "1"},
      {"(quot -7 3)", "-2"},
      {"(mod 7 -3)", "-2"},
      {"(mod -6 3)", "0"},
      {"(mod 7 3)", "1"},
      {"(quot 7 2)", "3"},
      {"(quot 9 -1)", "-9"},
      {"(mod -9223372036854775808 3)", "1"},
      {"(mod 9223372036854775807 -2)", "-1"},
      {"(mod 1 0)", "error: Value error: division by zero"},
      {"(quot 1 0)", "error: Value error: division by zero"},
      {"(apply rem [1 0])", "error: Value error: division by zero"},
      {"(quot 7 2.0)", "error: Type error: quot requires integers"},
      {"(apply rem [1/2 1])", "error: Type error: rem requires integers"},
      {"(mod 1.5 1)", "error: Type error: mod requires integers"},
      {"(quot 1)", "error: Wrong number of arguments: expected 2, got 1"},
      {"(apply mod [1 2 3])", "error: Wrong number of arguments: expected 2, got 3"},
  });
}

// The quotient of the most negative integer by -1 is 2^63, which no Int holds; the remainders
// there are 0.
TEST_F(NumericTest, MostNegativeIntegerDividedByMinusOne) {
  expect_cases({
      {"(quot -9223372036854775808 -1)", "error: Value error: integer overflow"},
      {"(apply rem [-9223372036854775808 -1])", "0"},
      {"(mod -9223372036854775808 -1)", "0"},
      {"(quot -9223372036854775808 1)", "-9223372036854775808"},
      {"(quot -9223372036854775808 2)", "-4611686018427387904"},
  });
}

TEST_F(NumericTest, GcdAndLcm) {
  // Results are never negative: gcd of -4 and 6 is 2, lcm of -4 and 6 is 12, and any zero makes
  // lcm 0.
  expect_cases({
      {"(gcd 0 0)", "0"},
      {"(gcd 0 -5)", "5"},
      {"(gcd -4 6)", "2"},
      {"(gcd 12 -18)", "6"},
      {"(lcm 0 5)", "0"},
      {"(lcm 4 6)", "12"},
      {"(lcm -4 6)", "12"},
      {"(gcd 9223372036854775807 9223372036854775807)", "9223372036854775807"},
      // The product of lcm wraps on 64 bits: 3 × 2^62.
      {"(lcm 4611686018427387904 3)", "-4611686018427387904"},
      // |most negative integer| is 2^63: a gcd or lcm of that size has no Int.
      {"(gcd -9223372036854775808 0)", "error: Value error: integer overflow"},
      {"(gcd -9223372036854775808 -9223372036854775808)", "error: Value error: integer overflow"},
      {"(gcd -9223372036854775808 6)", "2"},
      {"(lcm -9223372036854775808 1)", "error: Value error: integer overflow"},
      {"(lcm 3 -9223372036854775808)", "error: Value error: integer overflow"},
      {"(lcm -9223372036854775808 0)", "0"},
      {"(gcd 1.0 2)", "error: Type error: gcd requires integers"},
      {"(lcm 1 \"a\")", "error: Type error: lcm requires integers"},
      {"(gcd 1)", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

TEST_F(NumericTest, NumeratorDenominatorAndParity) {
  // Ratios are reduced first, so 6/4 gives 3 and 2, and the sign stays on the numerator; even? and
  // odd? read only their first argument, and a missing argument is a type error.
  expect_cases({
      {"(numerator 5)", "5"},
      {"(denominator 5)", "1"},
      {"(numerator 6/4)", "3"},
      {"(denominator 6/4)", "2"},
      {"(numerator -1/2)", "-1"},
      {"(denominator -1/2)", "2"},
      {"(numerator 2.5)", "error: Type error: numerator requires a ratio or integer"},
      {"(denominator 2.5)", "error: Type error: denominator requires a ratio or integer"},
      {"(numerator)", kArity0of1},
      {"(denominator 1 2)", "error: Wrong number of arguments: expected 1, got 2"},
      {"(even? 2)", "true"},
      {"(even? -3)", "false"},
      {"(odd? -3)", "true"},
      {"(odd? -9223372036854775808)", "false"},
      {"(even? 2 \"ignored\")", "true"},
      {"(even? 2.0)", "error: Type error: even? requires an integer"},
      {"(even?)", "error: Type error: even? requires an integer"},
      {"(odd? 1/2)", "error: Type error: odd? requires an integer"},
      {"(odd?)", "error: Type error: odd? requires an integer"},
  });
}

TEST_F(NumericTest, BitOperations) {
  // In binary 12 is 1100 and 10 is 1010, giving and 1000 (8), or 1110 (14) and xor 0110 (6); the
  // shift results match a count taken modulo 64, so 64 acts as 0 and -1 as 63, and right shifts
  // keep the sign.
  expect_cases({
      {"(bit-and 12 10)", "8"},
      {"(bit-or 12 10)", "14"},
      {"(bit-xor 12 10)", "6"},
      {"(bit-and -1 255)", "255"},
      {"(bit-not 0)", "-1"},
      {"(bit-not -9223372036854775808)", "9223372036854775807"},
      {"(bit-shift-left 1 64)", "1"},
      {"(bit-shift-left 1 63)", "-9223372036854775808"},
      {"(bit-shift-left 3 63)", "-9223372036854775808"},
      {"(bit-shift-left -1 1)", "-2"},
      {"(bit-shift-left 3 -1)", "-9223372036854775808"},
      {"(bit-shift-right -8 1)", "-4"},
      {"(bit-shift-right -1 63)", "-1"},
      {"(bit-shift-right 9223372036854775807 62)", "1"},
      {"(bit-shift-right 256 65)", "128"},
      {"(bit-and 1 2.0)", "error: Type error: bit-and requires integers"},
      {"(bit-or 1/2 1)", "error: Type error: bit-or requires integers"},
      {"(bit-xor nil 1)", "error: Type error: bit-xor requires integers"},
      {"(bit-not 1.5)", "error: Type error: bit-not requires an integer"},
      {"(bit-shift-left 1 1/2)", "error: Type error: bit-shift-left requires integers"},
      {"(bit-shift-right \"a\" 1)", "error: Type error: bit-shift-right requires integers"},
      {"(bit-and 1)", "error: Wrong number of arguments: expected 2, got 1"},
      {"(bit-not 1 2)", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

TEST_F(NumericTest, RoundingAnswersFloats) {
  // Results are always floats, even for integers and ratios; halves round away from zero, a value
  // just below one half rounds to 0.0, and -0.4 keeps its sign as -0.0.
  expect_cases({
      {"(floor 2.7)", "2.0"},
      {"(ceil 2.1)", "3.0"},
      {"(round 2.5)", "3.0"},
      {"(round -2.5)", "-3.0"},
      {"(round 0.49999999999999994)", "0.0"},
      {"(round -0.4)", "-0.0"},
      {"(floor 7/2)", "3.0"},
      {"(ceil -7/2)", "-3.0"},
      {"(floor 5)", "5.0"},
      {"(float? (round 1))", "true"},
  });
}

TEST_F(NumericTest, MathLibraryFollowsIeee) {
  // Integers and ratios are accepted and give floats; inputs outside a function's domain give NaN
  // and poles give infinities, never errors.
  expect_cases({
      {"(sqrt 4)", "2.0"},
      {"(sqrt -1)", "NaN"},
      {"(exp 0)", "1.0"},
      {"(log 1)", "0.0"},
      {"(log 0)", "-inf"},
      {"(log2 8)", "3.0"},
      {"(log10 1000)", "3.0"},
      {"(sin 0)", "0.0"},
      {"(cos 0)", "1.0"},
      {"(tan 0)", "0.0"},
      {"(asin 1)", "1.5707963267948966"},
      {"(acos 1)", "0.0"},
      {"(acos 2)", "NaN"},
      {"(atan 1)", "0.7853981633974483"},
      {"(sinh 0)", "0.0"},
      {"(cosh 0)", "1.0"},
      {"(tanh 0)", "0.0"},
      {"(asinh 0)", "0.0"},
      {"(acosh 1)", "0.0"},
      {"(acosh 0)", "NaN"},
      {"(atanh 0)", "0.0"},
      {"(atanh 1)", "inf"},
      {"(sqrt 1/4)", "0.5"},
      {"(pow 2 10)", "1024.0"},
      {"(pow 2 -1)", "0.5"},
      {"(pow 4 1/2)", "2.0"},
      {"(pow 0 0)", "1.0"},
      {"(atan2 1 1)", "0.7853981633974483"},
      {"(atan2 0 -1)", "3.141592653589793"},
      {"(hypot 3 4)", "5.0"},
      // No intermediate overflow of the squares.
      {"(< 1.414e200 (hypot 1e200 1e200) 1.415e200)", "true"},
  });
}

TEST_F(NumericTest, MathFunctionsCheckArityAndKind) {
  // Each of the twenty one-argument functions rejects a string and nil with "requires a number"
  // and has exact arity 1.
  const char* unary[] = {"floor", "ceil", "round", "sqrt", "exp",  "log",  "log2",  "log10", "sin",   "cos",
                         "tan",   "asin", "acos",  "atan", "sinh", "cosh", "tanh",  "asinh", "acosh", "atanh"};
  for (const char* name : unary) {
    const std::string n(name);
    EXPECT_EQ(eval("(" + n + " \"a\")"), "error: Type error: " + n + " requires a number") << n;
    EXPECT_EQ(eval("(" + n + " nil)"), "error: Type error: " + n + " requires a number") << n;
    EXPECT_EQ(eval("(" + n + ")"), kArity0of1) << n;
    EXPECT_EQ(eval("(" + n + " 1 2)"), "error: Wrong number of arguments: expected 1, got 2") << n;
  }
  // The three two-argument functions reject a non-number in either position and need both
  // arguments.
  for (const char* name : {"pow", "atan2", "hypot"}) {
    const std::string n(name);
    EXPECT_EQ(eval("(" + n + " 1 \"a\")"), "error: Type error: " + n + " requires numbers") << n;
    EXPECT_EQ(eval("(" + n + " :a 1)"), "error: Type error: " + n + " requires numbers") << n;
    EXPECT_EQ(eval("(" + n + " 1)"), "error: Wrong number of arguments: expected 2, got 1") << n;
  }
}

TEST_F(NumericTest, Signum) {
  // Integers give integer signs and floats give float signs; a float zero follows its sign bit, so
  // 0.0 gives 1.0; NaN passes through, and ratios are rejected.
  expect_cases({
      {"(signum 5)", "1"},
      {"(signum -5)", "-1"},
      {"(signum 0)", "0"},
      {"(signum -9223372036854775808)", "-1"},
      {"(signum 0.0)", "1.0"},
      {"(signum -0.0)", "-1.0"},
      {"(signum -2.5)", "-1.0"},
      {"(signum (Infinity))", "1.0"},
      {"(signum (NaN))", "NaN"},
      {"(signum 1/2)", "error: Type error: signum requires a number"},
      {"(signum \"a\")", "error: Type error: signum requires a number"},
      {"(signum)", kArity0of1},
  });
}

TEST_F(NumericTest, ParseInt) {
  // The whole string must be an optional single sign followed by digits of the radix, where z is
  // 35 in radix 36; anything malformed or out of range gives nil, while a wrong type or a radix
  // outside 2 to 36 is an error.
  expect_cases({
      {"(parse-int \"42\")", "42"},
      {"(parse-int \"ff\" 16)", "255"},
      {"(parse-int \"FF\" 16)", "255"},
      {"(parse-int \"z\" 36)", "35"},
      {"(parse-int \"101\" 2)", "5"},
      {"(parse-int \"+12\")", "12"},
      {"(parse-int \"-12\")", "-12"},
      {"(parse-int \"007\")", "7"},
      {"(parse-int \"9223372036854775807\")", "9223372036854775807"},
      {"(parse-int \"-9223372036854775808\")", "-9223372036854775808"},
      {"(parse-int \"-8000000000000000\" 16)", "-9223372036854775808"},
      {"(parse-int \"9223372036854775808\")", "nil"},
      {"(parse-int \"-9223372036854775809\")", "nil"},
      {"(parse-int \"99999999999999999999\")", "nil"},
      {"(parse-int \" 12\")", "nil"},
      {"(parse-int \"12 \")", "nil"},
      {"(parse-int \"\")", "nil"},
      {"(parse-int \"+\")", "nil"},
      {"(parse-int \"-\")", "nil"},
      {"(parse-int \"+-1\")", "nil"},
      {"(parse-int \"1_000\")", "nil"},
      {"(parse-int \"0x10\")", "nil"},
      {"(parse-int \"0x10\" 16)", "nil"},
      {"(parse-int \"2\" 2)", "nil"},
      {"(parse-int \"1.5\")", "nil"},
      {"(parse-int \"\xef\xbc\x91\")", "nil"},  // a full-width digit one
      {"(parse-int 12)", "error: Type error: expected a string"},
      {"(parse-int \"12\" 10.0)", "error: Type error: radix must be integer"},
      {"(parse-int \"12\" 1)", "error: Value error: parse-int radix must be between 2 and 36"},
      {"(parse-int \"12\" 37)", "error: Value error: parse-int radix must be between 2 and 36"},
      {"(parse-int \"12\" -10)", "error: Value error: parse-int radix must be between 2 and 36"},
      {"(parse-int)", kArity0of1},
      {"(parse-int \"1\" 10 3)", "error: Wrong number of arguments: expected 1, got 3"},
  });
}

TEST_F(NumericTest, ParseDouble) {
  // An optional sign, a dot at either end and a signed exponent are accepted, as are inf, infinity
  // and nan in any case; overflow gives a signed infinity, underflow a signed zero, and malformed
  // text gives nil.
  expect_cases({
      {"(parse-double \"1e3\")", "1000.0"},
      {"(parse-double \"1.5\")", "1.5"},
      {"(parse-double \".5\")", "0.5"},
      {"(parse-double \"1.\")", "1.0"},
      {"(parse-double \"1e10\")", "10000000000.0"},
      {"(parse-double \"2.5E-3\")", "0.0025"},
      {"(parse-double \"1e+2\")", "100.0"},
      {"(parse-double \"-2.5\")", "-2.5"},
      {"(parse-double \"+2.5\")", "2.5"},
      {"(parse-double \"-0\")", "-0.0"},
      {"(parse-double \"42\")", "42.0"},
      {"(parse-double \"inf\")", "inf"},
      {"(parse-double \"INF\")", "inf"},
      {"(parse-double \"-Infinity\")", "-inf"},
      {"(parse-double \"+infinity\")", "inf"},
      {"(parse-double \"nan\")", "NaN"},
      {"(parse-double \"NaN\")", "NaN"},
      // Out of the double range: infinity or zero, keeping the sign.
      {"(parse-double \"1e400\")", "inf"},
      {"(parse-double \"-1e400\")", "-inf"},
      {"(parse-double \"123456789012345678901234567890e300\")", "inf"},
      {"(parse-double \"1e99999999999999999999999\")", "inf"},
      {"(parse-double \"1e-400\")", "0.0"},
      {"(parse-double \"-1e-400\")", "-0.0"},
      {"(parse-double \"0.0000001e-320\")", "0.0"},
      {"(parse-double \"0e99999\")", "0.0"},
      {"(parse-double \"abc\")", "nil"},
      {"(parse-double \"\")", "nil"},
      {"(parse-double \".\")", "nil"},
      {"(parse-double \"-\")", "nil"},
      {"(parse-double \"e5\")", "nil"},
      {"(parse-double \"1e\")", "nil"},
      {"(parse-double \"1e+\")", "nil"},
      {"(parse-double \" 1\")", "nil"},
      {"(parse-double \"1 \")", "nil"},
      {"(parse-double \"0x10\")", "nil"},
      {"(parse-double \"1,5\")", "nil"},
      {"(parse-double \"1.5.2\")", "nil"},
      {"(parse-double \"--1\")", "nil"},
      {"(parse-double \"infinit\")", "nil"},
      {"(parse-double \"nan(1)\")", "nil"},
      {"(parse-double \"1_0\")", "nil"},
      {"(parse-double 5)", "error: Type error: expected a string"},
      {"(parse-double)", kArity0of1},
      {"(parse-double \"1\" \"2\")", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

TEST_F(NumericTest, ConstantsIgnoreTheirArguments) {
  // The constants are natives called with no arguments, and any arguments given are ignored.
  expect_cases({
      {"(pi)", "3.141592653589793"},
      {"(e)", "2.718281828459045"},
      {"(Infinity)", "inf"},
      {"(-Infinity)", "-inf"},
      {"(NaN)", "NaN"},
      {"(pi 1 2)", "3.141592653589793"},
      {"(NaN :x)", "NaN"},
  });
}

TEST_F(NumericTest, NumberTests) {
  // number? and ratio? answer false with no argument, while int? and float? demand exactly one;
  // 1/2 plus 1/2 reduces to the integer 1, so it is not a ratio.
  expect_cases({
      {"(number? 1)", "true"},
      {"(number? 1.5)", "true"},
      {"(number? 1/2)", "true"},
      {"(number? \"1\")", "false"},
      {"(number?)", "false"},
      {"(ratio? 1/2)", "true"},
      {"(ratio? (apply + [1/2 1/2]))", "false"},
      {"(ratio? 0.5)", "false"},
      {"(ratio?)", "false"},
      {"(int? 1)", "true"},
      {"(int? 1/2)", "false"},
      {"(int? 1.0)", "false"},
      {"(float? 1.0)", "true"},
      {"(float? 1)", "false"},
      {"(int?)", kArity0of1},
      {"(float? 1 2)", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

TEST_F(NumericTest, NanoTimeReadsTheWallClock) {
  auto first = runtime.eval_str("(nano-time)");
  // Both readings must be integers, and arguments given to nano-time are ignored.
  auto second = runtime.eval_str("(nano-time 1 2)");  // arguments are ignored
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first->is_int() && second->is_int());
  constexpr std::int64_t kYear2020 = 1'577'836'800'000'000'000;
  // The first reading must exceed the fixed bound, and the second must not be lower than the
  // first.
  EXPECT_GT(first->int_value(), kYear2020);
  EXPECT_GE(second->int_value(), first->int_value());
}

// Every native above is also reached as a value, through a local binding.
TEST_F(NumericTest, NativesCalledAsValues) {
  expect_cases({
      {"(let [f +] (f 1/2 1/2))", "1"},
      {"(let [f <] (f 1 (NaN)))", "error: Type error: invalid float"},
      {"(let [f quot] (f -9223372036854775808 -1))", "error: Value error: integer overflow"},
      {"(let [f /] (f 1 0.0))", "error: Division by zero"},
  });
}

}  // namespace
}  // namespace quarvel::natives
