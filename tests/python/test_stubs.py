"""The type stubs shipped next to the module describe its public surface."""
import ast
import os

import quarvel


def test_stubs_sit_next_to_the_module_and_name_everything():
    path = os.path.join(os.path.dirname(quarvel.__file__), "quarvel.pyi")
    tree = ast.parse(open(path, encoding="utf-8").read())
    names = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    public = {name for name in dir(quarvel) if not name.startswith("_")}
    assert public <= names
    engine = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Engine")
    methods = {node.name for node in engine.body if isinstance(node, ast.FunctionDef)}
    assert {name for name in dir(quarvel.Engine) if not name.startswith("_")} <= methods
