// The floating-point library natives: rounding, roots, exponentials, logarithms, trigonometric and
// hyperbolic functions, pow, atan2, hypot and signum. Every argument is taken as a double.
#include <cmath>

#include "natives/native_support.h"
#include "vm/arithmetic.h"

namespace quarvel::natives {

namespace {

using UnaryFn = double (*)(double);
using BinaryFn = double (*)(double, double);

// Exact 1: the function of the argument as a double; `message` names the native.
NativeResult unary(NativeArgs args, UnaryFn f, const char* message) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  double x;
  if (!vm::number_to_double(args[0], x)) return fail(VMError::type_error(message));
  return VMValue::floating(f(x));
}

// Exact 2: the function of both arguments as doubles.
NativeResult binary(NativeArgs args, BinaryFn f, const char* message) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  double x, y;
  if (!vm::number_to_double(args[0], x) || !vm::number_to_double(args[1], y)) return fail(VMError::type_error(message));
  return VMValue::floating(f(x, y));
}

}  // namespace

// floor, ceil and round answer a Float (2.0, not 2); round takes halfway cases away from zero.
NativeResult native_floor(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::floor(x); }, "floor requires a number");
}
NativeResult native_ceil(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::ceil(x); }, "ceil requires a number");
}
NativeResult native_round(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::round(x); }, "round requires a number");
}
NativeResult native_sqrt(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::sqrt(x); }, "sqrt requires a number");
}
NativeResult native_exp(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::exp(x); }, "exp requires a number");
}
NativeResult native_log(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::log(x); }, "log requires a number");
}
NativeResult native_log2(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::log2(x); }, "log2 requires a number");
}
NativeResult native_log10(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::log10(x); }, "log10 requires a number");
}
NativeResult native_sin(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::sin(x); }, "sin requires a number");
}
NativeResult native_cos(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::cos(x); }, "cos requires a number");
}
NativeResult native_tan(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::tan(x); }, "tan requires a number");
}
NativeResult native_asin(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::asin(x); }, "asin requires a number");
}
NativeResult native_acos(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::acos(x); }, "acos requires a number");
}
NativeResult native_atan(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::atan(x); }, "atan requires a number");
}
NativeResult native_sinh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::sinh(x); }, "sinh requires a number");
}
NativeResult native_cosh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::cosh(x); }, "cosh requires a number");
}
NativeResult native_tanh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::tanh(x); }, "tanh requires a number");
}
NativeResult native_asinh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::asinh(x); }, "asinh requires a number");
}
NativeResult native_acosh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::acosh(x); }, "acosh requires a number");
}
NativeResult native_atanh(VM&, NativeArgs args) {
  return unary(args, [](double x) { return std::atanh(x); }, "atanh requires a number");
}

NativeResult native_pow(VM&, NativeArgs args) {
  return binary(args, [](double x, double y) { return std::pow(x, y); }, "pow requires numbers");
}
NativeResult native_atan2(VM&, NativeArgs args) {
  return binary(args, [](double y, double x) { return std::atan2(y, x); }, "atan2 requires numbers");
}
// std::hypot scales internally, so large legs do not overflow the squares.
NativeResult native_hypot(VM&, NativeArgs args) {
  return binary(args, [](double x, double y) { return std::hypot(x, y); }, "hypot requires numbers");
}

// An Int answers an Int; a Float answers NaN for NaN, else ±1.0 by its sign bit (so -0.0 gives
// -1.0). Ratios are refused.
NativeResult native_signum(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const VMValue x = args[0];
  if (x.is_int()) {
    const std::int64_t n = x.int_value();
    return VMValue::integer(n < 0 ? -1 : (n > 0 ? 1 : 0));
  }
  if (x.is_float()) {
    const double d = x.float_value();
    if (std::isnan(d)) return VMValue::floating(d);
    return VMValue::floating(std::signbit(d) ? -1.0 : 1.0);
  }
  return fail(VMError::type_error("signum requires a number"));
}

}  // namespace quarvel::natives
