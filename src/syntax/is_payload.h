// IsPayload<T, Variant>: whether T is exactly one of the alternatives of a std::variant.
#pragma once

#include <type_traits>
#include <variant>

namespace quarvel::syntax {

template <class T, class Variant>
struct IsPayload : std::false_type {};
template <class T, class... Ts>
struct IsPayload<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

}  // namespace quarvel::syntax
