// Agent evaluation: form classification, revision recording under name@index globals with lineage
// messages, and the answer of (revisions 'sym).
#include "runtime/agent_eval.h"

#include <algorithm>
#include <array>

#include "runtime/agent_journal.h"
#include "runtime/runtime.h"
#include "syntax/reader.h"
#include "syntax/value.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace quarvel::runtime {

namespace {

// Must stay in step with the count of 13 stated in agent_eval.h; is_whitelisted_updater scans this
// array linearly.
constexpr std::array<std::string_view, 13> kUpdaters = {
    "assoc", "assoc-in", "update", "update-in", "dissoc", "merge", "merge-with",
    "pop",   "conj",     "disj",   "into",      "over",  "sett",
};

// The name of a symbol without namespace (spans looked through), or nothing.
std::optional<std::string_view> plain_symbol(const syntax::Value& value) {
  // A namespaced symbol such as foo/bar is rejected, so only plain names can be journaled.
  const auto* symbol = value.strip_meta().get_if<syntax::Symbol>();
  if (symbol == nullptr || symbol->has_namespace()) return std::nullopt;
  return symbol->name();
}

const syntax::List* as_list(const syntax::Value& value) { return value.strip_meta().get_if<syntax::List>(); }

// A step counts as an updater when it is a bare updater name such as assoc, or a call whose head
// is one, such as (assoc :a 1); empty calls and other shapes do not count.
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

// Examples: (def x 1) gives Def "x"; (-> m f (assoc :a 1)) gives ThreadedUpdater "m"; (assoc m :a
// 1) gives Updater "m"; (over f m) gives Updater "m"; (revisions 'x) gives RevisionsQuery "x";
// anything else gives Other.
FormKind classify_form(const syntax::Value& form) {
  const syntax::List* list = as_list(form);
  if (list == nullptr || list->is_empty()) return FormKind::other();
  const auto head = plain_symbol((*list)[0]);
  if (!head) return FormKind::other();
  const std::size_t len = list->len();

  if (*head == "def" || *head == "defn") {
    // A bare (def) with no name is left for evaluation to report; it is not journaled.
    if (len < 2) return FormKind::other();
    if (auto name = plain_symbol((*list)[1])) return make(FormKind::Kind::Def, *name);
    return FormKind::other();
  }
  if (*head == "->" || *head == "->>") {
    // (-> m) with no step is not an update; otherwise only the last step is inspected, so earlier
    // steps may be anything.
    if (len <= 2) return FormKind::other();
    auto root = plain_symbol((*list)[1]);
    if (root && is_updater_step((*list)[len - 1])) return make(FormKind::Kind::ThreadedUpdater, *root);
    return FormKind::other();
  }
  if (*head == "+>>") {
    if (len <= 2) return FormKind::other();
    // For +>> the root is the last element rather than the second, and no step is checked.
    if (auto root = plain_symbol((*list)[len - 1])) return make(FormKind::Kind::ThreadedUpdater, *root);
    return FormKind::other();
  }
  if (*head == "revisions") {
    if (len != 2) return FormKind::other();
    const syntax::List* quoted = as_list((*list)[1]);
    // The reader turns 'x into (quote x), so the argument must be a two-element list headed by
    // quote.
    if (quoted == nullptr || quoted->len() != 2) return FormKind::other();
    auto quote = plain_symbol((*quoted)[0]);
    auto symbol = plain_symbol((*quoted)[1]);
    if (quote && *quote == "quote" && symbol) return make(FormKind::Kind::RevisionsQuery, *symbol);
    return FormKind::other();
  }
  if (is_whitelisted_updater(*head)) {
    if (len < 2) return FormKind::other();
    // over and sett take their data last, the other updaters take it first, so (over f m) and
    // (assoc m :a 1) both name m as the root.
    const syntax::Value& data = is_data_last_updater(*head) ? (*list)[len - 1] : (*list)[1];
    if (auto root = plain_symbol(data)) return make(FormKind::Kind::Updater, *root);
    return FormKind::other();
  }
  return FormKind::other();
}

std::optional<std::string> maybe_record_revision(vm::VM& vm, AgentJournal& journal, std::string_view name,
                                                 vm::VMValue value, std::optional<std::uint32_t> parent) {
  const std::vector<Revision>* history = journal.revisions(name);
  // A value equal to the last recorded one is not recorded again, so evaluating (def x 1) twice
  // gives only x@1 and no second message.
  if (history != nullptr && !history->empty() && vm.values_equal(history->back().value, value)) return std::nullopt;
  const auto recorded = journal.record(name, value, parent);
  // record answers nothing for names containing "@", so name@index globals are never journaled
  // themselves.
  if (!recorded) return std::nullopt;
  const auto [index, from] = *recorded;
  const std::string revision_name = std::string(name) + "@" + std::to_string(index);
  // The global name@index is what keeps the recorded heap value alive.
  vm.set_global(vm.intern(revision_name), value);
  // Example: with x@1 and x@2 recorded, a new value of x from parent 2 gives "Recorded as x@3
  // (from x@2)."; the first revision gives "Recorded as x@1.".
  if (from) return "Recorded as " + revision_name + " (from " + std::string(name) + "@" + std::to_string(*from) + ").";
  return "Recorded as " + revision_name + ".";
}

vm::VMValue build_revisions_result(vm::VM& vm, const AgentJournal& journal, std::string_view symbol) {
  const std::vector<Revision>* history = journal.revisions(symbol);
  // An unknown symbol answers nil; a journaled symbol always has at least one revision.
  if (history == nullptr) return vm::VMValue::nil();
  // Nothing built here is rooted until the vector is returned.
  vm::GcInhibitScope no_collection(vm.heap);
  // The three keys are interned once and reused for every entry.
  const vm::VMValue index_key = vm::VMValue::keyword(vm.intern("index"));
  const vm::VMValue name_key = vm::VMValue::keyword(vm.intern("name"));
  const vm::VMValue value_key = vm::VMValue::keyword(vm.intern("value"));
  vm::ValueVector::Builder entries;
  for (const Revision& revision : *history) {
    vm::ValueMap entry;
    // map_insert answers a new map, so each insertion is reassigned; an entry looks like {:index 2
    // :name "x@2" :value v}.
    entry = vm.map_insert(entry, index_key, vm::VMValue::integer(revision.index));
    entry = vm.map_insert(entry, name_key, vm.alloc_string(std::string(symbol) + "@" + std::to_string(revision.index)));
    entry = vm.map_insert(entry, value_key, revision.value);
    entries.push_back(vm::VMValue::heap_ref(vm.intern_map(std::move(entry))));
  }
  return vm::VMValue::heap_ref(vm.intern_seq(vm::SeqData{entries.build(), vm::SeqKind::Vector}));
}

Result<std::vector<AgentEvalResult>, EvalError> Runtime::eval_str_agent(std::string_view text,
                                                                        std::optional<vm::StringKey> source_id,
                                                                        AgentJournal& journal) {
  // The TextScope lives for the whole call, across every form and the early returns.
  TextScope recorded(*this, text, source_id, false);
  syntax::Reader reader(text, source_id);
  auto forms = reader.read_all();
  // A read error fails the whole text before any form runs or anything is recorded.
  if (!forms) return fail(EvalError(std::move(forms).error()));
  std::vector<AgentEvalResult> results;
  // Empty text still answers exactly one result, nil with no lineage message.
  if (forms->empty()) {
    results.push_back(AgentEvalResult{vm::VMValue::nil(), std::nullopt});
    return results;
  }
  // The values of earlier forms stay rooted while later forms run; the caller reads them before
  // anything can collect again.
  vm::VM& machine = vm();
  const std::size_t rooted = machine.scratch_roots.size();
  // The root list is cut back to its size on entry, and never grown, whichever way the loop ends.
  auto unroot = [&] { machine.scratch_roots.resize(std::min(rooted, machine.scratch_roots.size())); };
  for (const syntax::Value& form : *forms) {
    const FormKind kind = classify_form(form);
    AgentEvalResult result;
    if (kind.kind == FormKind::Kind::RevisionsQuery) {
      // A revisions query is answered from the journal and is not evaluated, so a user binding
      // named revisions does not affect it.
      result.value = build_revisions_result(machine, journal, kind.symbol);
      machine.scratch_roots.push_back(result.value);
    } else {
      auto value = run_form(form);
      if (!value) {
        unroot();
        // On a failing form the results of earlier forms are dropped, but revisions they recorded
        // stay in the journal.
        return fail(std::move(value).error());
      }
      result.value = value->value;
      machine.scratch_roots.push_back(result.value);
      if (value->aborted) {
        // A host handler's abort ends the evaluation: this form's value is the abort's, nothing
        // is recorded for it, and the later forms do not run.
        results.push_back(std::move(result));
        break;
      }
      if (kind.kind == FormKind::Kind::Def) {
        // A def passes no parent; record then takes the previous revision of the name as the
        // parent, or none for the first.
        result.lineage_message = maybe_record_revision(machine, journal, kind.symbol, result.value, std::nullopt);
      } else if (kind.kind != FormKind::Kind::Other) {
        // An updater records its result as a new revision of its root, with the root's latest
        // revision as parent; a root never journaled gives a first revision without parent.
        result.lineage_message =
            maybe_record_revision(machine, journal, kind.symbol, result.value, journal.latest_index(kind.symbol));
      }
    }
    results.push_back(std::move(result));
  }
  unroot();
  return results;
}

}  // namespace quarvel::runtime
