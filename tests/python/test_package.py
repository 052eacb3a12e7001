"""The package around the extension: its names, version, command line and conversion helper."""
import json
import os
import re
import subprocess
import sys

import pytest

import quarvel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_the_package_exports_the_extensions_names_unchanged():
    from quarvel import quarvel as extension
    for name in ["Engine", "Keyword", "AgentJournal", "parse_edn", "QuarvelError", "EvalError",
                 "CompileError", "HandlerError", "EffectNotFoundError"]:
        assert getattr(quarvel, name) is getattr(extension, name)
        assert name in quarvel.__all__
    public = [name for name in vars(extension) if not name.startswith("_")]
    assert set(public) <= set(quarvel.__all__)


def test_version_comes_from_the_build():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"project\(quarvel VERSION ([0-9.]+)", f.read()).group(1)
    assert quarvel.__version__ == version


def test_stub_and_typed_marker_ship_with_the_package():
    folder = os.path.dirname(quarvel.__file__)
    assert os.path.exists(os.path.join(folder, "quarvel.pyi"))
    assert os.path.exists(os.path.join(folder, "py.typed"))


@pytest.mark.parametrize("value,expected", [
    (quarvel.Keyword("a"), "a"),
    ({quarvel.Keyword("a"): [quarvel.Keyword("b"), {quarvel.Keyword("c"): 1}]}, {"a": ["b", {"c": 1}]}),
    ((quarvel.Keyword("t"), 1), ("t", 1)),
    (frozenset({quarvel.Keyword("s")}), frozenset({"s"})),
    ({"plain": None, 1: 2.5}, {"plain": None, 1: 2.5}),
    ("text", "text"),
])
def test_keywords_as_str(value, expected):
    result = quarvel.keywords_as_str(value)
    assert result == expected
    assert type(result) is type(expected)


def test_keywords_as_str_makes_results_json_ready(engine):
    value = engine.eval('{:user {:name "Ada" :tags [:admin]} :n 1/2}')
    with pytest.raises(TypeError):
        json.dumps(value)
    converted = quarvel.keywords_as_str(engine.eval('{:user {:name "Ada" :tags [:admin]}}'))
    assert json.loads(json.dumps(converted)) == {"user": {"name": "Ada", "tags": ["admin"]}}


def test_keywords_as_str_refuses_to_merge_keys():
    with pytest.raises(ValueError, match="'a' occurs twice"):
        quarvel.keywords_as_str({quarvel.Keyword("a"): 1, "a": 2})


def test_keyword_keys_from_python_with_keywordize_keys(engine):
    engine.define("data", json.loads('{"items": [{"id": 1, "tags": ["x"]}, {"id": 2, "tags": []}]}'))
    assert engine.eval("(view-all [:items each :id] (keywordize-keys data))") == [1, 2]
    assert engine.eval("(let [{:keys [items]} (keywordize-keys data)] (count items))") == 2
    back = engine.eval("(stringify-keys (keywordize-keys data))")
    assert back == {"items": [{"id": 1, "tags": ["x"]}, {"id": 2, "tags": []}]}


def run_cli(*args, input_text=None):
    return subprocess.run([sys.executable, "-m", "quarvel", *args], capture_output=True, text=True,
                          input=input_text, timeout=120)


def test_cli_evaluates_an_expression_and_prints_it_readably():
    result = run_cli("-e", '(str "a" 1)')
    assert (result.returncode, result.stdout, result.stderr) == (0, '"a1"\n', "")
    result = run_cli("-e", "*command-line-args*", "x", "y z")
    assert result.stdout == '["x" "y z"]\n'


def test_cli_runs_a_file_with_arguments(tmp_path):
    script = tmp_path / "hello.qv"
    script.write_text('(defn greet [who] (str "hi " who))\n(println (greet (first *command-line-args*)))\n')
    result = run_cli(str(script), "ada")
    assert (result.returncode, result.stdout, result.stderr) == (0, "hi ada\n", "")


@pytest.mark.parametrize("args,code,text", [
    (["-e", "(/ 1 0)"], 1, "EvalError: Division by zero"),
    (["-e", "(+ 1"], 1, "CompileError"),
    (["/no/such/file.qv"], 2, "cannot read /no/such/file.qv"),
    (["-e"], 2, "usage"),
    (["--bogus"], 2, "unknown option --bogus"),
])
def test_cli_errors(args, code, text):
    result = run_cli(*args)
    assert result.returncode == code
    assert text in result.stderr


def test_cli_version_and_help():
    assert run_cli("--version").stdout == f"quarvel {quarvel.__version__}\n"
    assert "python3 -m quarvel FILE.qv" in run_cli("--help").stdout


def test_repl_without_a_terminal_reads_forms_from_standard_input():
    result = run_cli(input_text="(+ 1\n 2)\n(/ 1 0)\n:agent\n(def x 5)\n")
    assert result.returncode == 0
    out = result.stdout
    assert "3\n" in out
    assert "EvalError: Division by zero" in out
    assert "5\nRecorded as x@1." in out
