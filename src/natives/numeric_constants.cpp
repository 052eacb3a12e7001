// The numeric constants (pi, e, the infinities, NaN) and the wall clock. None checks its arity.
#include <chrono>
#include <limits>
#include <numbers>

#include "natives/native_support.h"

namespace quarvel::natives {

NativeResult native_pi(VM&, NativeArgs) { return VMValue::floating(std::numbers::pi); }
NativeResult native_e(VM&, NativeArgs) { return VMValue::floating(std::numbers::e); }
NativeResult native_infinity(VM&, NativeArgs) { return VMValue::floating(std::numeric_limits<double>::infinity()); }
NativeResult native_negative_infinity(VM&, NativeArgs) {
  return VMValue::floating(-std::numeric_limits<double>::infinity());
}
NativeResult native_nan(VM&, NativeArgs) { return VMValue::floating(std::numeric_limits<double>::quiet_NaN()); }

// Nanoseconds since the Unix epoch; a clock set before the epoch reads 0.
NativeResult native_nano_time(VM&, NativeArgs) {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto secs = duration_cast<seconds>(since_epoch);
  if (since_epoch.count() < 0) return VMValue::integer(0);
  const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
  const std::uint64_t total = static_cast<std::uint64_t>(secs.count()) * 1'000'000'000u +
                              static_cast<std::uint64_t>(nanos.count());
  return VMValue::integer(static_cast<std::int64_t>(total));
}

}  // namespace quarvel::natives
