"""The type stubs shipped next to the extension describe its public surface, and the docstrings the
extension shows are the stub's texts (the build generates them from the stub)."""
import ast
import os
import pydoc

import pytest

import quarvel
from quarvel import quarvel as extension

STUB_PATH = os.path.join(os.path.dirname(extension.__file__), "quarvel.pyi")


def stub_tree():
    with open(STUB_PATH, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_docstrings():
    """{dotted path: docstring or None} of every class, function, method and property of the stub."""
    docs = {}
    for node in stub_tree().body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            docs[node.name] = ast.get_docstring(node)
        if isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    docs[node.name + "." + member.name] = ast.get_docstring(member)
    return docs


STUB = stub_docstrings()


def runtime_members():
    """(dotted path, object) of every public name of the extension and every method, property or
    dunder of its classes that the extension itself defines."""
    for name, obj in vars(extension).items():
        if name.startswith("_"):
            continue
        yield name, obj
        # Frame is a collections.namedtuple: its methods and field getters are the library's.
        if isinstance(obj, type) and not issubclass(obj, tuple):
            for member, value in vars(obj).items():
                if member in ("__doc__", "__module__", "__dict__", "__weakref__", "__init_subclass__",
                              "__new__", "__qualname__"):
                    continue
                if callable(value) or isinstance(value, property) or hasattr(value, "__get__"):
                    yield name + "." + member, getattr(obj, member)


def test_stubs_sit_next_to_the_extension_and_name_everything():
    public = {name for name in dir(extension) if not name.startswith("_")}
    assert public <= set(STUB)
    assert {n for n in dir(quarvel.Engine) if not n.startswith("_")} <= {
        p.split(".")[1] for p in STUB if p.startswith("Engine.")}


@pytest.mark.parametrize("path,obj", list(runtime_members()), ids=lambda x: x if isinstance(x, str) else "")
def test_every_class_method_and_function_has_the_stubs_docstring(path, obj):
    assert path in STUB, f"{path} is missing from quarvel.pyi"
    assert STUB[path], f"{path} has no docstring in quarvel.pyi"
    assert obj.__doc__ == STUB[path]


@pytest.mark.parametrize("path", [p for p, doc in STUB.items() if doc])
def test_every_stub_docstring_is_the_runtime_one(path):
    obj = extension
    for part in path.split("."):
        obj = getattr(obj, part)
    assert obj.__doc__ == STUB[path]


def test_help_shows_the_docstrings():
    text = pydoc.render_doc(quarvel.Engine, renderer=pydoc.plaintext)
    for method in ("eval", "define_fn", "register_handler", "eval_text"):
        first_line = STUB["Engine." + method].splitlines()[0]
        assert first_line in text
    assert STUB["Engine"].splitlines()[0] in text
    assert STUB["parse_edn"] in pydoc.render_doc(quarvel.parse_edn, renderer=pydoc.plaintext)
