"""A Pygments lexer for Quarvel source (*.qv), registered with Pygments as "quarvel" by the
installed package. Importing this module needs Pygments."""
from pygments.lexer import RegexLexer, bygroups, default, words
from pygments.token import Comment, Keyword, Name, Number, Operator, Punctuation, String, Whitespace

__all__ = ["QuarvelLexer"]

# Forms the compiler treats specially, and the macros of the standard prelude.
SPECIAL_FORMS = (
    "and", "assert", "def", "defdata", "defmacro", "defn", "do", "effect", "fn", "if", "let", "loop",
    "match", "or", "perform", "quote", "recur", "revisions", "with-handler", "macroexpand",
    "macroexpand-1",
)
PRELUDE_MACROS = (
    "->", "->>", "+>>", "as->", "case", "cond", "condp", "deflens", "doc", "doseq", "dotimes", "for",
    "if-let", "if-not", "is", "time", "when", "when-let", "when-not",
)
DEFINERS = ("def", "defn", "defmacro", "defdata", "deflens", "effect")

# A symbol: anything up to a delimiter, not starting with a digit or a colon.
SYMBOL = r"[^\s\d\"#;:()\[\]{}'`~@,^][^\s\"();\[\]{}'`~@,^]*"
DELIMITED = r"(?=[\s()\[\]{},;\"]|$)"


class QuarvelLexer(RegexLexer):
    """Quarvel: a small Lisp with persistent data, pattern matching, macros, algebraic data types,
    effects and optics."""

    name = "Quarvel"
    aliases = ["quarvel", "qv"]
    filenames = ["*.qv"]
    mimetypes = ["text/x-quarvel"]

    tokens = {
        "root": [
            (r";.*?$", Comment.Single),
            (r"#_", Comment.Special),
            (r"[\s,]+", Whitespace),
            (r'#x"', String.Other, "string"),
            (r'#"', String.Regex, "regex"),
            (r'"', String, "string"),
            (r"[-+]?\d+/\d+" + DELIMITED, Number),
            (r"[-+]?(\d+\.\d*|\.\d+|\d+)([eE][-+]?\d+)" + DELIMITED, Number.Float),
            (r"[-+]?\d+\.\d*" + DELIMITED, Number.Float),
            (r"[-+]?\d+" + DELIMITED, Number.Integer),
            (r"::?" + r"[^\s\"();\[\]{}'`~@,^]+", String.Symbol),
            (r"(nil|true|false)" + DELIMITED, Keyword.Constant),
            (r"~@|[`'~@^]", Operator),
            (r"#\{|#\(", Punctuation),
            (r"\(", Punctuation, "head"),
            (r"[)\[\]{}]", Punctuation),
            (SYMBOL, Name.Variable),
        ],
        "head": [
            (r"[\s,]+", Whitespace),
            (words(DEFINERS, suffix=DELIMITED),
             Keyword.Declaration, ("#pop", "defined-name")),
            (words(SPECIAL_FORMS, suffix=DELIMITED), Keyword, "#pop"),
            (words(PRELUDE_MACROS, suffix=DELIMITED), Name.Builtin, "#pop"),
            (r"(" + SYMBOL + r")(/)(" + SYMBOL + r")", bygroups(Name.Namespace, Operator, Name.Function), "#pop"),
            (SYMBOL, Name.Function, "#pop"),
            default("#pop"),
        ],
        "defined-name": [
            (r"[\s,]+", Whitespace),
            (SYMBOL, Name.Function, "#pop"),
            default("#pop"),
        ],
        "string": [
            (r'\\.', String.Escape),
            (r'[^"\\]+', String),
            (r'"', String, "#pop"),
        ],
        "regex": [
            (r'\\"', String.Escape),
            (r'[^"\\]+|\\', String.Regex),
            (r'"', String.Regex, "#pop"),
        ],
    }

