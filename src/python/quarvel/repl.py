"""The Quarvel command line: an interactive loop, a file runner and an expression evaluator.

    python3 -m quarvel                  the REPL
    python3 -m quarvel FILE.qv [ARG...] runs the file
    python3 -m quarvel -e EXPR [ARG...] evaluates EXPR and prints its value readably

The arguments after the file or expression are the vector of strings *command-line-args*.
"""
import os
import re
import sys

from . import AgentJournal, Engine, QuarvelError, __version__

PROMPT = "quarvel> "
AGENT_PROMPT = "agent> "
CONTINUATION = "...> "
HISTORY_FILE = "~/.quarvel_history"
HISTORY_LENGTH = 1000
USAGE = """\
usage: python3 -m quarvel                   interactive loop
       python3 -m quarvel FILE.qv [ARG...]  run a file
       python3 -m quarvel -e EXPR [ARG...]  evaluate an expression and print its value
       python3 -m quarvel --version
The arguments after FILE or EXPR are the vector of strings *command-line-args*."""
HELP = """\
Type Quarvel forms; input continues on the next line until the brackets balance.
  (doc name)      documentation of a function, macro or value; (doc "text") searches
  :agent          agent mode: every new value of a top-level symbol is journaled (x@1, x@2, ...)
  :plain          back to plain evaluation
  :help           this text
Tab completes global names; Ctrl-C cancels the input or a running evaluation; Ctrl-D exits."""

# Names the language treats specially, completed along with the globals.
SPECIAL_FORMS = (
    "and", "assert", "def", "defdata", "defmacro", "defn", "do", "effect", "fn", "if", "let", "loop",
    "match", "or", "perform", "quote", "recur", "revisions", "with-handler", "macroexpand",
    "macroexpand-1",
)
COMMANDS = (":agent", ":plain", ":help", ":quit")
OPENERS = "([{"
CLOSERS = ")]}"


def is_complete(text):
    """Whether text holds whole forms: every bracket opened outside strings, regex literals and
    comments is closed, and no string is left open. Extra closing brackets count as complete (the
    reader reports them)."""
    depth = 0
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        if ch == ";":
            while i < n and text[i] != "\n":
                i += 1
            continue
        if ch == '"':
            regex = i > 0 and text[i - 1] == "#"  # #"..." escapes only the quote
            i += 1
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n and (not regex or text[i + 1] == '"'):
                    i += 1
                i += 1
            if i >= n:
                return False
        elif ch in OPENERS:
            depth += 1
        elif ch in CLOSERS:
            depth -= 1
        i += 1
    return depth <= 0


def has_forms(text):
    """Whether text holds anything but white space, commas and comments."""
    return bool(re.sub(r";[^\n]*", "", text).strip(" \t\r\n,"))


def report(error):
    """The text shown for an error: its class name, then its formatted report (the message, where
    it points, the source line and the frames) when the exception offers one."""
    formatter = getattr(error, "format", None)
    if callable(formatter):
        try:
            return f"{type(error).__name__}: {formatter()}"
        except Exception:  # a report that fails to format falls back to the message
            pass
    return f"{type(error).__name__}: {error}"


class Highlighter:
    """Colours printed Quarvel text with the Pygments lexer when Pygments is installed and the
    output is a terminal that accepts colour (NO_COLOR unset, TERM not "dumb")."""

    def __init__(self, stream):
        self.enabled = False
        if not stream.isatty() or os.environ.get("NO_COLOR") or os.environ.get("TERM") == "dumb":
            return
        try:
            from pygments import highlight
            from pygments.formatters import TerminalFormatter

            from .lexer import QuarvelLexer
        except ImportError:
            return
        self._highlight = highlight
        self._lexer = QuarvelLexer()
        self._formatter = TerminalFormatter()
        self.enabled = True

    def __call__(self, text):
        if not self.enabled:
            return text
        return self._highlight(text, self._lexer, self._formatter).rstrip("\n")


class Completer:
    """Tab completion of global names, documented names (macros among them), special forms and
    REPL commands."""

    def __init__(self, engine):
        self.engine = engine
        self.matches = []

    def names(self):
        try:
            names = self.engine.eval("(vec (concat (__global-names) (__doc-names)))")
        except Exception:  # an engine in use or a redefined helper: complete what is fixed
            names = []
        return sorted(set(names) | set(SPECIAL_FORMS) | set(COMMANDS))

    def __call__(self, text, state):
        if state == 0:
            self.matches = [name for name in self.names() if name.startswith(text)]
        return self.matches[state] if state < len(self.matches) else None


class Repl:
    def __init__(self, engine, stdin=None, stdout=None):
        self.engine = engine
        self.journal = None  # an AgentJournal in agent mode
        self.stdin = stdin or sys.stdin
        self.stdout = stdout or sys.stdout
        self.highlight = Highlighter(self.stdout)
        self.readline = None

    def say(self, text):
        self.stdout.write(text + "\n")
        self.stdout.flush()

    def setup_line_editing(self):
        if not self.stdin.isatty():
            return
        try:
            import readline
        except ImportError:
            return
        self.readline = readline
        readline.set_completer(Completer(self.engine))
        readline.set_completer_delims(" \t\n()[]{}'\"`~@,;^")
        if "libedit" in (readline.__doc__ or ""):
            readline.parse_and_bind("bind ^I rl_complete")
        else:
            readline.parse_and_bind("tab: complete")
        path = os.path.expanduser(HISTORY_FILE)
        try:
            readline.read_history_file(path)
        except OSError:
            pass
        readline.set_history_length(HISTORY_LENGTH)
        self.history_path = path

    def save_history(self):
        if self.readline is None:
            return
        try:
            self.readline.write_history_file(self.history_path)
        except OSError:
            pass

    def read_line(self, prompt):
        if self.stdin is sys.stdin:
            return input(prompt)
        self.stdout.write(prompt)
        self.stdout.flush()
        line = self.stdin.readline()
        if not line:
            raise EOFError
        return line.rstrip("\n")

    def read_input(self):
        """One complete input: lines until the brackets balance. None at end of input."""
        lines = []
        while True:
            prompt = CONTINUATION.rjust(len(self.prompt())) if lines else self.prompt()
            try:
                line = self.read_line(prompt)
            except EOFError:
                if lines:  # an unfinished input is dropped
                    self.say("")
                return None
            lines.append(line)
            text = "\n".join(lines)
            if not has_forms(text) or text.lstrip().startswith(":") or is_complete(text):
                return text

    def prompt(self):
        return AGENT_PROMPT if self.journal is not None else PROMPT

    def command(self, text):
        word = text.strip()
        if word == ":agent":
            if self.journal is None:
                self.journal = AgentJournal()
            self.say("Agent mode: new values of top-level symbols are journaled; :plain leaves it.")
        elif word == ":plain":
            self.journal = None
            self.say("Plain evaluation.")
        elif word == ":help":
            self.say(HELP)
        elif word == ":quit":
            return False
        else:
            self.say(f"Unknown command {word}; :help lists the commands.")
        return True

    def evaluate(self, text):
        self.stdout.flush()
        try:
            if self.journal is not None:
                out = self.engine.eval_text(text, self.journal)
            else:
                out = self.engine.eval_repr(text, "<repl>")
        except KeyboardInterrupt:
            sys.stdout.flush()
            self.say("Interrupted.")
            return
        except QuarvelError as error:
            sys.stdout.flush()
            self.say(report(error))
            return
        except Exception as error:  # a value Python cannot hold, a stop of the random handler, ...
            sys.stdout.flush()
            self.say(f"{type(error).__name__}: {error}")
            return
        if out:
            self.say(self.highlight(out))

    def run(self):
        self.setup_line_editing()
        self.say(f"Quarvel {__version__}. :help shows the commands; Ctrl-D exits.")
        try:
            while True:
                try:
                    text = self.read_input()
                    if text is None:
                        break
                    if not has_forms(text):
                        continue
                    if text.lstrip().startswith(":"):
                        if not self.command(text):
                            break
                        continue
                    self.evaluate(text)
                except KeyboardInterrupt:
                    # Ctrl-C while typing drops the input; one that arrives between steps as well.
                    self.say("")
                    self.say("KeyboardInterrupt")
        finally:
            self.save_history()
        return 0


def run_source(source, source_name, args, show_value):
    try:
        engine = Engine()
        engine.define("*command-line-args*", list(args))
        value = engine.eval_repr(source, source_name)
    except KeyboardInterrupt:
        sys.stdout.flush()
        print("Interrupted.", file=sys.stderr)
        return 130
    except QuarvelError as error:
        sys.stdout.flush()
        print(report(error), file=sys.stderr)
        return 1
    if show_value:
        print(value)
    return 0


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    if not argv:
        engine = Engine()
        engine.define("*command-line-args*", [])
        return Repl(engine).run()
    first = argv[0]
    if first in ("-h", "--help"):
        print(USAGE)
        return 0
    if first == "--version":
        print(f"quarvel {__version__}")
        return 0
    if first == "-e":
        if len(argv) < 2:
            print(USAGE, file=sys.stderr)
            return 2
        return run_source(argv[1], "<eval>", argv[2:], show_value=True)
    if first.startswith("-"):
        print(f"quarvel: unknown option {first}\n{USAGE}", file=sys.stderr)
        return 2
    try:
        with open(first, encoding="utf-8") as f:
            source = f.read()
    except (OSError, UnicodeDecodeError) as error:
        print(f"quarvel: cannot read {first}: {error}", file=sys.stderr)
        return 2
    return run_source(source, first, argv[1:], show_value=False)
