"""Agent evaluation: revisions, lineage messages, revision queries and the text rendering."""
import threading

import pytest

import quarvel
from quarvel import Keyword


def messages(engine, journal, src):
    return [r["lineage_message"] for r in engine.eval_agent(src, journal)]


def test_results_have_value_and_message(engine, journal):
    results = engine.eval_agent("(def x 1) (+ x 1)", journal)
    assert results == [{"value": 1, "lineage_message": "Recorded as x@1."},
                       {"value": 2, "lineage_message": None}]
    assert all(list(r) == ["value", "lineage_message"] for r in results)


def test_redefinitions_make_numbered_revisions(engine, journal):
    assert messages(engine, journal, "(def x 1)") == ["Recorded as x@1."]
    assert messages(engine, journal, "(def x 2)") == ["Recorded as x@2 (from x@1)."]
    assert messages(engine, journal, "(def x 2)") == [None]
    assert engine.eval("x@1") == 1
    assert engine.eval("x") == 2


def test_updaters_record_without_changing_the_root(engine, journal):
    engine.eval_agent("(def m {:a 1}) (def m {:a 1 :b 2})", journal)
    assert messages(engine, journal, "(assoc m :a 5)") == ["Recorded as m@3 (from m@2)."]
    assert engine.eval("m") == {Keyword("a"): 1, Keyword("b"): 2}
    assert engine.eval("m@3") == {Keyword("a"): 5, Keyword("b"): 2}
    assert messages(engine, journal, "(update m :a inc)") == ["Recorded as m@4 (from m@3)."]
    assert messages(engine, journal, "(over :a inc m)") == [None]  # the same value as m@4
    assert messages(engine, journal, "(sett :a 0 m)") == ["Recorded as m@5 (from m@4)."]
    assert messages(engine, journal, "(-> m (assoc :c 1) (dissoc :b))") == ["Recorded as m@6 (from m@5)."]
    assert messages(engine, journal, "(-> m (assoc :c 1) count)") == [None]


def test_revisions_query(engine, journal):
    engine.eval_agent("(def v [1]) (conj v 2)", journal)
    [result] = engine.eval_agent("(revisions 'v)", journal)
    assert result == {"value": [
        {Keyword("index"): 1, Keyword("name"): "v@1", Keyword("value"): [1]},
        {Keyword("index"): 2, Keyword("name"): "v@2", Keyword("value"): [1, 2]},
    ], "lineage_message": None}
    assert engine.eval_agent("(revisions 'unknown)", journal) == [{"value": None, "lineage_message": None}]


def test_names_with_at_are_not_journaled(engine, journal):
    assert messages(engine, journal, "(def a@b 1)") == [None]
    assert engine.eval("a@b") == 1


def test_empty_text_and_functions(engine, journal):
    assert engine.eval_agent("", journal) == [{"value": None, "lineage_message": None}]
    assert engine.eval_agent("(defn f [x] (* 2 x))", journal) == [
        {"value": "closure", "lineage_message": "Recorded as f@1."}]
    assert engine.eval("(f@1 4)") == 8


def test_errors_stop_but_keep_earlier_revisions(engine, journal):
    with pytest.raises(quarvel.EvalError):
        engine.eval_agent("(def y 1) (/ 1 0) (def y 2)", journal)
    assert engine.eval("y@1") == 1
    with pytest.raises(quarvel.CompileError):
        engine.eval_agent("(def y", journal)
    assert messages(engine, journal, "(def y 3)") == ["Recorded as y@2 (from y@1)."]


def test_journals_are_separate(engine):
    first, second = quarvel.AgentJournal(), quarvel.AgentJournal()
    assert messages(engine, first, "(def k 1)") == ["Recorded as k@1."]
    assert messages(engine, second, "(def k 2)") == ["Recorded as k@1."]
    assert messages(engine, first, "(def k 3)") == ["Recorded as k@2 (from k@1)."]


def test_eval_text(engine, journal):
    assert engine.eval_text('1 "s" :k', journal) == '1\n"s"\n:k'
    assert engine.eval_text("(def x 1) (def x 2)", journal) == \
        "1\nRecorded as x@1.\n2\nRecorded as x@2 (from x@1)."
    assert engine.eval_text("[1.0 nil {:a 1/2}]", journal) == "[1.0 nil {:a 1/2}]"
    assert engine.eval_text("'(a b) #{}", journal) == "(a b)\n#{}"
    assert engine.eval_text("(fn [] 1)", journal) == "#<closure>"
    revisions = engine.eval_text("(revisions 'x)", journal)
    assert revisions.startswith("[{") and revisions.endswith("}]")
    assert '"x@1"' in revisions and ":value 2" in revisions and ", " in revisions
    with pytest.raises(quarvel.EvalError):
        engine.eval_text("(/ 1 0)", journal)


def test_journal_is_borrowed_for_the_call(engine, journal):
    other = quarvel.Engine()
    errors = []

    def handler(op, args):
        try:
            other.eval_agent("1", journal)
        except RuntimeError as error:
            errors.append(str(error))
        return ("resume", None)

    engine.register_handler("console", handler)
    engine.eval_agent('(console/print "x")', journal)
    assert errors == ["Already borrowed"]
    assert other.eval_agent("(def q 1)", journal)[0]["lineage_message"] == "Recorded as q@1."


def test_journal_is_bound_to_its_thread(engine):
    holder = {}
    t = threading.Thread(target=lambda: holder.setdefault("journal", quarvel.AgentJournal()))
    t.start()
    t.join()
    with pytest.raises(RuntimeError) as info:
        engine.eval_agent("1", holder["journal"])
    assert "quarvel.AgentJournal is unsendable, but sent to another thread" in str(info.value)
