// Agent evaluation through the Engine: revisions, name@index globals, lineage messages, queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embed/engine.h"

namespace quarvel::embed {
namespace {

// The engine and the journal live for the whole test, so revision numbers carry over from one
// agent call to the next.
class AgentEvalTest : public ::testing::Test {
 protected:
  Engine engine = Engine::bare();
  runtime::AgentJournal journal;

  // On failure this records the test failure and returns no results, so the remaining checks can
  // still run.
  std::vector<AgentResult> agent(std::string_view text) {
    auto results = engine.eval_agent(text, journal);
    EXPECT_TRUE(results.ok()) << text << ": " << (results.ok() ? "" : results.error().display());
    return results.ok() ? *results : std::vector<AgentResult>{};
  }
  // The single result's lineage message, or "-" when there is none.
  std::string message(std::string_view text) {
    auto results = agent(text);
    EXPECT_EQ(results.size(), 1u) << text;
    if (results.empty()) return "?";
    return results[0].lineage_message.value_or("-");
  }
  // Plain evaluation that bypasses the journal; it reads name@index globals but records nothing.
  Value eval(std::string_view text) {
    auto value = engine.eval(text);
    EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().display());
    return value.ok() ? *value : Value::nil();
  }
  static Value kw(const char* name) { return Value::keyword(name); }
  static Value map_of(std::initializer_list<std::pair<Value, Value>> entries) {
    ValueMap map;
    // insert returns a new map rather than changing the old one, so the result is assigned back on
    // each step.
    for (const auto& [k, v] : entries) map = map.insert(k, v);
    return Value::map(map);
  }
};

TEST_F(AgentEvalTest, DefinitionsAreNumberedAndBoundAsGlobals) {
  auto results = agent("(def x 1)");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].value, Value::integer(1));
  // The first revision of a name has no parent, so its message has no "(from ...)" part.
  EXPECT_EQ(results[0].lineage_message, "Recorded as x@1.");
  EXPECT_EQ(message("(def x 2)"), "Recorded as x@2 (from x@1).");
  EXPECT_EQ(eval("x@1"), Value::integer(1));
  EXPECT_EQ(eval("x@2"), Value::integer(2));
  // Defining the value x already holds records nothing, and 2.0 counts as unchanged because it
  // equals 2 under the language's =. The next real change, 3, becomes x@3 with the latest revision
  // x@2 as its parent.
  EXPECT_EQ(message("(def x 2)"), "-");
  EXPECT_EQ(message("(def x 2.0)"), "-");  // equal by the language's =
  EXPECT_EQ(message("(def x 3)"), "Recorded as x@3 (from x@2).");
  EXPECT_EQ(message("x"), "-");
}

TEST_F(AgentEvalTest, UpdatersRecordTheNewValueWithoutChangingTheRoot) {
  agent("(def m {:a 0})");
  agent("(def m {:a 0 :b 1})");
  // The updater's result is journaled as m@3, but the global m keeps {:a 0 :b 1}.
  EXPECT_EQ(message("(assoc m :a 1)"), "Recorded as m@3 (from m@2).");
  EXPECT_EQ(eval("m"), map_of({{kw("a"), Value::integer(0)}, {kw("b"), Value::integer(1)}}));
  EXPECT_EQ(eval("m@3"), map_of({{kw("a"), Value::integer(1)}, {kw("b"), Value::integer(1)}}));
  // The dissoc runs against the unchanged root m, yet its parent is m@3 because the parent is
  // always the latest revision.
  EXPECT_EQ(message("(dissoc m :b)"), "Recorded as m@4 (from m@3).");
  EXPECT_EQ(message("(count m)"), "-");
}

// The query yields a vector of maps with :index, :name and :value, oldest first, and carries no
// lineage message; an unknown name gives nil.
TEST_F(AgentEvalTest, RevisionsQueryAnswersTheHistoryWithoutEvaluating) {
  agent("(def x 1) (def x [2])");
  auto results = agent("(revisions 'x)");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].lineage_message);
  const Value expected = Value::vector(ValueVector::from({
      map_of({{kw("index"), Value::integer(1)}, {kw("name"), Value::string("x@1")}, {kw("value"), Value::integer(1)}}),
      map_of({{kw("index"), Value::integer(2)},
              {kw("name"), Value::string("x@2")},
              {kw("value"), Value::vector(ValueVector::from({Value::integer(2)}))}}),
  }));
  EXPECT_EQ(results[0].value, expected);
  EXPECT_TRUE(agent("(revisions 'never)")[0].value.is_nil());
  // `revisions` is not a global: the query works only as a whole top-level form.
  EXPECT_FALSE(engine.eval_agent("(do (revisions 'x))", journal).ok());
}

// The journal refuses names containing @, so a@b is bound as an ordinary global but gets no
// message and no history.
TEST_F(AgentEvalTest, NamesWithAnAtSignAreEvaluatedButNotJournaled) {
  auto results = agent("(def a@b 1)");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].lineage_message);
  EXPECT_EQ(eval("a@b"), Value::integer(1));
  EXPECT_TRUE(agent("(revisions 'a@b)")[0].value.is_nil());
}

// Both empty text and comment-only text still produce exactly one nil result.
TEST_F(AgentEvalTest, EmptyTextGivesOneNilResult) {
  for (const char* text : {"", "  ; only a comment\n"}) {
    auto results = agent(text);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].value.is_nil());
    EXPECT_FALSE(results[0].lineage_message);
  }
}

// The host sees only an opaque "closure", while inside the runtime f@1 remains a callable
// function.
TEST_F(AgentEvalTest, FunctionDefinitionsAreRecordedAsClosures) {
  auto results = agent("(defn f [x] x)");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].value, Value::opaque("closure"));
  EXPECT_EQ(results[0].lineage_message, "Recorded as f@1.");
  EXPECT_EQ(eval("(f@1 9)"), Value::integer(9));
}

// Evaluation stops at the division: y@1 is kept and y stays 1 because the last form never ran. The
// next definition becomes y@2, so the failed run used up no index.
TEST_F(AgentEvalTest, AnErrorStopsButKeepsEarlierRevisions) {
  auto failed = engine.eval_agent("(def y 1) (/ 1 0) (def y 2)", journal);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(eval("y@1"), Value::integer(1));
  EXPECT_EQ(eval("y"), Value::integer(1));
  EXPECT_EQ(message("(def y 5)"), "Recorded as y@2 (from y@1).");
  EXPECT_FALSE(engine.eval_agent("(", journal).ok());
}

// A host handler's abort ends the agent evaluation: the aborted form's value is the abort's and
// records nothing, later forms do not run, earlier ones keep their revisions.
TEST_F(AgentEvalTest, AHostAbortEndsTheEvaluationAtItsForm) {
  ASSERT_TRUE(engine
                  .register_handler("random",
                                    [](std::string_view, std::vector<Value> args) -> Result<HandlerResult, Error> {
                                      return HandlerResult::abort(args.empty() ? Value::nil() : args[0]);
                                    })
                  .ok());
  // The second form aborts with [:stop], so results hold only a@1 and the abort value. The later
  // forms never run, which is why b's first revision is b@1.
  auto results = agent("(def a 1) (def a (+ 1 (random/rand-int [:stop]))) (def a 3) (def b 4)");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].lineage_message, "Recorded as a@1.");
  EXPECT_EQ(results[1].value, Value::vector(ValueVector::from({kw("stop")})));
  EXPECT_FALSE(results[1].lineage_message.has_value());
  EXPECT_EQ(eval("a"), Value::integer(1));
  EXPECT_EQ(message("(def b 5)"), "Recorded as b@1.");
  // In text form the abort value 7 is printed as the last line, and (def c 2) never runs.
  auto text = engine.eval_agent_text("(def c 1) (random/rand-int 7) (def c 2)", journal);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "1\nRecorded as c@1.\n7");
}

// The 50000-iteration loop allocates enough strings to force at least one collection. The first
// form's vector and map must still read back intact afterwards.
TEST_F(AgentEvalTest, ResultsOfEarlierFormsSurviveCollections) {
  const std::uint64_t collections = engine.runtime().vm().heap.collections();
  auto results = agent(
      "[\"kept\" {:k \"v\"}]"
      "(loop [i 0 acc []] (if (< i 50000) (recur (+ i 1) [(str i)]) acc))");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_GT(engine.runtime().vm().heap.collections(), collections);
  EXPECT_EQ(results[0].value, Value::vector(ValueVector::from(
                                  {Value::string("kept"), map_of({{kw("k"), Value::string("v")}})})));
}

// Each journal numbers on its own, so z starts again at 1. The name@index globals, however, share
// one runtime, so z@1 now reads 2 rather than the first journal's 1.
TEST_F(AgentEvalTest, SeparateJournalsKeepSeparateHistories) {
  runtime::AgentJournal other;
  agent("(def z 1)");
  auto results = engine.eval_agent("(def z 2)", other);
  ASSERT_TRUE(results.ok());
  EXPECT_EQ((*results)[0].lineage_message, "Recorded as z@1.");
  EXPECT_EQ(eval("z@1"), Value::integer(2));
}

}  // namespace
}  // namespace quarvel::embed
