# python3 -m quarvel: the REPL, a file runner and an expression evaluator (see repl.py).
import sys

from .repl import main

sys.exit(main())
