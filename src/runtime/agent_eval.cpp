// Agent evaluation: form classification, revision recording under name@index globals with lineage
// messages, and the answer of (revisions 'sym).
#include "runtime/agent_eval.h"

#include <array>

#include "runtime/agent_journal.h"
#include "syntax/value.h"

namespace quarvel::runtime {

namespace {

constexpr std::array<std::string_view, 13> kUpdaters = {
    "assoc", "assoc-in", "update", "update-in", "dissoc", "merge", "merge-with",
    "pop",   "conj",     "disj",   "into",      "over",  "sett",
};

// The name of a symbol without namespace (spans looked through), or nothing.
std::optional<std::string_view> plain_symbol(const syntax::Value& value) {
  const auto* symbol = value.strip_meta().get_if<syntax::Symbol>();
  if (symbol == nullptr || symbol->has_namespace()) return std::nullopt;
  return symbol->name();
}

const syntax::List* as_list(const syntax::Value& value) { return value.strip_meta().get_if<syntax::List>(); }

bool is_updater_step(const syntax::Value& step) {
  if (auto name = plain_symbol(step)) return is_whitelisted_updater(*name);
  const syntax::List* call = as_list(step);
  if (call == nullptr || call->is_empty()) return false;
  auto head = plain_symbol((*call)[0]);
  return head && is_whitelisted_updater(*head);
}

FormKind make(FormKind::Kind kind, std::string_view symbol) { return FormKind{kind, std::string(symbol)}; }

}  // namespace

bool is_whitelisted_updater(std::string_view name) {
  for (std::string_view updater : kUpdaters)
    if (updater == name) return true;
  return false;
}

bool is_data_last_updater(std::string_view name) { return name == "over" || name == "sett"; }

FormKind classify_form(const syntax::Value& form) {
  const syntax::List* list = as_list(form);
  if (list == nullptr || list->is_empty()) return FormKind::other();
  const auto head = plain_symbol((*list)[0]);
  if (!head) return FormKind::other();
  const std::size_t len = list->len();

  if (*head == "def" || *head == "defn") {
    if (len < 2) return FormKind::other();
    if (auto name = plain_symbol((*list)[1])) return make(FormKind::Kind::Def, *name);
    return FormKind::other();
  }
  if (*head == "->" || *head == "->>") {
    if (len <= 2) return FormKind::other();
    auto root = plain_symbol((*list)[1]);
    if (root && is_updater_step((*list)[len - 1])) return make(FormKind::Kind::ThreadedUpdater, *root);
    return FormKind::other();
  }
  if (*head == "+>>") {
    if (len <= 2) return FormKind::other();
    if (auto root = plain_symbol((*list)[len - 1])) return make(FormKind::Kind::ThreadedUpdater, *root);
    return FormKind::other();
  }
  if (*head == "revisions") {
    if (len != 2) return FormKind::other();
    const syntax::List* quoted = as_list((*list)[1]);
    if (quoted == nullptr || quoted->len() != 2) return FormKind::other();
    auto quote = plain_symbol((*quoted)[0]);
    auto symbol = plain_symbol((*quoted)[1]);
    if (quote && *quote == "quote" && symbol) return make(FormKind::Kind::RevisionsQuery, *symbol);
    return FormKind::other();
  }
  if (is_whitelisted_updater(*head)) {
    if (len < 2) return FormKind::other();
    const syntax::Value& data = is_data_last_updater(*head) ? (*list)[len - 1] : (*list)[1];
    if (auto root = plain_symbol(data)) return make(FormKind::Kind::Updater, *root);
    return FormKind::other();
  }
  return FormKind::other();
}

}  // namespace quarvel::runtime
