"""Every QuarvelError carries a report: kind, message, position, source line, frames, format()."""
import os
import subprocess
import sys

import pytest

import quarvel
from quarvel import quarvel as extension

ATTRIBUTES = ["kind", "message", "source", "line", "column", "end_line", "end_column", "source_line", "stack"]
SUBCLASSES = [quarvel.QuarvelError, quarvel.EvalError, quarvel.CompileError, quarvel.HandlerError,
              quarvel.EffectNotFoundError]
NOTES = sys.version_info >= (3, 11)


def raised(call):
    with pytest.raises(quarvel.QuarvelError) as info:
        call()
    return info.value


@pytest.mark.parametrize("cls", SUBCLASSES)
def test_every_class_has_the_attributes_and_formats_what_it_holds(cls):
    error = cls("plain text")
    assert all(getattr(error, name) is None for name in ATTRIBUTES)
    assert error.format() == "plain text"
    error.source, error.line, error.column = "mine.qv", 2, 3
    error.stack = [quarvel.Frame("f", "mine.qv", 2, 3), ("g", None, None, None)]
    assert error.format() == "plain text\n  --> mine.qv:2:3\n  at f (mine.qv:2:3)\n  at g"


def test_frames_are_named_tuples():
    frame = quarvel.Frame(name="f", source="a.qv", line=1, column=2)
    assert frame == ("f", "a.qv", 1, 2)
    assert (frame.name, frame.source, frame.line, frame.column) == ("f", "a.qv", 1, 2)
    assert quarvel.Frame.__module__ == "quarvel"
    assert quarvel.Frame.__doc__.startswith("One frame of a Quarvel error's stack")


def test_runtime_error_report(engine):
    source = '(defn h [x]\n  (+ x "s"))\n(defn g [x] (h x))\n(g 1)'
    error = raised(lambda: engine.eval_with_source(source, "app.qv"))
    assert type(error) is quarvel.EvalError
    assert str(error) == error.message == "Type error: expected numbers"
    assert error.args == ("Type error: expected numbers",)
    assert (error.kind, error.source, error.line, error.column) == ("type-error", "app.qv", 2, 3)
    assert (error.end_line, error.end_column) == (2, 12)
    assert error.source_line == '  (+ x "s"))'
    assert error.stack == [("h", "app.qv", 2, 3), ("g", "app.qv", 3, 13), (None, "app.qv", 4, 1)]
    assert all(type(frame) is quarvel.Frame for frame in error.stack)
    report = ("Type error: expected numbers\n"
              "  --> app.qv:2:3\n"
              '    (+ x "s"))\n'
              "    ^^^^^^^^^\n"
              "  at h (app.qv:2:3)\n"
              "  at g (app.qv:3:13)\n"
              "  at <top-level> (app.qv:4:1)")
    assert error.format() == report
    if NOTES:
        assert error.__notes__ == report.split("\n")[1:]
    else:
        assert not hasattr(error, "__notes__")


def test_compile_error_report(engine):
    error = raised(lambda: engine.eval("(def ok 1)\n(let [a] a)"))
    assert type(error) is quarvel.CompileError
    assert error.message == "compile error: invalid syntax: let bindings must have even count"
    assert (error.kind, error.source, error.line, error.column, error.end_column) == ("invalid-syntax", "<eval>",
                                                                                       2, 6, 9)
    assert error.stack == []
    assert error.format().split("\n")[1:] == ["  --> <eval>:2:6", "    (let [a] a)", "         ^^^"]


def test_source_lines_come_from_the_text_the_failing_code_was_compiled_from(engine):
    engine.eval("(defn twice [x]\n  (* 2 x))")
    # A later text under the same name must not be quoted for code of the earlier one.
    error = raised(lambda: engine.eval('(twice "a")'))
    assert (error.line, error.column, error.source_line) == (2, 3, "  (* 2 x))")
    assert error.stack[-1] == (None, "<eval>", 1, 1)


def test_prelude_errors_point_at_the_users_call(engine):
    error = raised(lambda: engine.eval_with_source('(def xs [1 "a"])\n(map inc xs)', "app.qv"))
    assert (error.source, error.line, error.column, error.source_line) == ("app.qv", 2, 1, "(map inc xs)")
    assert error.stack[0].name == "inc" and error.stack[0].source == "<stdlib>"
    assert error.stack[-1] == (None, "app.qv", 2, 1)


def test_runaway_recursion_report_is_shortened(engine):
    error = raised(lambda: engine.eval("(defn down [n] (+ 1 (down n)))\n(down 1)"))
    assert len(error.stack) > 100
    lines = error.format().split("\n")
    assert lines[-5:] == ["  at down (<eval>:1:21)"] * 3 + [
        "  [previous line repeated %d more times]" % (len(error.stack) - 4), "  at <top-level> (<eval>:2:1)"]


def test_edn_errors_carry_their_position_in_the_text():
    error = raised(lambda: quarvel.parse_edn("[1\n (2"))
    assert type(error) is quarvel.CompileError
    assert (error.kind, error.source, error.line, error.column) == ("reader-error", None, 2, 2)
    assert error.format().split("\n")[1:] == ["  --> 2:2", "    (2", "    ^^"]


def test_effect_not_found_is_a_report_without_position(engine):
    error = raised(lambda: engine.register_handler("nope", lambda op, args: ("resume", None)))
    assert (error.kind, error.message, error.line, error.stack) == ("effect-not-found", "effect not found: nope",
                                                                     None, [])


class Boom(Exception):
    pass


def boom(*args):
    raise Boom("no luck")


@pytest.mark.parametrize("setup,source", [
    (lambda e: e.define_fn("boom", boom), "(boom 1)"),
    (lambda e: e.define_fn("boom", boom), "(map boom [1 2])"),
    (lambda e: e.register_handler("console", boom), '(console/println "x")'),
    (lambda e: (e.eval("(def Ask (effect (ask [q])))"), e.register_handler("Ask", boom)), "(Ask/ask 1)"),
])
def test_python_exception_of_a_callback_is_the_cause(engine, setup, source):
    setup(engine)
    error = raised(lambda: engine.eval(source))
    assert type(error) is quarvel.EvalError
    assert error.message == "Value error: handler error: Boom: no luck"
    assert type(error.__cause__) is Boom and str(error.__cause__) == "no luck"
    assert error.__cause__.__traceback__ is not None


def test_an_error_the_language_handled_has_no_cause(engine):
    engine.define_fn("boom", boom)
    error = raised(lambda: engine.eval("(with-handler [exn] :handle (raise [e k] (/ 1 0)) (boom))"))
    assert error.kind == "division-by-zero" and error.__cause__ is None


# The mistakes a new user makes, each in a small program "app.qv": the error's class and kind,
# where it points, the carets under that line (shown without its indent), the top frames, and the Python exception that
# caused it. A frame is (name, line, column) in app.qv, or (name,) for a callee without a place.
MISTAKES = [
    ("typo in a name on line 3",
     '(defn greet [name]\n  (str "hi " name))\n(greet nmae)',
     quarvel.EvalError, "undefined-variable", (3, 8), "           ^^^^", [(None, 3, 8)], None),
    ("wrong arity",
     "(defn add [a b]\n  (+ a b))\n(add 1)",
     quarvel.EvalError, "value-error", (3, 1), "    ^^^^^^^", [("add", 1, 1), (None, 3, 1)], None),
    ("paren opened on line 3 and never closed",
     "(def a 1)\n(def b 2)\n  (defn f [x]\n  (+ x 1)\n(f 2)",
     quarvel.CompileError, "reader-error", (3, 3), "    ^^^^^^^^^^^", [], None),
    ("calling a non-function",
     "(def five 5)\n\n(five 1)",
     quarvel.EvalError, "not-callable", (3, 1), "    ^^^^^^^^", [("5",), (None, 3, 1)], None),
    ("type error three calls deep",
     '(defn a [x] (+ x "s"))\n(defn b [x] (a x))\n(defn c [x] (b x))\n(c 1)',
     quarvel.EvalError, "type-error", (1, 13), "                ^^^^^^^^^",
     [("a", 1, 13), ("b", 2, 13), ("c", 3, 13), (None, 4, 1)], None),
    ("bad regex literal",
     '(def ok 1)\n(re-find #"[a" "abc")',
     quarvel.CompileError, "reader-error", (2, 10), "             ^^^^^", [], None),
    ("no matching clause",
     "(defn sign\n  ([0] :zero)\n  ([x :when (> x 0)] :pos))\n(sign -5)",
     quarvel.EvalError, "no-matching-clause", (4, 1), "    ^^^^^^^^^", [("sign", 1, 1), (None, 4, 1)], None),
    ("error in a Python handler",
     "(defn ask-twice []\n  (Ask/ask 1))\n(ask-twice)",
     quarvel.EvalError, "value-error", (2, 3), "    ^^^^^^^^^^^", [("ask-twice", 2, 3), (None, 3, 1)],
     KeyError),
    ("error in code a macro produced",
     "(defmacro ratio-of [x] `(/ 10 ~x))\n\n(ratio-of 0)",
     quarvel.EvalError, "division-by-zero", (3, 1), "    ^^^^^^^^^^^^", [(None, 3, 1)], None),
    ("error in the user's form a macro passed on",
     '(def n 0)\n(when (= n 0)\n  (+ n "a"))',
     quarvel.EvalError, "type-error", (3, 3), "    ^^^^^^^^^", [(None, 3, 3)], None),
]


@pytest.mark.parametrize("what,source,cls,kind,position,carets,frames,cause", MISTAKES,
                         ids=[m[0] for m in MISTAKES])
def test_mistakes_point_at_the_source(engine, what, source, cls, kind, position, carets, frames, cause):
    engine.eval("(def Ask (effect (ask [q])))")
    engine.register_handler("Ask", lambda op, args: {}[args[0]])
    error = raised(lambda: engine.eval_with_source(source, "app.qv"))
    assert type(error) is cls
    assert (error.kind, error.source, (error.line, error.column)) == (kind, "app.qv", position)
    lines = error.format().split("\n")
    assert lines[1] == "  --> app.qv:%d:%d" % position
    assert lines[2] == "    " + source.split("\n")[position[0] - 1].lstrip()  # shown without its indent
    assert lines[3] == carets
    expected = [frame if len(frame) == 1 else (frame[0], "app.qv") + frame[1:] for frame in frames]
    assert [tuple(frame)[:len(want)] for frame, want in zip(error.stack, expected)] == expected
    assert len(error.stack) >= len(expected)
    assert type(error.__cause__) is cause if cause else error.__cause__ is None


def runner_path():
    """The build's quarvel-run, next to the folder python/<implementation>/ that holds the package."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(extension.__file__))))
    path = os.path.join(build, "quarvel-run")
    return path if os.access(path, os.X_OK) else None


@pytest.mark.skipif(runner_path() is None, reason="quarvel-run is not next to this build of the module")
def test_the_runner_prints_the_same_report(engine, tmp_path):
    source = '(defn h [x]\n  (+ x "s"))\n(defn g [x] (h x))\n(g 1)\n'
    (tmp_path / "app.qv").write_text(source)
    run = subprocess.run([runner_path(), "app.qv"], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert run.returncode == 1
    assert run.stderr == "error: " + raised(lambda: engine.eval_with_source(source, "app.qv")).format() + "\n"
