# Type stubs for the extension module `quarvel`: a small Lisp with algebraic effects, optics and
# persistent data, embedded in Python.
from typing import Any, Callable, Sequence, final

# Python values a Quarvel value converts to: None, bool, int, float, str (strings, symbols and
# opaque values such as "closure"), Keyword, fractions.Fraction, list (lists and vectors), dict,
# frozenset, and re.Pattern (regular expressions).
QuarvelValue = Any

# A handler answers ("resume", value) or ("abort", value), as a tuple, list or other sequence.
HandlerAnswer = Sequence[Any]
EffectHandler = Callable[[str, list[Any]], HandlerAnswer]

@final
class Engine:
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
    def __init__(self, name: str) -> None: ...
    @property
    def name(self) -> str: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

@final
class AgentJournal:
    def __init__(self) -> None:
        """An empty history of revisions, updated in place by eval_agent and eval_text."""

def parse_edn(src: str) -> QuarvelValue:
    """Reads src and converts its last form (None when there is none); raises CompileError."""

class QuarvelError(Exception):
    """Base exception for all Quarvel errors."""

class CompileError(QuarvelError):
    """Raised when Quarvel code fails to compile."""

class EvalError(QuarvelError):
    """Raised when Quarvel code fails to evaluate."""

class HandlerError(QuarvelError):
    """Raised when an effect handler callback fails."""

class EffectNotFoundError(QuarvelError):
    """Raised when a named effect does not exist."""
