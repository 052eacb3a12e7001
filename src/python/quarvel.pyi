# Type stubs for the extension module `quarvel` (quarvel/quarvel<suffix> inside the package
# `quarvel`, which re-exports every name): a small Lisp with algebraic effects, optics and
# persistent data, embedded in Python.
#
# The docstrings written here ARE the module's docstrings: the build turns them into a C++ table
# (gen_docstrings.py), and the C++ code takes each text with docstring("Class.method") (a name
# missing here does not compile). A class whose stub has __init__ gets the text signature of its
# parameters. tests/python/test_stubs.py checks that every class, function, method and property of
# the module has a docstring here and that the module shows exactly that text.
from typing import Any, Callable, NamedTuple, Sequence, final

# Python values a Quarvel value converts to: None, bool, int, float, str (strings, symbols and
# opaque values such as "closure"), Keyword, fractions.Fraction, list (lists and vectors), dict,
# frozenset, and re.Pattern (regular expressions).
QuarvelValue = Any

# A handler answers ("resume", value) or ("abort", value), as a tuple, list or other sequence.
HandlerAnswer = Sequence[Any]
EffectHandler = Callable[[str, list[Any]], HandlerAnswer]

@final
class Engine:
    """An interpreter of Quarvel: its globals, macros, data types, effects and handlers.

    Evaluation runs on the calling thread; an engine may only be used by the thread that created it,
    and not from inside one of its own handlers or host functions."""
    def __init__(self) -> None:
        """Creates an engine with the standard prelude and the default console and random handlers."""
    @staticmethod
    def bare() -> Engine:
        """Creates an engine without prelude and without default handlers."""
    @staticmethod
    def with_defaults() -> Engine:
        """The same as Engine()."""
    def eval(self, src: str) -> QuarvelValue:
        """Evaluates every form of src and returns the value of the last one."""
    def eval_with_source(self, src: str, source_name: str) -> QuarvelValue:
        """Like eval, with source_name shown in error positions."""
    def eval_repr(self, src: str, source_name: str = "<eval>") -> str:
        """Like eval_with_source, but returns the readable form of the last value, as pr-str
        writes it, instead of converting the value to Python."""
    def define(self, name: str, val: Any) -> None:
        """Defines the global name with val converted to a Quarvel value."""
    def define_fn(self, name: str, func: Callable[..., Any]) -> None:
        """Makes name a global function that calls func with the converted arguments."""
    def register_handler(self, effect: str, handler: EffectHandler) -> None:
        """Installs handler(op_name, args) for the effect named effect; raises EffectNotFoundError."""
    def effect_id(self, name: str) -> int | None:
        """The identity of the effect held by the global name, or None."""
    def eval_agent(self, src: str, journal: AgentJournal) -> list[dict[str, Any]]:
        """Agent evaluation: one dict per form with the keys "value" and "lineage_message"."""
    def eval_text(self, src: str, journal: AgentJournal) -> str:
        """Porcelain agent eval: text in, text out.
        Returns formatted output matching the CLI REPL experience."""

@final
class Keyword:
    """A Quarvel keyword on the Python side: :name in Quarvel is Keyword("name") in Python."""
    def __init__(self, name: str) -> None:
        """Creates the keyword with the text name, stored as given (without a leading colon)."""
    @property
    def name(self) -> str:
        """The keyword's text, without the colon."""
    def __str__(self) -> str:
        """The keyword's text, without the colon."""
    def __repr__(self) -> str:
        """Keyword("name")."""
    def __eq__(self, other: object) -> bool:
        """Equal to another Keyword with the same name (never to a str)."""
    def __ne__(self, other: object) -> bool:
        """Different from another Keyword with another name."""
    def __hash__(self) -> int:
        """A hash of the name; equal keywords hash equally."""

@final
class AgentJournal:
    """The history of the values of top-level symbols, kept by agent evaluation.

    Pass it to Engine.eval_agent or Engine.eval_text; every definition or update of a symbol is
    recorded as a numbered revision (x@1, x@2, ...)."""
    def __init__(self) -> None:
        """An empty history of revisions, updated in place by eval_agent and eval_text."""

def parse_edn(src: str) -> QuarvelValue:
    """Reads src and converts its last form (None when there is none); raises CompileError."""

class Frame(NamedTuple):
    """One frame of a Quarvel error's stack: the function's name (None for anonymous functions and top-level code) and the source, line and column (1-based) of the form it was running, or None where unknown."""
    name: str | None
    """The function's name; None for anonymous functions and top-level code."""
    source: str | None
    """The source name, such as "<eval>" or the name given to eval_with_source."""
    line: int | None
    """1-based line of the form the frame was running."""
    column: int | None
    """1-based column (in characters) of that form."""

class QuarvelError(Exception):
    """Base exception for all Quarvel errors."""
    kind: str | None
    """The error's type name, as language handlers of exn see it in :type ("type-error",
    "arity-error", "undefined-variable", ...); "reader-error" for unreadable text and the compile
    error kinds ("invalid-syntax", "macro-expansion-error", ...) for code that does not compile."""
    message: str | None
    """The error's text, the same as str(err)."""
    source: str | None
    """Name of the source the error points into ("<eval>", "<agent>" or the eval_with_source name)."""
    line: int | None
    """1-based line of the failing form (as SyntaxError.lineno)."""
    column: int | None
    """1-based column of the failing form, in characters (as SyntaxError.offset)."""
    end_line: int | None
    """1-based line where the failing form ends."""
    end_column: int | None
    """1-based column just past the failing form's end (as SyntaxError.end_offset)."""
    source_line: str | None
    """The text of line `line`, when the source text is known."""
    stack: list[Frame] | None
    """The frames the error passed through, innermost first."""
    def format(self) -> str:
        """The error as a report: the message, then "  --> source:line:column", the source line with carets under the failing form, and one "  at NAME (source:line:column)" line per frame."""

class CompileError(QuarvelError):
    """Raised when Quarvel code fails to compile."""

class EvalError(QuarvelError):
    """Raised when Quarvel code fails to evaluate."""

class HandlerError(QuarvelError):
    """Raised when an effect handler callback fails."""

class EffectNotFoundError(QuarvelError):
    """Raised when a named effect does not exist."""
