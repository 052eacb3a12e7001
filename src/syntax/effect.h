// Syntax-level effect descriptions: effect identity, operation signatures, the effect payload.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "persist/hash_map.h"
#include "syntax/shared_string.h"

namespace quarvel::syntax {

using EffectId = std::uint64_t;

// An operation's name and its parameter names, in vector order.
struct OpSignature {
  SharedString name;
  std::vector<SharedString> params;
};

// Hashes the text bytes with siphash13. SharedStringEq compares with ==, so operations are keyed
// by the content of their names.
struct SharedStringHash {
  std::uint64_t operator()(const SharedString& text) const;
};

struct SharedStringEq {
  bool operator()(const SharedString& a, const SharedString& b) const { return a == b; }
};

using OpSignatureMap = persist::HashMap<SharedString, OpSignature, SharedStringHash, SharedStringEq>;

// id defaults to 0 and name may be absent; ops maps each operation name to its signature.
struct EffectData {
  EffectId id = 0;
  std::optional<SharedString> name;
  OpSignatureMap ops;
};

}  // namespace quarvel::syntax
