"""The Keyword class: text, representation, equality, hashing and immutability."""
import sys
import threading

import pytest

from quarvel import Keyword
from conftest import IS_PYPY

MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash13(data):
    """Reference SipHash-1-3 with both keys zero."""
    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def sipround():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & MASK; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
        v2 = (v2 + v3) & MASK; v3 = _rotl(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & MASK; v3 = _rotl(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & MASK; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)

    tail = len(data) % 8
    for i in range(0, len(data) - tail, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v3 ^= m; sipround(); v0 ^= m
    m = int.from_bytes(data[len(data) - tail:], "little") | ((len(data) & 0xFF) << 56)
    v3 ^= m; sipround(); v0 ^= m
    v2 ^= 0xFF
    for _ in range(3):
        sipround()
    return v0 ^ v1 ^ v2 ^ v3


def expected_hash(name):
    h = siphash13(name.encode() + b"\xff")
    width = sys.hash_info.width
    h &= (1 << width) - 1
    if h >= 1 << (width - 1):
        h -= 1 << width
    h = -2 if h == -1 else h
    # PyPy hashes the integer a __hash__ answers once more (reducing it modulo 2**61 - 1).
    return hash(h) if IS_PYPY else h


def test_text_and_representation():
    k = Keyword("a")
    assert k.name == "a"
    assert str(k) == "a"
    assert repr(k) == 'Keyword("a")'
    assert repr(Keyword('x"y')) == 'Keyword("x"y")'
    assert Keyword(":b").name == ":b"
    assert Keyword("").name == ""


def test_equality_only_with_keywords():
    assert Keyword("a") == Keyword("a")
    assert Keyword("a") != Keyword("b")
    assert not (Keyword("a") != Keyword("a"))
    assert Keyword("a") != "a"
    assert "a" != Keyword("a")
    assert Keyword("a").__eq__("a") is NotImplemented
    assert {Keyword("a"): 1}[Keyword("a")] == 1
    assert len({Keyword("a"), Keyword("a"), "a"}) == 2


def test_ordering_is_not_supported():
    with pytest.raises(TypeError):
        Keyword("a") < Keyword("b")
    with pytest.raises(TypeError):
        sorted([Keyword("b"), Keyword("a")])


@pytest.mark.parametrize("name", ["a", "", "hello-world", "ns/name", "ünïcødé", "x" * 20])
def test_hash_is_siphash_of_the_name(name):
    assert hash(Keyword(name)) == expected_hash(name)
    assert hash(Keyword(name)) == hash(Keyword(name))


def test_name_is_read_only():
    k = Keyword("a")
    with pytest.raises(AttributeError):
        k.name = "b"


def test_usable_from_any_thread():
    k = Keyword("shared")
    seen = []
    t = threading.Thread(target=lambda: seen.append((str(k), hash(k) == expected_hash("shared"))))
    t.start()
    t.join()
    assert seen == [("shared", True)]
