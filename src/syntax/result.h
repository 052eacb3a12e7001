// Result<T, E>: the value-or-error return type used everywhere in the core (nothing throws).
#pragma once

#include <utility>
#include <variant>

namespace quarvel {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Result of an operation that yields nothing on success.
struct Unit {};

}  // namespace quarvel

// Propagates the error of a Result-valued expression; otherwise yields its value.
#define QV_TRY(expr)                                           \
  ({                                                           \
    auto&& qv_try_result_ = (expr);                            \
    if (!qv_try_result_.ok())                                  \
      return ::quarvel::fail(std::move(qv_try_result_).error()); \
    std::move(qv_try_result_).value();                         \
  })
