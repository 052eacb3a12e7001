#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets into a folder per target, from the language tests, the
prelude and the XPath tests. The committed corpora are these seeds minimised with libFuzzer's
-merge=1 (see fuzz/README.md); this script is only needed to make them again."""
import hashlib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def top_level_forms(text):
    """Splits source text into its top-level forms (comments dropped)."""
    forms, depth, start, i, n = [], 0, None, 0, len(text)
    while i < n:
        c = text[i]
        if c == ';':
            while i < n and text[i] != '\n':
                i += 1
            continue
        if c == '"':
            if start is None:
                start = i
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == '\\' else 1
            i += 1
            if depth == 0:
                forms.append(text[start:i])
                start = None
            continue
        if c in '([{':
            if start is None:
                start = i
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0 and start is not None:
                forms.append(text[start:i + 1])
                start = None
        elif c.isspace() or c == ',':
            if depth == 0 and start is not None:
                forms.append(text[start:i])
                start = None
        elif start is None:
            start = i
        i += 1
    if start is not None:
        forms.append(text[start:])
    # Reader-macro prefixes stand alone when followed by a space; join them to their form.
    joined = []
    for f in forms:
        if joined and re.fullmatch(r"['`~@#_^]+|~@|#_", joined[-1]):
            joined[-1] += f
        else:
            joined.append(f)
    return [f.strip() for f in joined if f.strip()]


def chunks(forms, limit):
    group, size = [], 0
    for f in forms:
        if group and size + len(f) > limit:
            yield "\n".join(group)
            group, size = [], 0
        group.append(f)
        size += len(f) + 1
    if group:
        yield "\n".join(group)


def write(folder, texts):
    folder.mkdir(parents=True, exist_ok=True)
    for t in texts:
        data = t.encode()
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def main(out):
    out = pathlib.Path(out)
    sources = sorted((ROOT / "tests/lang").glob("*.qv")) + [ROOT / "src/runtime/prelude.qv"]
    forms = []
    for path in sources:
        file_forms = top_level_forms(path.read_text())
        forms += file_forms
        write(out / "eval", chunks(file_forms, 1500))
    write(out / "eval", forms)
    write(out / "reader", forms)
    write(out / "roundtrip", [f[1:] if f.startswith("'") else f for f in forms])
    queries = set()
    for path in [ROOT / "tests/cpp/natives/xpath_test.cpp", ROOT / "tests/cpp/natives/optics_test.cpp"]:
        for q in re.findall(r'xpath \\"((?:[^"\\]|\\\\\\")*)\\"', path.read_text()):
            queries.add(q.replace('\\\\\\"', '"'))
        for q in re.findall(r'#x\\"((?:[^"\\])*)\\"', path.read_text()):
            queries.add(q)
    write(out / "xpath", sorted(queries))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/fuzz-seeds")
