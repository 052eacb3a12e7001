"""The Pygments lexer of Quarvel source, and the HTML docs it highlights."""
import os
import subprocess
import sys

import pytest

pygments = pytest.importorskip("pygments")
from pygments.token import Comment, Keyword, Name, Number, String  # noqa: E402

from quarvel.lexer import QuarvelLexer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tokens(source):
    return [(t, v) for t, v in QuarvelLexer().get_tokens(source) if v.strip()]


@pytest.mark.parametrize("source,expected", [
    ("(defn fact [n] 1)", [(Keyword.Declaration, "defn"), (Name.Function, "fact")]),
    ("(if x 1 2)", [(Keyword, "if")]),
    ("(when x)", [(Name.Builtin, "when")]),
    ("(map inc xs)", [(Name.Function, "map"), (Name.Variable, "inc")]),
    ("(console/println 1)", [(Name.Namespace, "console"), (Name.Function, "println")]),
    ('"a \\" b"', [(String.Escape, '\\"')]),
    ('#"a\\"(" x', [(String.Regex, "("), (Name.Variable, "x")]),
    ('#x"/a/b"', [(String.Other, '#x"')]),
    ("; note\n:kw 1/2 -3 2.5 nil", [(Comment.Single, "; note"), (String.Symbol, ":kw"), (Number, "1/2"),
                                    (Number.Integer, "-3"), (Number.Float, "2.5"), (Keyword.Constant, "nil")]),
])
def test_tokens(source, expected):
    found = tokens(source)
    for token in expected:
        assert token in found, (token, found)


def test_the_whole_prelude_lexes_without_errors():
    with open(os.path.join(ROOT, "src", "runtime", "prelude.qv"), encoding="utf-8") as f:
        text = f.read()
    assert not [v for t, v in QuarvelLexer().get_tokens(text) if t is pygments.token.Error]


def test_lexer_is_named_for_qv_files():
    assert QuarvelLexer.filenames == ["*.qv"]
    assert "quarvel" in QuarvelLexer.aliases


def test_docs_build_highlights_quarvel_blocks(tmp_path):
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "build-docs.py"), str(tmp_path)],
                   check=True, capture_output=True, timeout=120)
    guide = (tmp_path / "guide.html").read_text(encoding="utf-8")
    assert '<span class="kd">defn</span>' in guide  # Keyword.Declaration from the Quarvel lexer
    assert '<h2 id="effects-and-handlers">' in guide
    assert (tmp_path / "reference.html").exists()
