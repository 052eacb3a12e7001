// Optic: the syntax-level description of an optic; it is only stored, cloned, compared and dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "syntax/rc.h"
#include "syntax/value.h"

namespace quarvel::syntax {

struct Optic {
  struct Key {
    Value key;
  };
  struct Index {
    std::int64_t index = 0;
  };
  struct Compose {
    Rc<std::vector<Optic>> parts;
  };
  struct Each {};
  struct Vals {};
  struct Keys {};
  struct Deep {};
  struct Filtered {
    Rc<Value> predicate;
  };
  struct Slice {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
  };
  struct Some {};
  struct When {
    Rc<Value> predicate;
  };
  struct Custom {
    Rc<Value> get;
    Rc<Value> set;
  };

  using Data = std::variant<Key, Index, Compose, Each, Vals, Keys, Deep, Filtered, Slice, Some, When,
                            Custom>;
  Data data;
};

}  // namespace quarvel::syntax
