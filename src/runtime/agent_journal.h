// AgentJournal: the caller-owned history of the values each top-level symbol took during agent
// evaluation, one numbered revision per new value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vm/value.h"

namespace quarvel::runtime {

struct Revision {
  std::uint32_t index = 0;
  // A handle into the heap of the engine that recorded it; the global name@index keeps it alive.
  vm::VMValue value;
  std::optional<std::uint32_t> parent;
};

struct SymbolJournal {
  std::string root;
  std::vector<Revision> revisions;  // in recording order
  std::uint32_t next_index = 1;
};

class AgentJournal {
 public:
  AgentJournal();

  // Appends a revision of `name` and answers its index and parent; a name containing "@" is
  // refused (nothing is recorded). Without an explicit parent the previous revision is the parent.
  std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> record(
      std::string_view name, vm::VMValue value, std::optional<std::uint32_t> parent);
  std::optional<std::uint32_t> latest_index(std::string_view name) const;
  // The revisions of `name` in order; none when the symbol was never journaled.
  const std::vector<Revision>* revisions(std::string_view name) const;

 private:
  // Keyed per process, so the journal's bucket order is not predictable from the names.
  struct NameHash {
    using is_transparent = void;
    std::uint64_t seed;
    std::size_t operator()(std::string_view name) const;
  };

  std::unordered_map<std::string, SymbolJournal, NameHash, std::equal_to<>> journals_;
};

}  // namespace quarvel::runtime
