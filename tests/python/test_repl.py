"""The REPL (python3 -m quarvel) driven through a pseudo-terminal, as a person types into it."""
import os
import re
import sys

import pytest

pexpect = pytest.importorskip("pexpect")

PROMPT = "quarvel> "
TIMEOUT = 30


@pytest.fixture
def home(tmp_path):
    # A readline setup of our own: no bracketed paste, so the screen holds only what is typed.
    (tmp_path / ".inputrc").write_text("set enable-bracketed-paste off\n")
    return tmp_path


def spawn(home, colour=False, args=()):
    env = dict(os.environ, HOME=str(home), INPUTRC=str(home / ".inputrc"), TERM="xterm")
    env.pop("NO_COLOR", None)
    if not colour:
        env["NO_COLOR"] = "1"
    child = pexpect.spawn(sys.executable, ["-m", "quarvel", *args], env=env, encoding="utf-8",
                          timeout=TIMEOUT, dimensions=(40, 200))
    child.expect_exact(":help shows the commands")
    child.expect_exact(PROMPT)
    return child


# Terminal controls that a line editor writes around its input (PyPy's editor sets modes and moves
# the cursor).
CONTROLS = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\r(?!\n)")


def enter(child, line, expect_prompt=PROMPT):
    """Types one line; returns what the REPL printed before the next prompt."""
    child.sendline(line)
    child.expect_exact(expect_prompt)
    out = CONTROLS.sub("", child.before.replace("\r\n", "\n"))
    # The terminal echoes the typed line first.
    first, _, rest = out.partition("\n")
    return rest.rstrip("\n")


@pytest.fixture
def repl(home):
    child = spawn(home)
    yield child
    if child.isalive():
        child.sendeof()
        child.expect(pexpect.EOF)
    child.close()


def test_results_print_readably_and_definitions_persist(repl):
    cases = [
        ("(+ 1 2)", "3"),
        ('[1 "a" :k nil 2.5 1/2]', '[1 "a" :k nil 2.5 1/2]'),
        ("'(1 2)", "(1 2)"),
        ("(defn sq [x] (* x x))", "<fn>"),
        ("(map sq [1 2 3])", "[1 4 9]"),
        ("'sym", "sym"),
        ('(str "a" "b")', '"ab"'),
        ("; only a comment", ""),
        ("", ""),
    ]
    for line, expected in cases:
        assert enter(repl, line) == expected, line


def test_input_continues_until_the_brackets_balance(repl):
    repl.sendline("(+ 1")
    repl.expect_exact("...> ")
    repl.sendline('   "no ) in strings" ; nor ) in comments')
    repl.expect_exact("...> ")
    repl.sendline("   2)")
    repl.expect_exact(PROMPT)
    assert "Type error" in repl.before or "requires numbers" in repl.before
    repl.sendline("(count [1 2")
    repl.expect_exact("...> ")
    assert enter(repl, "3])") == "3"
    assert enter(repl, '(re-find #"[(]" "a(b")') == '"("'  # a regex literal's brackets do not count


def test_errors_are_reported_and_the_loop_goes_on(repl):
    out = enter(repl, "(/ 1 0)")
    # The class name, then the error's report: where it points, the line, the frames.
    assert out.split("\n") == ["EvalError: Division by zero", "  --> <repl>:1:1", "    (/ 1 0)", "    ^^^^^^^",
                                "  at <top-level> (<repl>:1:1)"]
    assert "Undefined variable: nope" in enter(repl, "(nope 1)")
    assert "CompileError" in enter(repl, ")")  # an extra closing bracket goes to the reader
    assert enter(repl, "(+ 1 1)") == "2"


def test_ctrl_c_cancels_the_input(repl):
    repl.sendline("(+ 1")
    repl.expect_exact("...> ")
    repl.sendintr()
    repl.expect_exact("KeyboardInterrupt")
    repl.expect_exact(PROMPT)
    assert enter(repl, "(+ 2 2)") == "4"


def test_ctrl_c_cancels_a_running_evaluation(repl):
    # The line's echo can come before the prompt has handed the line over; the printed marker
    # comes only from the running evaluation.
    repl.sendline('(do (println (str "run" "ning")) (loop [i 0] (if (< i 100000000) (recur (+ i 1)) i)))')
    repl.expect_exact("running")
    repl.sendintr()
    repl.expect_exact("Interrupted.", timeout=120)
    repl.expect_exact(PROMPT)
    assert enter(repl, "(+ 3 3)") == "6"


def test_ctrl_d_exits(home):
    child = spawn(home)
    child.sendeof()
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


def test_agent_mode_journals_new_values(repl):
    assert "Agent mode" in enter(repl, ":agent", "agent> ")
    assert enter(repl, "(def x {:a 1})", "agent> ") == "{:a 1}\nRecorded as x@1."
    assert enter(repl, "(assoc x :b 2)", "agent> ").endswith("Recorded as x@2 (from x@1).")
    history = enter(repl, "(revisions 'x)", "agent> ")
    assert history.count(":index") == 2 and '"x@2"' in history
    assert "Plain" in enter(repl, ":plain")
    assert enter(repl, "x@2") in ("{:a 1 :b 2}", "{:b 2 :a 1}")


def test_commands(repl):
    assert "(doc name)" in enter(repl, ":help")
    assert "Unknown command" in enter(repl, ":nope")
    repl.sendline(":quit")
    repl.expect(pexpect.EOF)


def test_doc_prints_the_documentation(repl):
    out = enter(repl, "(doc map)")
    assert out.splitlines()[:3] == ["map (native)", "  (a -> b) × Coll a -> Vector b", "  Applies f to each element."]
    assert "when (macro)" in enter(repl, '(doc "truthy")')


@pytest.mark.skipif(sys.implementation.name != "cpython", reason="completion display is GNU readline's")
def test_tab_completes_global_names(repl):
    enter(repl, "(def my-unique-value 41)")
    repl.send("(inc my-uniq\t")
    repl.expect_exact("my-unique-value")
    assert enter(repl, ")") == "42"
    repl.send("(frequen\t")
    repl.expect_exact("frequencies")
    assert enter(repl, " [1 1])") == "{1 2}"


def test_history_is_kept_across_sessions(home):
    # PyPy's line editor redraws a recalled line piecewise: there the saved file is checked only.
    arrows = sys.implementation.name == "cpython"
    child = spawn(home)
    assert enter(child, "(+ 40 2)") == "42"
    if arrows:
        child.send("\x1b[A")  # the up arrow brings the line back
        child.expect_exact("(+ 40 2)")
        child.sendline("")
        child.expect_exact("42")
        child.expect_exact(PROMPT)
    child.sendeof()
    child.expect(pexpect.EOF)
    child.close()
    assert "(+ 40 2)" in (home / ".quarvel_history").read_text()
    if arrows:
        child = spawn(home)
        child.send("\x1b[A")
        child.expect_exact("(+ 40 2)")
        child.sendline("")
        child.expect_exact("42")
        child.sendeof()
        child.expect(pexpect.EOF)


def test_results_are_highlighted_on_a_colour_terminal(home):
    pytest.importorskip("pygments")
    child = spawn(home, colour=True)
    child.sendline("[:k 1]")
    child.expect_exact(PROMPT)
    assert re.search(r"\x1b\[[0-9;]*m", child.before)
    child.sendeof()
    child.expect(pexpect.EOF)
