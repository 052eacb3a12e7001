# The package `quarvel`: the extension module's classes, function and exceptions under their own
# names, the version, and the Python-side conversion helper. `python3 -m quarvel` starts the REPL
# (repl.py); lexer.py holds the Pygments lexer.
from .quarvel import *  # noqa: F401,F403  (Engine, Keyword, AgentJournal, parse_edn, the exceptions)
from .quarvel import Keyword as _Keyword
from ._version import __version__

__all__ = [name for name in vars() if not name.startswith("_") and name != "quarvel"]
__all__.append("keywords_as_str")


def keywords_as_str(value):
    """Returns value with every Keyword replaced by its name, as a dict key or anywhere else.

    Dicts, lists, tuples, sets and frozensets are rebuilt at every depth; other values are
    returned as they are. A result of Engine.eval then goes straight to json.dumps. Raises
    ValueError when two keys of one dict become the same string (the keyword :a and the str "a").
    """
    if isinstance(value, _Keyword):
        return value.name
    if isinstance(value, dict):
        out = {}
        for key, item in value.items():
            text = keywords_as_str(key)
            if text in out:
                raise ValueError(f"keywords_as_str: the key {text!r} occurs twice")
            out[text] = keywords_as_str(item)
        return out
    if isinstance(value, list):
        return [keywords_as_str(item) for item in value]
    if isinstance(value, tuple):
        return tuple(keywords_as_str(item) for item in value)
    if isinstance(value, (set, frozenset)):
        return type(value)(keywords_as_str(item) for item in value)
    return value
