#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libre2-dev libicu-dev
  libgtest-dev libbenchmark-dev
  python3 python3-dev python3-pytest pybind11-dev
  pypy3 pypy3-dev python3-exceptiongroup python3-tomli
  lua5.4
)

# Packaging, the REPL and the documentation: venvs and wheels for the install test, a pseudo-terminal
# for the REPL tests, Pygments for the lexer and the docs.
packages+=(python3-venv python3-build python3-pexpect python3-pygments)

# The sanitizer stage builds with clang, whose libFuzzer the fuzz targets link; property tests.
packages+=(clang libclang-rt-14-dev python3-hypothesis)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
