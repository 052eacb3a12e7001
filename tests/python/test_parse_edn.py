"""parse_edn: the last form of EDN-style text as a Python value."""
import pytest

import quarvel
from quarvel import Keyword, parse_edn


@pytest.mark.parametrize("src,expected", [
    ("1 2 3", 3),
    ("", None),
    ("  ; nothing\n", None),
    ("{:a 1}", {Keyword("a"): 1}),
    ("{:ns/a [1 2.5 \"s\" nil true]}", {Keyword("a"): [1, 2.5, "s", None, True]}),
    ("#{:x}", frozenset({Keyword("x")})),
    ("(a b)", ["a", "b"]),
    ("ns/sym", "sym"),
    ("3/4", __import__("fractions").Fraction(3, 4)),
])
def test_values(src, expected):
    assert parse_edn(src) == expected


def test_earlier_forms_must_read():
    with pytest.raises(quarvel.CompileError) as info:
        parse_edn("(1 2")
    assert str(info.value).startswith("invalid EDN: ")
    assert isinstance(info.value, quarvel.QuarvelError)
    with pytest.raises(quarvel.CompileError):
        parse_edn("} 1")


def test_unhashable_keys_raise_type_error():
    with pytest.raises(TypeError):
        parse_edn("{[1] 2}")


def test_regex_literal():
    assert parse_edn('#"a|b"').pattern == "a|b"
