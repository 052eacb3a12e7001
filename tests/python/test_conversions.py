"""Values crossing between Python and Quarvel, in both directions."""
import re
from fractions import Fraction

import pytest

import quarvel
from quarvel import Keyword


@pytest.mark.parametrize("src,expected", [
    ("(+ 1 2)", 3),
    ("nil", None),
    ("true", True),
    ("false", False),
    ("2.5", 2.5),
    ("-9223372036854775808", -9223372036854775808),
    ('"text with \\"quotes\\""', 'text with "quotes"'),
    ("'sym", "sym"),
    ("'ns/sym", "ns/sym"),
    (":kw", Keyword("kw")),
    ("1/2", Fraction(1, 2)),
    ("[1 [2 3]]", [1, [2, 3]]),
    ("'(1 2)", [1, 2]),
    ("{:a 1}", {Keyword("a"): 1}),
    ("#{1 2}", frozenset({1, 2})),
    ("(fn [x] x)", "closure"),
    ("+", "native-fn"),
    ("(atom 1)", "atom"),
    ("console", "effect"),
])
def test_quarvel_to_python(bare, src, expected):
    value = bare.eval(src)
    assert value == expected
    assert type(value) is type(expected)


def test_bool_is_not_an_int(bare):
    assert bare.eval("true") is True


def test_regex_becomes_a_compiled_python_pattern(bare):
    pattern = bare.eval('#"a+b"')
    assert isinstance(pattern, re.Pattern)
    assert pattern.pattern == "a+b"
    assert pattern.fullmatch("aab")


@pytest.mark.parametrize(
    "source, python_pattern, subject, match",
    [
        (r"\d+", r"\d+", "x\u0663\u0664", "\u0663\u0664"),
        (r"[\w-]+", r"[\w-]+", "!\u00e7a-va", "\u00e7a-va"),
        (r"(?<y>\d)", r"(?P<y>\d)", "a1", "1"),
        (r"(?x) a b", r"ab", "xab", "ab"),
    ],
)
def test_regex_keeps_the_text_it_was_written_as(bare, source, python_pattern, subject, match):
    # Python's own classes are Unicode-aware, so the written shorthands mean the same there.
    pattern = bare.eval('#"%s"' % source)
    assert pattern.pattern == python_pattern
    assert pattern.search(subject).group(0) == match
    assert bare.eval('(re-find #"%s" "%s")' % (source, subject)) == match


def test_variant_is_an_opaque_text(engine):
    engine.eval("(defdata Shape (Circle [r]) (Square [s]))")
    value = engine.eval("(Circle 1)")
    assert re.fullmatch(r"variant\(tag=\d+\)", value)


def test_unhashable_map_keys_raise_type_error(bare):
    with pytest.raises(TypeError):
        bare.eval("{[1 2] :v}")
    with pytest.raises(TypeError):
        bare.eval("#{[1]}")
    # The engine is still usable afterwards.
    assert bare.eval("1") == 1


@pytest.mark.parametrize("value,expected_src", [
    (None, "nil"),
    (True, "true"),
    (7, "7"),
    (-2 ** 63, "-9223372036854775808"),
    (2 ** 63 - 1, "9223372036854775807"),
    (1.5, "1.5"),
    ("s", '"s"'),
    (Keyword("k"), ":k"),
    ([1, "a"], '[1 "a"]'),
    ((1, 2), "[1 2]"),
    ({"a": [1]}, '{"a" [1]}'),
    ({1, 2}, "#{1 2}"),
    (frozenset({3}), "#{3}"),
    (Fraction(3, 4), "3/4"),
])
def test_python_to_quarvel(bare, value, expected_src):
    bare.define("x", value)
    assert bare.eval(f"(= x {expected_src})") is True


def test_defined_values_come_back(bare):
    bare.define("x", (1, 2))
    assert bare.eval("x") == [1, 2]
    assert bare.eval("(vector? x)") is True
    bare.define("t", True)
    assert bare.eval("t") is True
    assert bare.eval("(= t 1)") is False
    bare.define("f", Fraction(6, 4))
    assert bare.eval("f") == Fraction(3, 2)
    bare.define("n", {"k": None, Keyword("a"): (1.0, {2})})
    assert bare.eval("n") == {"k": None, Keyword("a"): [1.0, frozenset({2})]}


def test_subclasses_convert_by_their_base():
    class MyInt(int):
        pass

    class MyStr(str):
        pass

    class MyList(list):
        pass

    class MyDict(dict):
        pass

    engine = quarvel.Engine.bare()
    engine.define("v", [MyInt(3), MyStr("s"), MyList([1]), MyDict(a=1)])
    assert engine.eval("v") == [3, "s", [1], {"a": 1}]
    assert engine.eval("(int? (first v))") is True


def test_anything_else_becomes_its_str(bare):
    class Thing:
        def __str__(self):
            return "a thing"

    marker = object()
    bare.define("o", marker)
    assert bare.eval("o") == str(marker)
    bare.define("t", Thing())
    assert bare.eval("(string? t)") is True
    assert bare.eval("t") == "a thing"


def test_str_failure_propagates(bare):
    class Broken:
        def __str__(self):
            raise KeyError("nope")

    with pytest.raises(KeyError):
        bare.define("b", [Broken()])


def test_integer_overflow_is_python_overflow(bare):
    with pytest.raises(OverflowError):
        bare.define("x", 2 ** 70)
    with pytest.raises(OverflowError):
        bare.define("x", [-(2 ** 63) - 1])
    with pytest.raises(OverflowError):
        bare.define("x", Fraction(2 ** 70, 3))
    with pytest.raises(quarvel.QuarvelError):
        bare.eval("x")


def test_later_equal_dict_keys_replace_earlier(bare):
    class Key:
        def __init__(self, n):
            self.n = n

        def __hash__(self):
            return self.n

        def __eq__(self, other):
            return False

        def __str__(self):
            return "same"

    bare.define("m", {Key(1): "first", Key(2): "second"})
    assert bare.eval("m") == {"same": "second"}


def test_ratio_enters_unchanged(bare):
    bare.define("r", Fraction(1, 1))
    assert bare.eval("(ratio? r)") is True
    assert bare.eval("r") == Fraction(1, 1)


def nested(depth):
    value = 0
    for _ in range(depth):
        value = [value]
    return value


def test_moderately_nested_values_round_trip(bare):
    bare.define("d", nested(200))
    assert bare.eval("d") == nested(200)


def test_deep_and_cyclic_values_raise_recursion_error(bare):
    cyclic = []
    cyclic.append(cyclic)
    with pytest.raises(RecursionError):
        bare.define("c", cyclic)
    cyclic_dict = {}
    cyclic_dict["self"] = cyclic_dict
    with pytest.raises(RecursionError):
        bare.define("c", cyclic_dict)
    with pytest.raises(RecursionError):
        bare.define("d", nested(100000))
    # Data built by Quarvel code can be nested deeper than Python allows converting.
    bare.eval("(do (def deep (loop [i 0 acc 0] (if (< i 20000) (recur (+ i 1) [acc]) acc))) nil)")
    with pytest.raises(RecursionError):
        bare.eval("deep")
    assert bare.eval("(count deep)") == 1


def test_strings_round_trip_unicode(bare):
    bare.define("s", "ünïcødé ☃ 𝄞")
    assert bare.eval("s") == "ünïcødé ☃ 𝄞"
    assert bare.eval("(count s)") == 11
    with pytest.raises(UnicodeEncodeError):
        bare.define("bad", "\ud800")
