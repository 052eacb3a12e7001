"""The documentation: every example of the guide runs and prints what the guide shows, and the
checked-in reference is the one the generator writes from the documentation texts."""
import doctest
import importlib.util
import os
import re

import pytest

import quarvel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(ROOT, "docs", "guide.md")
REFERENCE = os.path.join(ROOT, "docs", "reference.md")
FENCE = re.compile(r"^```(\w+)\n(.*?)^```$", re.M | re.S)


def blocks(path):
    """(language, text, line number) of every fenced block of a Markdown file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for match in FENCE.finditer(text):
        yield match.group(1), match.group(2), text.count("\n", 0, match.start()) + 2


class Chunk:
    def __init__(self, line):
        self.line = line
        self.source = []
        self.prints = []
        self.value = None
        self.error = None


def chunks(text, first_line):
    """Splits a Quarvel block at its `;=>` and `;; error:` markers: each chunk is the source since
    the previous marker with the value, printed lines or error it must give."""
    chunk = Chunk(first_line)
    for number, line in enumerate(text.splitlines(), first_line):
        stripped = line.strip()
        if stripped.startswith(";; prints: "):
            chunk.prints.append(line.split(";; prints: ", 1)[1])
        elif stripped.startswith(";; error: "):
            chunk.error = stripped[len(";; error: "):]
            yield chunk
            chunk = Chunk(number + 1)
        elif ";=>" in line:
            code, expected = line.split(";=>", 1)
            chunk.source.append(code)
            chunk.value = expected.strip()
            yield chunk
            chunk = Chunk(number + 1)
        else:
            chunk.source.append(line)
    if "".join(chunk.source).strip():
        yield chunk


def same_value(engine, expected, actual):
    """Readable forms that differ only in the order of map or set entries are the same value."""
    if expected == actual:
        return True
    try:
        return engine.eval(f"(= (read-string {quote(expected)}) (read-string {quote(actual)}))") is True
    except quarvel.QuarvelError:
        return False


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def test_every_guide_example_prints_what_the_guide_shows(capfd):
    engine = quarvel.Engine()
    namespace = {"quarvel": quarvel}
    checked = 0
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for language, text, line in blocks(GUIDE):
        if language == "quarvel":
            for chunk in chunks(text, line):
                source = "\n".join(chunk.source)
                capfd.readouterr()
                where = f"guide.md:{chunk.line}"
                try:
                    value = engine.eval_repr(source)
                except quarvel.QuarvelError as error:
                    assert chunk.error == f"{type(error).__name__}: {error}", where
                else:
                    assert chunk.error is None, f"{where}: no error"
                    if chunk.value is not None:
                        assert same_value(engine, chunk.value, value), f"{where}: {value}"
                printed = capfd.readouterr().out.splitlines()
                assert printed == chunk.prints, where
                checked += 1
        elif language == "pycon":
            # The Python sessions share one namespace.
            test = parser.get_doctest(text, namespace, "guide", GUIDE, line)
            report = []
            result = runner.run(test, out=report.append, clear_globs=False)
            assert result.failed == 0, f"guide.md:{line}\n" + "".join(report)
            namespace = test.globs  # the test ran on a copy
            checked += result.attempted
    assert checked > 80


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_reference", os.path.join(ROOT, "scripts", "gen-reference.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_reference_is_fresh():
    with open(REFERENCE, encoding="utf-8") as f:
        checked_in = f.read()
    assert checked_in == load_generator().render(quarvel.Engine()), \
        "docs/reference.md is stale: run scripts/gen-reference.py"


def test_the_reference_lists_every_documented_name_with_its_text():
    engine = quarvel.Engine()
    text = load_generator().render(engine)
    names = engine.eval("(mapv str (__doc-names))")
    assert len(names) > 250
    for name in names:
        assert f"### `{name}`" in text, name
    assert "Applies f to each element." in text
    assert "Prints the documentation of a name" in text
