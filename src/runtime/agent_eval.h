// Agent evaluation: classifying top-level forms, and what one agent-evaluated form answers.
// The evaluation itself is a Runtime operation (Runtime::eval_str_agent, defined in agent_eval.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vm/value.h"

namespace quarvel::syntax {
class Value;
}

namespace quarvel::runtime {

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

}  // namespace quarvel::runtime
