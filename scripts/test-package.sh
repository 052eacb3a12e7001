#!/usr/bin/env bash
# Installs the Python package as a user would and uses it: `pip install --no-build-isolation .` into
# a fresh virtual environment, and a wheel from `python3 -m build --wheel --no-isolation` installed
# into another one. Both reuse the module already built in the given build folder
# (QUARVEL_BUILD_DIR), so nothing is compiled twice; without it the backend builds from scratch.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUARVEL_BUILD_DIR="$build" PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1

check() {  # check PYTHON: import, evaluate, and find what the package ships
  "$1" - <<'PY'
import json, os, quarvel
from quarvel import quarvel as extension
engine = quarvel.Engine()
value = engine.eval('(stringify-keys {:name "Ada" :langs [:lisp]})')
assert json.loads(json.dumps(quarvel.keywords_as_str(value))) == {"name": "Ada", "langs": ["lisp"]}, value
assert quarvel.__version__ and engine.eval_repr("(+ 1 2)") == "3"
folder = os.path.dirname(quarvel.__file__)
for name in ("quarvel.pyi", "py.typed", "repl.py", "lexer.py", os.path.basename(extension.__file__)):
    assert os.path.exists(os.path.join(folder, name)), name
print("ok:", quarvel.__file__, quarvel.__version__)
PY
}

echo "-- pip install --no-build-isolation . (fresh venv)"
/usr/bin/python3 -m venv "$work/pip"
"$work/pip/bin/pip" install -q --no-build-isolation .
check "$work/pip/bin/python"
[ "$("$work/pip/bin/python" -m quarvel -e '(* 6 7)')" = 42 ]
[ "$("$work/pip/bin/quarvel" -e '(count *command-line-args*)' a b)" = 2 ]

echo "-- python3 -m build --wheel --no-isolation, installed into another venv"
/usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/dist" . >/dev/null
/usr/bin/python3 -m venv --system-site-packages "$work/wheel"
"$work/wheel/bin/pip" install -q "$work"/dist/quarvel-*.whl
check "$work/wheel/bin/python"
# The Pygments lexer is registered for .qv files by the installed package.
"$work/wheel/bin/python" -c '
from pygments.lexers import get_lexer_for_filename
assert type(get_lexer_for_filename("x.qv")).__name__ == "QuarvelLexer"'
echo "package: 2 passed, 0 failed"
