"""Writes the docstrings of the extension module, taken from its stub file, as a C++ header.

    gen_docstrings.py quarvel.pyi docstrings.h

The stub file is the one place where the module's texts are written. Every class, function,
method and property of the stub that has a docstring becomes one entry of a table keyed by its
dotted path ("Engine", "Engine.eval", "Keyword.name"); the C++ side looks entries up with
`docstring("Engine.eval")`, a compile-time lookup that fails the build when the path has no
entry. A class whose stub declares `__init__` gets a text signature line made of the parameters of
`__init__` (CPython and PyPy show it as the class's signature, and strip it from `__doc__`).
"""
import ast
import sys


def text_signature(init):
    args = init.args
    names = [a.arg for a in args.posonlyargs + args.args][1:]  # without self
    if args.vararg:
        names.append("*" + args.vararg.arg)
    names += [a.arg for a in args.kwonlyargs]
    if args.kwarg:
        names.append("**" + args.kwarg.arg)
    return "(" + ", ".join(names) + ")"


def entries(tree):
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            yield node.name, ast.get_docstring(node, clean=True) or ""
        elif isinstance(node, ast.ClassDef):
            doc = ast.get_docstring(node, clean=True) or ""
            init = next((n for n in node.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"), None)
            if init is not None:
                doc = node.name + text_signature(init) + "\n--\n\n" + doc
            yield node.name, doc
            for member in node.body:
                if isinstance(member, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    yield node.name + "." + member.name, ast.get_docstring(member, clean=True) or ""


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main(stub_path, header_path):
    with open(stub_path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), stub_path)
    rows = [(path, doc) for path, doc in entries(tree)]
    rows.append(("", ast.get_docstring(tree, clean=True) or ""))  # the module itself
    lines = [
        "// Generated at build time from quarvel.pyi by gen_docstrings.py; do not edit.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace quarvel::python {",
        "",
        "struct DocstringEntry {",
        "  std::string_view path;",
        "  const char* text;",
        "};",
        "",
        "inline constexpr DocstringEntry kDocstrings[] = {",
    ]
    lines += ["    {%s, %s}," % (c_string(path), c_string(doc)) for path, doc in rows]
    lines += [
        "};",
        "",
        "// The docstring of a name of the module (\"Engine\", \"Engine.eval\"; \"\" for the module).",
        "// A name without an entry in the stub file does not compile.",
        "consteval const char* docstring(std::string_view path) {",
        "  for (const DocstringEntry& entry : kDocstrings)",
        "    if (entry.path == path) return entry.text;",
        "  throw \"no such name in quarvel.pyi\";",
        "}",
        "",
        "}  // namespace quarvel::python",
        "",
    ]
    text = "\n".join(lines)
    try:
        with open(header_path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(header_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
