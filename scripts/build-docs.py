#!/usr/bin/env python3
"""Builds HTML pages of docs/*.md, with the code blocks highlighted by Pygments (Quarvel blocks by the
package's own lexer).

    PYTHONPATH=build/release/python/cpython scripts/build-docs.py OUTPUT_FOLDER

The Markdown is the small subset the docs use: headings, paragraphs, bullet lists, fenced code
blocks, inline code, emphasis and links."""
import html
import os
import re
import sys

from pygments import highlight
from pygments.formatters import HtmlFormatter
from pygments.lexers import TextLexer, get_lexer_by_name
from pygments.util import ClassNotFound

from quarvel.lexer import QuarvelLexer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ max-width: 50em; margin: 2em auto; font-family: sans-serif; line-height: 1.5 }}
pre {{ padding: .6em; overflow-x: auto }} {style}</style></head>
<body>
{body}
</body></html>
"""


def lexer_for(language):
    if language in ("quarvel", "qv"):
        return QuarvelLexer()
    try:
        return get_lexer_by_name(language)
    except ClassNotFound:
        return TextLexer()


def inline(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", text)
    text = re.sub(r"\[([^\]]+)\]\(([^)]+?)\.md(#[^)]*)?\)", r'<a href="\2.html\3">\1</a>', text)
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r'<a href="\2">\1</a>', text)
    return text


def anchor(title):
    return re.sub(r"[^\w\- ]", "", title.lower()).strip().replace(" ", "-")


def render(markdown):
    formatter = HtmlFormatter(cssclass="highlight")
    out, paragraph, items = [], [], []

    def flush():
        if paragraph:
            out.append("<p>" + inline(" ".join(paragraph)) + "</p>")
            paragraph.clear()
        if items:
            out.append("<ul>" + "".join(f"<li>{inline(i)}</li>" for i in items) + "</ul>")
            items.clear()

    lines = markdown.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(\w*)$", line)
        if fence:
            flush()
            code = []
            i += 1
            while i < len(lines) and lines[i] != "```":
                code.append(lines[i])
                i += 1
            out.append(highlight("\n".join(code) + "\n", lexer_for(fence.group(1)), formatter))
        elif line.startswith("#"):
            flush()
            level = len(line) - len(line.lstrip("#"))
            title = line[level:].strip()
            out.append(f'<h{level} id="{anchor(title.strip("`"))}">{inline(title)}</h{level}>')
        elif line.startswith("- "):
            if paragraph:
                flush()
            items.append(line[2:])
        elif line.startswith("  ") and items:
            items[-1] += " " + line.strip()
        elif not line.strip():
            flush()
        else:
            if items:
                flush()
            paragraph.append(line.strip())
        i += 1
    flush()
    return "\n".join(out), formatter.get_style_defs(".highlight")


def main(output):
    os.makedirs(output, exist_ok=True)
    docs = os.path.join(ROOT, "docs")
    for name in sorted(os.listdir(docs)):
        if not name.endswith(".md"):
            continue
        with open(os.path.join(docs, name), encoding="utf-8") as f:
            markdown = f.read()
        body, style = render(markdown)
        title = markdown.splitlines()[0].lstrip("# ") if markdown else name
        with open(os.path.join(output, name[:-3] + ".html"), "w", encoding="utf-8") as f:
            f.write(PAGE.format(title=html.escape(title), style=style, body=body))
        print(os.path.join(output, name[:-3] + ".html"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
