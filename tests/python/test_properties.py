"""Property tests with Hypothesis: values built in Python survive a trip through the language,
readable text reads back as the value it came from, and the persistent collections agree with a
Python model over random sequences of operations. Example counts are kept small: these run in CI
on both interpreters."""
import platform
from fractions import Fraction

import pytest

import quarvel
from quarvel import Keyword

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings, strategies as st  # noqa: E402

INT64 = st.integers(min_value=-(2**63), max_value=2**63 - 1)
# PyPy runs Hypothesis's own generation several times slower, so it gets fewer examples.
SMALL = settings(max_examples=25 if platform.python_implementation() == "PyPy" else 50,
                 deadline=None, database=None,
                 suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])


def fractions():
    # Ratios whose reduced denominator is above 1, so that none equals an integer key.
    bound = 2**31
    return st.builds(Fraction, st.integers(-bound, bound), st.integers(2, bound)).filter(
        lambda f: f.denominator != 1)


# Keyword names that are whole tokens of the reader (so that their readable form reads back).
TOKEN = st.from_regex(r"[a-zA-Z*+!?<>=_-][a-zA-Z0-9*+!?<>=_.-]{0,8}", fullmatch=True)
keywords = st.builds(Keyword, TOKEN)
keys = st.one_of(st.text(max_size=8), INT64, keywords, fractions())
scalars = st.one_of(st.none(), st.booleans(), INT64, st.text(max_size=12), keywords, fractions())


def nested(leaves):
    return st.recursive(
        leaves,
        lambda inner: st.one_of(st.lists(inner, max_size=5),
                                st.dictionaries(keys, inner, max_size=5),
                                st.frozensets(keys, max_size=5)),
        max_leaves=25)


def same(a, b):
    """Equal and of the same types all the way down (Python's == takes 1 for True and 2 for 2.0)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(v, b[k]) for k, v in a.items())
    return a == b


@pytest.fixture(scope="module")
def engine():
    return quarvel.Engine()


@SMALL
@given(nested(scalars))
def test_defined_values_come_back_unchanged(engine, value):
    engine.define("x", value)
    assert same(engine.eval("x"), value)


# Floats whose readable form is a decimal with a fraction: integral floats print as integers.
non_integral_floats = st.floats(allow_nan=False, allow_infinity=False).filter(lambda f: f != int(f))


@SMALL
@given(nested(st.one_of(scalars, non_integral_floats)))
def test_readable_text_reads_back_as_an_equal_value(engine, value):
    engine.define("x", value)
    assert engine.eval("(= x (read-string (pr-str x)))") is True
    assert same(engine.eval("(read-string (pr-str x))"), engine.eval("x"))


SMALL_KEYS = st.one_of(st.integers(0, 40), st.sampled_from(["a", "b", "c"]),
                       st.sampled_from([Keyword("k"), Keyword("j")]))


def lit(value):
    """The language's literal text of a key or value used by the operation tests."""
    if isinstance(value, Keyword):
        return ":" + value.name
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, Fraction):
        return f"{value.numerator}/{value.denominator}"
    return str(value)


@SMALL
@given(st.lists(st.one_of(
    st.tuples(st.just("assoc"), SMALL_KEYS, st.integers(-5, 5)),
    st.tuples(st.just("dissoc"), SMALL_KEYS),
    st.tuples(st.just("get"), SMALL_KEYS),
    st.tuples(st.just("snapshot"))), max_size=80))
def test_map_operations_agree_with_a_dict(engine, ops):
    engine.eval("(def m {})")
    model, snapshots = {}, []
    for op in ops:
        if op[0] == "assoc":
            engine.eval(f"(def m (assoc m {lit(op[1])} {op[2]}))")
            model[op[1]] = op[2]
        elif op[0] == "dissoc":
            engine.eval(f"(def m (dissoc m {lit(op[1])}))")
            model.pop(op[1], None)
        elif op[0] == "get":
            assert engine.eval(f"(get m {lit(op[1])} :absent)") == model.get(op[1], Keyword("absent"))
            assert engine.eval(f"(contains? m {lit(op[1])})") is (op[1] in model)
        else:
            engine.eval(f"(def m{len(snapshots)} m)")
            snapshots.append(dict(model))
        assert engine.eval("(count m)") == len(model)
    assert engine.eval("m") == model
    # Every earlier version is still there, unchanged by the updates after it.
    for i, snapshot in enumerate(snapshots):
        assert engine.eval(f"m{i}") == snapshot


@SMALL
@given(st.lists(st.one_of(
    st.tuples(st.just("conj"), st.integers(-9, 9)),
    st.tuples(st.just("assoc"), st.integers(0, 200), st.integers(-9, 9)),
    st.tuples(st.just("get"), st.integers(-2, 200)),
    st.tuples(st.just("snapshot"))), max_size=120))
def test_vector_operations_agree_with_a_list(engine, ops):
    engine.eval("(def v [])")
    model, snapshots = [], []
    for op in ops:
        if op[0] == "conj":
            engine.eval(f"(def v (conj v {op[1]}))")
            model.append(op[1])
        elif op[0] == "assoc":
            if op[1] < len(model):
                engine.eval(f"(def v (assoc v {op[1]} {op[2]}))")
                model[op[1]] = op[2]
        elif op[0] == "get":
            expected = model[op[1]] if 0 <= op[1] < len(model) else None
            assert engine.eval(f"(get v {op[1]})") == expected
        else:
            engine.eval(f"(def v{len(snapshots)} v)")
            snapshots.append(list(model))
        assert engine.eval("(count v)") == len(model)
    assert engine.eval("v") == model
    for i, snapshot in enumerate(snapshots):
        assert engine.eval(f"v{i}") == snapshot


@SMALL
@given(st.lists(st.tuples(st.sampled_from(["conj", "contains"]), SMALL_KEYS), max_size=80))
def test_set_operations_agree_with_a_set(engine, ops):
    engine.eval("(def s #{})")
    model = set()
    for op, key in ops:
        if op == "conj":
            engine.eval(f"(def s (conj s {lit(key)}))")
            model.add(key)
        else:
            assert engine.eval(f"(contains? s {lit(key)})") is (key in model)
        assert engine.eval("(count s)") == len(model)
    assert engine.eval("s") == frozenset(model)
