"""Engine: evaluation, errors, host functions, effect handlers, re-entrancy and threads."""
import threading

import pytest

import quarvel
from quarvel import Keyword


def run_in_thread(fn):
    outcome = {}

    def target():
        try:
            outcome["value"] = fn()
        except BaseException as error:  # noqa: BLE001 - the test inspects it
            outcome["error"] = error

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return outcome


def test_constructors(engine):
    assert engine.eval("(+ 1 2)") == 3
    assert quarvel.Engine.with_defaults().eval("(inc 1)") == 2
    bare = quarvel.Engine.bare()
    assert bare.eval("(+ 1 2)") == 3
    assert bare.eval("") is None
    assert bare.eval("; comment only") is None


def test_globals_persist_between_calls(engine):
    engine.eval("(def a 1)")
    engine.eval("(defmacro twice [x] (list 'do x x))")
    assert engine.eval("(twice (+ a 1))") == 2


def test_error_mapping(engine):
    with pytest.raises(quarvel.CompileError) as parse:
        engine.eval("(+ 1")
    assert parse.value.args == (str(parse.value),)
    with pytest.raises(quarvel.CompileError) as compile_error:
        engine.eval("(if)")
    assert str(compile_error.value).startswith("compile error: ")
    with pytest.raises(quarvel.EvalError) as runtime:
        engine.eval("(/ 1 0)")
    assert str(runtime.value) == "Division by zero"
    assert len(runtime.value.args) == 1


def test_eval_with_source_names_the_source(bare):
    assert bare.eval_with_source("(* 6 7)", "calc.qv") == 42
    with pytest.raises(quarvel.EvalError):
        bare.eval_with_source("(/ 1 0)", "calc.qv")


@pytest.mark.parametrize("src,printed", [
    ("(+ 1 2)", "3"),
    ("'(1 \"a\")", '(1 "a")'),
    ("[:k nil true 1/2]", "[:k nil true 1/2]"),
    ("'sym", "sym"),
    ("(fn [x] x)", "<fn>"),
    ("(atom 1)", "<atom>"),
    ("", "nil"),
    ("{[1 2] :vector-key}", "{[1 2] :vector-key}"),  # a value that has no Python form
])
def test_eval_repr_gives_the_readable_form_of_the_last_value(engine, src, printed):
    assert engine.eval_repr(src) == printed


def test_eval_repr_errors_and_state(engine):
    engine.eval_repr("(def shared 5)", "setup.qv")
    assert engine.eval("shared") == 5
    with pytest.raises(quarvel.EvalError, match="Division by zero"):
        engine.eval_repr("(/ 1 0)")
    with pytest.raises(quarvel.CompileError):
        engine.eval_repr("(+ 1", source_name="broken.qv")


def test_define_fn_calls_python_with_converted_arguments(bare):
    calls = []

    def add(*args):
        calls.append(args)
        return sum(args)

    bare.define_fn("py-add", add)
    assert bare.eval("(py-add 1 2 3)") == 6
    assert calls == [(1, 2, 3)]
    bare.define_fn("py-echo", lambda *args: list(args))
    assert bare.eval('(py-echo :k [1 "s"] nil)') == [Keyword("k"), [1, "s"], None]
    assert bare.eval("(map py-echo [1 2])") == [[1], [2]]


def test_define_fn_errors_become_eval_errors(bare):
    def boom(*args):
        raise ValueError("boom")

    bare.define_fn("boom", boom)
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval("(boom)")
    assert "handler error: ValueError: boom" in str(info.value)

    class Unprintable(Exception):
        def __str__(self):
            raise RuntimeError

    def weird():
        raise Unprintable()

    bare.define_fn("weird", weird)
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval("(weird)")
    assert "handler error: Unprintable: <exception str() failed>" in str(info.value)
    bare.define_fn("too-big", lambda: 2 ** 80)
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval("(too-big)")
    assert "handler error: OverflowError: " in str(info.value)


def test_define_fn_errors_are_catchable_by_the_language(engine):
    def boom():
        raise ValueError("boom")

    engine.define_fn("boom", boom)
    caught = engine.eval("(with-handler [exn] :handle (raise [e k] (get e :message)) (boom))")
    assert "handler error: ValueError: boom" in caught


@pytest.mark.parametrize("answer,result", [
    (("resume", 5), 6),
    (["abort", 5], 5),
    (("abort", [1, {"k": 2}]), [1, {"k": 2}]),
    (("resume", None), None),
])
def test_handler_answers(bare, answer, result):
    seen = []

    def handler(op, args):
        seen.append((op, args))
        return answer

    bare.register_handler("console", handler)
    value = bare.eval('(let [r (console/print "hi" [1 2])] (if r (+ r 1) r))')
    assert value == result
    assert seen == [("print", ["hi", [1, 2]])]


def test_handler_abort_value_becomes_the_perform_result(bare):
    bare.register_handler("random", lambda op, args: ["abort", "x"])
    assert bare.eval("(random/rand)") == "x"


def test_handler_abort_ends_the_evaluation(engine):
    calls = []

    def handler(op, args):
        calls.append(args)
        return ("abort", args[0]) if args[0] < 0 else ("resume", args[0])

    engine.register_handler("random", handler)
    source = "(def n 1) (map (fn [x] (def n (random/rand-int x))) [5 -2 3]) (def n 100)"
    assert engine.eval(source) == -2
    assert calls == [[5], [-2]]
    assert engine.eval("n") == 5
    assert engine.eval("(with-handler [exn] :handle (raise [e k] :caught) (random/rand-int -7))") == -7
    assert engine.eval("(+ 1 (random/rand-int 4))") == 5

    journal = quarvel.AgentJournal()
    results = engine.eval_agent("(def m 1) (def m (random/rand-int -3)) (def m 3)", journal)
    assert results == [
        {"value": 1, "lineage_message": "Recorded as m@1."},
        {"value": -3, "lineage_message": None},
    ]
    assert engine.eval_text("(def q 2) (random/rand-int -1) q", journal) == "2\nRecorded as q@1.\n-1"


@pytest.mark.parametrize("handler,text", [
    (lambda op, args: ("stop", 1), "handler error: expected 'resume' or 'abort', got 'stop'"),
    (lambda op, args: (_ for _ in ()).throw(ValueError("boom")), "handler error: ValueError: boom"),
    (lambda op, args: 42, "handler error: TypeError: "),
    (lambda op, args: ("resume",), "handler error: IndexError: "),
    (lambda op, args: (1, 2), "handler error: TypeError: "),
    (lambda op, args: ("resume", 2 ** 70), "handler error: OverflowError: "),
])
def test_handler_failures(bare, handler, text):
    bare.register_handler("console", handler)
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval("(console/println 1)")
    assert text in str(info.value)


def test_handler_receives_unconvertible_arguments_as_error(bare):
    bare.register_handler("console", lambda op, args: ("resume", 1))
    with pytest.raises(quarvel.EvalError) as info:
        bare.eval("(console/print {[1] 2})")
    assert "handler error: TypeError: " in str(info.value)


def test_register_handler_for_a_user_effect(engine):
    engine.eval("(def Ask (effect (ask [q])))")
    engine.register_handler("Ask", lambda op, args: ("resume", f"{op}:{args[0]}"))
    assert engine.eval('(Ask/ask "why")') == "ask:why"
    assert engine.effect_id("Ask") >= 1


def test_unknown_effect(engine):
    with pytest.raises(quarvel.EffectNotFoundError) as info:
        engine.register_handler("nope", lambda op, args: ("resume", None))
    assert str(info.value) == "effect not found: nope"
    assert info.value.args == ("effect not found: nope",)
    engine.eval("(def n 1)")
    with pytest.raises(quarvel.EffectNotFoundError):
        engine.register_handler("n", lambda op, args: ("resume", None))


def test_effect_ids(engine):
    assert engine.effect_id("exn") == 0xFFFF0001
    assert engine.effect_id("console") == 0xFFFF0002
    assert engine.effect_id("random") == 0xFFFF0004
    assert engine.effect_id("missing") is None
    engine.eval("(def x 5)")
    assert engine.effect_id("x") is None


def test_reentering_from_a_handler_is_refused(engine):
    nested = []

    def handler(op, args):
        for call in (lambda: engine.eval("1"), lambda: engine.define("z", 1),
                     lambda: engine.effect_id("console")):
            try:
                call()
            except RuntimeError as error:
                nested.append(str(error))
        return ("resume", None)

    engine.register_handler("console", handler)
    engine.eval('(console/print "x")')
    assert nested == ["Already borrowed", "Already borrowed", "Already mutably borrowed"]


def test_reentry_error_becomes_a_handler_error(engine):
    engine.define_fn("again", lambda: engine.eval("1"))
    with pytest.raises(quarvel.EvalError) as info:
        engine.eval("(again)")
    assert "handler error: RuntimeError: Already borrowed" in str(info.value)
    assert engine.eval("(+ 1 1)") == 2


def test_another_engine_may_be_used_from_a_callback(engine):
    other = quarvel.Engine.bare()
    engine.define_fn("other", lambda x: other.eval(f"(* {x} 10)"))
    assert engine.eval("(other 4)") == 40


def test_engine_is_bound_to_its_thread(engine):
    outcome = run_in_thread(lambda: engine.eval("1"))
    assert isinstance(outcome["error"], RuntimeError)
    assert not isinstance(outcome["error"], quarvel.QuarvelError)
    assert "quarvel.Engine is unsendable, but sent to another thread" in str(outcome["error"])
    outcome = run_in_thread(lambda: engine.effect_id("console"))
    assert isinstance(outcome["error"], RuntimeError)
    assert engine.eval("1") == 1


def test_engines_work_on_the_thread_that_made_them():
    outcome = run_in_thread(lambda: quarvel.Engine().eval("(+ 20 22)"))
    assert outcome == {"value": 42}


def test_dropping_an_engine_releases_its_callbacks():
    import gc
    import weakref

    class Callback:
        def __call__(self, *args):
            return 1

    callback = Callback()
    ref = weakref.ref(callback)
    engine = quarvel.Engine.bare()
    engine.define_fn("cb", callback)
    engine.register_handler("console", callback)
    del callback
    assert ref() is not None
    del engine
    for _ in range(3):  # PyPy frees extension objects over more than one collection
        gc.collect()
    assert ref() is None
