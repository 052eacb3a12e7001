"""The build backend of the Python package (named in pyproject.toml): builds the extension with the
project's CMake build and writes the wheel itself, with the standard library only, so that
`pip install --no-build-isolation .` works in a fresh virtual environment that has neither
setuptools' wheel support nor network access.

The CMake build folder is a fresh temporary one, unless the environment variable
QUARVEL_BUILD_DIR names an existing build folder (for example build/release): then that folder is
brought up to date for the running interpreter and its package folder is packed, so a build that
already compiled the module is not compiled again.
"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "quarvel"


# ---- Metadata ----

def version():
    """The project's version, from the one place that defines it: project() in CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*quarvel\s+VERSION\s+([0-9][0-9.]*)", f.read())
    if not match:
        raise RuntimeError("no VERSION in project() of CMakeLists.txt")
    return match.group(1)


def project_table():
    """The [project] table of pyproject.toml: strings and lists of strings (all it uses)."""
    with open(os.path.join(ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    try:
        import tomllib
        return tomllib.loads(text).get("project", {})
    except ImportError:  # Python before 3.11: the few shapes the file uses
        import ast
        table, section = {}, None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("["):
                section = line
            elif "=" in line and not line.startswith("#"):
                key, value = (part.strip() for part in line.split("=", 1))
                if section == "[project]":
                    table[key] = ast.literal_eval(value)
                elif section == "[project.optional-dependencies]":
                    table.setdefault("optional-dependencies", {})[key] = ast.literal_eval(value)
        return table


def metadata_text():
    project = project_table()
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {version()}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    if "license" in project:
        lines.append(f"License: {project['license']}")
    for classifier in project.get("classifiers", []):
        lines.append(f"Classifier: {classifier}")
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {requirement}; extra == "{extra}"' for requirement in requirements]
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(ROOT, readme), encoding="utf-8") as f:
            body = f.read()
    return "\n".join(lines) + "\n\n" + body


ENTRY_POINTS = """\
[console_scripts]
quarvel = quarvel.repl:main

[pygments.lexers]
quarvel = quarvel.lexer:QuarvelLexer
"""


def wheel_tag():
    """The interpreter, ABI and platform tags of the running interpreter (the module is built
    for it alone)."""
    impl = sys.implementation.name
    major, minor = sys.version_info[:2]
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    soabi = sysconfig.get_config_var("SOABI") or ""
    if impl == "cpython":
        return f"cp{major}{minor}", f"cp{major}{minor}", platform
    if impl == "pypy":
        # SOABI is like "pypy39-pp73": the ABI tag is "pypy39_pp73".
        return f"pp{major}{minor}", soabi.replace("-", "_").replace(".", "_"), platform
    raise RuntimeError(f"unsupported Python implementation {impl}")


def dist_info_name():
    return f"{NAME}-{version()}.dist-info"


def write_dist_info(directory, tag):
    info = os.path.join(directory, dist_info_name())
    os.makedirs(info, exist_ok=True)
    files = {
        "METADATA": metadata_text(),
        "WHEEL": "Wheel-Version: 1.0\nGenerator: quarvel pep517_backend\nRoot-Is-Purelib: false\n"
                 f"Tag: {'-'.join(tag)}\n",
        "entry_points.txt": ENTRY_POINTS,
    }
    for name, text in files.items():
        with open(os.path.join(info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return os.path.basename(info)


# ---- Building the package folder with CMake ----

def run(command, **kwargs):
    print("+", " ".join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, **kwargs)


def build_package_dir(build_root):
    """Configures (when needed) and builds the module for this interpreter; answers the folder
    that holds the package."""
    impl = sys.implementation.name
    if not os.path.exists(os.path.join(build_root, "CMakeCache.txt")):
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        run(["cmake", "-S", ROOT, "-B", build_root, *generator, "-DCMAKE_BUILD_TYPE=Release",
             "-DQUARVEL_PYTHON=ON", "-DQUARVEL_BENCH=OFF", "-DQUARVEL_TESTS=OFF",
             f"-DQUARVEL_PYTHONS={sys.executable}"])
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    run(["cmake", "--build", build_root, "--target", f"quarvel_python_{impl}", "-j", jobs])
    package = os.path.join(build_root, "python", impl, NAME)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    if not os.path.exists(os.path.join(package, NAME + suffix)):
        raise RuntimeError(f"{build_root} holds no module {NAME}{suffix} for {sys.executable}")
    return package


def with_package_dir(action):
    existing = os.environ.get("QUARVEL_BUILD_DIR")
    if existing:
        return action(build_package_dir(os.path.abspath(existing)))
    with tempfile.TemporaryDirectory(prefix="quarvel-build-") as build_root:
        return action(build_package_dir(build_root))


# ---- PEP 517 hooks ----

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return write_dist_info(metadata_directory, wheel_tag())


def record_hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"sha256={digest}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = wheel_tag()
    wheel_name = f"{NAME}-{version()}-{'-'.join(tag)}.whl"

    def pack(package_dir):
        files = []
        for name in sorted(os.listdir(package_dir)):
            path = os.path.join(package_dir, name)
            if os.path.isfile(path) and not name.endswith((".pyc", ".in")):
                files.append((f"{NAME}/{name}", path))
        with tempfile.TemporaryDirectory() as meta:
            info = write_dist_info(meta, tag)
            for name in sorted(os.listdir(os.path.join(meta, info))):
                files.append((f"{info}/{name}", os.path.join(meta, info, name)))
            record = []
            target = os.path.join(wheel_directory, wheel_name)
            with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as wheel:
                for arcname, path in files:
                    with open(path, "rb") as f:
                        data = f.read()
                    info_entry = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
                    info_entry.external_attr = (0o755 if arcname.endswith(".so") else 0o644) << 16
                    info_entry.compress_type = zipfile.ZIP_DEFLATED
                    wheel.writestr(info_entry, data)
                    record.append(f"{arcname},{record_hash(data)},{len(data)}")
                record.append(f"{info}/RECORD,,")
                wheel.writestr(zipfile.ZipInfo(f"{info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)),
                               "\n".join(record) + "\n")
        return wheel_name

    return with_package_dir(pack)


def build_sdist(sdist_directory, config_settings=None):
    """The source tree as git knows it (or, outside a git checkout, without build folders)."""
    base = f"{NAME}-{version()}"
    try:
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True).stdout
        names = [n for n in listed.decode("utf-8").split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(ROOT):
            dirs[:] = [d for d in dirs if d not in (".git", "build") and not d.startswith(".")]
            names += [os.path.relpath(os.path.join(folder, f), ROOT) for f in files]
    target = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(target, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(names):
            tar.add(os.path.join(ROOT, name), arcname=f"{base}/{name}", recursive=False)
        pkg_info = metadata_text().encode("utf-8")
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(pkg_info)
        tar.addfile(entry, io.BytesIO(pkg_info))
    return os.path.basename(target)
