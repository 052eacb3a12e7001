// The agent journal's numbering and parents, and the classification of top-level forms.
#include <gtest/gtest.h>

#include "runtime/agent_eval.h"
#include "runtime/agent_journal.h"
#include "syntax/reader.h"
#include "syntax/value.h"

namespace quarvel::runtime {
namespace {

using vm::VMValue;

// record returns an (index, parent) pair, or an empty result when it refuses the name. With no
// explicit parent, the latest index becomes the parent.
TEST(AgentJournal, NumbersRevisionsFromOneWithThePreviousAsParent) {
  AgentJournal journal;
  EXPECT_EQ(journal.revisions("x"), nullptr);
  EXPECT_EQ(journal.latest_index("x"), std::nullopt);
  auto first = journal.record("x", VMValue::integer(1), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 1u);
  EXPECT_EQ(first->second, std::nullopt);
  auto second = journal.record("x", VMValue::integer(2), std::nullopt);
  EXPECT_EQ(second->first, 2u);
  EXPECT_EQ(second->second, 1u);
  // An explicit parent is used as given, so x@3 points to 1 and not to 2.
  auto explicit_parent = journal.record("x", VMValue::integer(3), 1u);
  EXPECT_EQ(explicit_parent->first, 3u);
  EXPECT_EQ(explicit_parent->second, 1u);
  // Numbering is per name, so y starts at 1 regardless of x.
  auto other = journal.record("y", VMValue::nil(), std::nullopt);
  EXPECT_EQ(other->first, 1u);
  EXPECT_EQ(journal.latest_index("x"), 3u);
  const auto* revisions = journal.revisions("x");
  ASSERT_NE(revisions, nullptr);
  ASSERT_EQ(revisions->size(), 3u);
  // The revisions vector is zero-based, so entry [1] holds x@2.
  EXPECT_EQ((*revisions)[1].value, VMValue::integer(2));
  EXPECT_EQ((*revisions)[2].parent, 1u);
}

TEST(AgentJournal, RefusesNamesWithAnAtSign) {
  AgentJournal journal;
  EXPECT_FALSE(journal.record("a@b", VMValue::integer(1), std::nullopt));
  EXPECT_EQ(journal.revisions("a@b"), nullptr);
}

// Reads the text and classifies only its first form; at throws if the text held no form.
FormKind classify(std::string_view text) {
  syntax::Reader reader(text);
  auto forms = reader.read_all();
  EXPECT_TRUE(forms.ok()) << text;
  return classify_form(forms->at(0));
}

// Def needs an unqualified symbol as its second element, and (def x) without a value still counts.
// Updaters name their first argument, or the last one for data-last ops, so (merge-with + m n)
// reports "+".
TEST(ClassifyForm, Table) {
  using K = FormKind::Kind;
  const struct {
    const char* text;
    K kind;
    const char* symbol;
  } cases[] = {
      {"(def x 1)", K::Def, "x"},
      {"(defn f [x] x)", K::Def, "f"},
      {"(def x)", K::Def, "x"},
      {"(def)", K::Other, ""},
      {"(def ns/x 1)", K::Other, ""},
      {"(def [x] 1)", K::Other, ""},
      {"(assoc x :a 1)", K::Updater, "x"},
      {"(update x :a inc)", K::Updater, "x"},
      {"(merge-with + m n)", K::Updater, "+"},
      {"(over :a inc x)", K::Updater, "x"},
      {"(sett :a 0 x)", K::Updater, "x"},
      {"(conj (f x) 1)", K::Other, ""},
      {"(assoc)", K::Other, ""},
      {"(-> x (assoc :a 1) (dissoc :b))", K::ThreadedUpdater, "x"},
      {"(->> x (into []))", K::ThreadedUpdater, "x"},
      {"(-> x pop)", K::ThreadedUpdater, "x"},
      {"(-> x (assoc :a 1) count)", K::Other, ""},
      {"(-> x)", K::Other, ""},
      {"(-> (f) (assoc :a 1))", K::Other, ""},
      {"(+>> lens inc x)", K::ThreadedUpdater, "x"},
      {"(+>> lens inc (f x))", K::Other, ""},
      {"(revisions 'x)", K::RevisionsQuery, "x"},
      {"(revisions x)", K::Other, ""},
      {"(revisions 'x 'y)", K::Other, ""},
      {"(count x)", K::Other, ""},
      {"[def x 1]", K::Other, ""},
      {"()", K::Other, ""},
      {"((fn [] 1))", K::Other, ""},
      {"42", K::Other, ""},
  };
  for (const auto& c : cases) {
    const FormKind kind = classify(c.text);
    EXPECT_EQ(kind.kind, c.kind) << c.text;
    EXPECT_EQ(kind.symbol, c.symbol) << c.text;
  }
}

TEST(ClassifyForm, UpdaterLists) {
  for (const char* name : {"assoc", "assoc-in", "update", "update-in", "dissoc", "merge", "merge-with", "pop",
                           "conj", "disj", "into", "over", "sett"})
    EXPECT_TRUE(is_whitelisted_updater(name)) << name;
  // map is not an updater, and only over and sett take their data last.
  EXPECT_FALSE(is_whitelisted_updater("map"));
  EXPECT_TRUE(is_data_last_updater("over"));
  EXPECT_TRUE(is_data_last_updater("sett"));
  EXPECT_FALSE(is_data_last_updater("assoc"));
}

}  // namespace
}  // namespace quarvel::runtime
