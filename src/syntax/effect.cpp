// Hashing of operation names in an effect's signature table.
#include "syntax/effect.h"

#include "persist/siphash.h"

namespace quarvel::syntax {

std::uint64_t SharedStringHash::operator()(const SharedString& text) const {
  return persist::siphash13(text.data(), text.size());
}

}  // namespace quarvel::syntax
