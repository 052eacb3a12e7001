// List: the language's list, a handle to one shared persistent vector (there are no cons cells).
#pragma once

#include <cstddef>
#include <vector>

#include "syntax/collections.h"
#include "syntax/rc.h"

namespace quarvel::syntax {

class List {
 public:
  List() = default;  // the empty list
  explicit List(ValueVector items);

  const ValueVector& items() const;
  std::size_t len() const;
  bool is_empty() const { return len() == 0; }
  const Value* get(std::size_t index) const;  // nullptr when out of range
  const Value& operator[](std::size_t index) const;
  auto begin() const;  // front to back; defined in value.h
  auto end() const;

  // The list without its first element; the empty list's rest is the empty list.
  List rest() const;
  // The elements after the first; empty when the list has fewer than two.
  std::vector<Value> args_vec() const;

 private:
  Rc<ValueVector> items_;  // null for the empty list
};

}  // namespace quarvel::syntax
