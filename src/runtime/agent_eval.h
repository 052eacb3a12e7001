// Agent evaluation: classifying top-level forms, recording revisions, answering revision queries.
// The evaluation itself is a Runtime operation (Runtime::eval_str_agent, defined in agent_eval.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vm/value.h"

namespace quarvel::syntax {
class Value;
}

namespace quarvel::vm {
class VM;
}

namespace quarvel::runtime {

class AgentJournal;

// How agent evaluation treats one top-level form. `symbol` is the defined name, the updated
// root or the queried symbol; it is empty for Other.
struct FormKind {
  enum class Kind : std::uint8_t { Def, Updater, ThreadedUpdater, RevisionsQuery, Other };
  Kind kind = Kind::Other;
  std::string symbol;

  static FormKind other() { return {}; }
  friend bool operator==(const FormKind&, const FormKind&) = default;
};

struct AgentEvalResult {
  vm::VMValue value;
  std::optional<std::string> lineage_message;
};

// The 13 functions whose result counts as a new revision of their data argument.
bool is_whitelisted_updater(std::string_view name);
// Updaters that take their data last (the others take it first).
bool is_data_last_updater(std::string_view name);

FormKind classify_form(const syntax::Value& form);

// Records `value` as the next revision of `name` unless it equals the last one, binds it to the
// global name@index and answers the lineage message; names containing "@" are not journaled.
std::optional<std::string> maybe_record_revision(vm::VM& vm, AgentJournal& journal, std::string_view name,
                                                 vm::VMValue value, std::optional<std::uint32_t> parent);
// The answer of (revisions 'symbol): a vector of {:index :name :value} maps, oldest first, or nil
// when the symbol was never journaled.
vm::VMValue build_revisions_result(vm::VM& vm, const AgentJournal& journal, std::string_view symbol);

}  // namespace quarvel::runtime
