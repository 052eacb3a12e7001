"""The built extension inside the package: it imports, and it exports exactly one symbol."""
import subprocess

import quarvel


def test_module_exports_only_its_initialiser():
    path = quarvel.quarvel.__file__
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert names == ["PyInit_quarvel"]
