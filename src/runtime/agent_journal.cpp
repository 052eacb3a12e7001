// The agent journal's bookkeeping: revision numbering, parents and lookups.
#include "runtime/agent_journal.h"

#include "persist/hash_seed.h"
#include "persist/siphash.h"

namespace quarvel::runtime {

// The seed makes hashing per process; the transparent hasher lets lookups use a string_view
// without building a std::string.
std::size_t AgentJournal::NameHash::operator()(std::string_view name) const {
  return static_cast<std::size_t>(persist::siphash13(name.data(), name.size(), seed, 0));
}

// Zero initial buckets; the seed comes from next_hash_seed once per journal.
AgentJournal::AgentJournal() : journals_(0, NameHash{persist::next_hash_seed()}) {}

std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> AgentJournal::record(
    std::string_view name, vm::VMValue value, std::optional<std::uint32_t> parent) {
  // Names containing "@" are refused here so name@index globals cannot start histories of their
  // own.
  if (name.find('@') != std::string_view::npos) return std::nullopt;
  auto it = journals_.find(name);
  if (it == journals_.end()) {
    SymbolJournal fresh;
    fresh.root = std::string(name);
    it = journals_.emplace(fresh.root, std::move(fresh)).first;
  }
  SymbolJournal& journal = it->second;
  // Indices start at 1 and grow by one per record, so they follow recording order and are never
  // reused.
  const std::uint32_t index = journal.next_index++;
  // Example: recording x three times with no parent gives x@1 (no parent), x@2 (parent 1), x@3
  // (parent 2).
  if (!parent && !journal.revisions.empty()) parent = journal.revisions.back().index;
  journal.revisions.push_back(Revision{index, value, parent});
  return std::pair{index, parent};
}

// Answers nothing for a name never journaled.
std::optional<std::uint32_t> AgentJournal::latest_index(std::string_view name) const {
  const auto it = journals_.find(name);
  if (it == journals_.end() || it->second.revisions.empty()) return std::nullopt;
  return it->second.revisions.back().index;
}

const std::vector<Revision>* AgentJournal::revisions(std::string_view name) const {
  const auto it = journals_.find(name);
  return it == journals_.end() ? nullptr : &it->second.revisions;
}

}  // namespace quarvel::runtime
