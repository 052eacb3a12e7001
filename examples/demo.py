"""A short tour of the quarvel module: evaluating Quarvel code from Python, data types, macros and
effects, a host function written in Python, an effect handled in Python, and an agent session that
journals every new value."""
import functools

import quarvel
from quarvel import Keyword

# Quarvel's console writes go straight to the process's standard output, so Python's own output is
# flushed line by line to keep the two in order.
say = functools.partial(print, flush=True)


def section(title):
    say()
    say(f"== {title}")


def evaluate(engine):
    section("Evaluating Quarvel code")
    for src in ["(+ 1 2)",
                "(map (fn [x] (* x x)) [1 2 3 4])",
                "{:name \"Ada\" :langs #{:lisp :python}}",
                "(/ 1 3)",
                "(defn fact [n] (if (< n 2) 1 (* n (fact (- n 1))))) (fact 20)"]:
        say(f"{src}\n  -> {engine.eval(src)!r}")
    engine.define("config", {"retries": 3, "hosts": ("alpha", "beta")})
    hosts = engine.eval('(get config "hosts")')
    say(f"config from Python, read back -> {hosts!r}")
    try:
        engine.eval("(/ 1 0)")
    except quarvel.EvalError as error:
        say(f"(/ 1 0) raises EvalError: {error}")


def language_features(engine):
    section("Data types, macros and effects")
    for src in ["(defdata Shape (Circle [r]) (Rect [w h]))",
                "(defn area [s] (match s (Circle r) (* 3 r r) (Rect w h) (* w h)))",
                "(map area [(Circle 2) (Rect 2 5)])",
                "(defmacro unless [test & body] `(if ~test nil (do ~@body)))",
                "(unless false :the-body-ran)",
                "(def Choose (effect (choose [options])))",
                "(with-handler [Choose] :handle (choose [options k] (k (last options)))"
                " (str \"picked \" (Choose/choose [\"tea\" \"coffee\"])))",
                "(->> (range 10) (filter odd?) (map inc) (reduce +))"]:
        say(f"{src}\n  -> {engine.eval(src)!r}")


def host_function(engine):
    section("A host function written in Python")
    engine.define_fn("py-title", lambda text: text.title())
    say(engine.eval('(py-title "the quick brown fox")'))
    say(engine.eval('(map py-title ["ada lovelace" "alan turing"])'))


def python_handler(engine):
    section("An effect handled in Python")
    engine.eval("(def Ask (effect (ask [question])))")
    answers = {"name": "Grace", "language": "Quarvel"}
    engine.register_handler("Ask", lambda op, args: ("resume", answers.get(args[0], "unknown")))
    say(engine.eval('(str "Hello " (Ask/ask "name") ", welcome to " (Ask/ask "language") "!")'))
    say("The default console handler prints from Quarvel code:")
    engine.eval('(console/println "  a line written by (console/println ...)")')


def agent_session(engine):
    section("An agent session")
    journal = quarvel.AgentJournal()
    for src in ["(def inventory {:apples 3})",
                "(assoc inventory :pears 2)",
                "(update inventory :apples inc)",
                "(revisions 'inventory)"]:
        say(f"> {src}")
        say(engine.eval_text(src, journal))
    say(f"inventory@2 is still reachable -> {engine.eval('inventory@2')!r}")
    say(f"its :pears -> {engine.eval('(get inventory@2 :pears)')!r}")
    assert engine.eval("(get inventory@3 :apples)") == 4
    assert Keyword("apples") in engine.eval("inventory")


def main():
    engine = quarvel.Engine()
    evaluate(engine)
    language_features(engine)
    host_function(engine)
    python_handler(engine)
    agent_session(engine)


if __name__ == "__main__":
    main()
