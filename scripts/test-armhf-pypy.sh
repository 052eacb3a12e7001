#!/usr/bin/env bash
# Runs the Python suite on armhf PyPy: an armhf Debian chroot of the host's release (debootstrap,
# run through binfmt and the static emulator) holds PyPy, pytest and the module's runtime libraries;
# the module is cross-built on the host against the chroot's PyPy headers (building inside the
# emulated chroot is far too slow) and the suite runs inside the chroot.
# The chroot is cached between runs under $QUARVEL_ARMHF_CACHE (default /var/cache/quarvel-armhf)
# and rebuilt when its recipe changes. The stage skips only when the machine cannot register binfmt.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/armhf-common.sh
echo "== armhf: Python suite on armhf PyPy (emulated chroot)"
repo=$(pwd -P)

[ "$(id -u)" -eq 0 ] || armhf_fail "the PyPy stage needs root (debootstrap, chroot, mounts)"

armhf_install "${armhf_cross_packages[@]}" pybind11-dev debootstrap

if ! armhf_binfmt; then
  echo "armhf: SKIPPED the PyPy suite: this machine cannot register a binfmt_misc handler for armhf" \
       "programs, so no armhf chroot can run here"
  exit 0
fi

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ -n "$codename" ] || armhf_fail "no VERSION_CODENAME in /etc/os-release"

# The Debian mirror that the machine's apt sources name for its own release (deb822 or one-line).
mirror_of() {
  local f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk -v c="$1" '
      function flush() { if (deb && suite && uri != "") { print uri; found = 1; exit } deb = suite = 0; uri = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == c) suite = 1 }
      /^Enabled:[[:space:]]*no/ { deb = 0 }
      END { if (!found) flush() }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(sed -e 's/\[[^]]*\]//' "$f" | awk -v c="$1" '$1 == "deb" && $3 == c { print $2; exit }')
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
}
mirror=$(mirror_of "$codename")
[ -n "$mirror" ] || armhf_fail "the apt sources name no mirror for $codename"

# PyPy and pytest, nm for the export test, pexpect and Pygments for the REPL and lexer tests, and the
# module's runtime libraries.
chroot_packages=(pypy3 pypy3-dev python3-pytest python3-exceptiongroup python3-tomli binutils
                 python3-pexpect python3-pygments libre2-9 libicu72)
cache=${QUARVEL_ARMHF_CACHE:-/var/cache/quarvel-armhf}
root=$cache/$codename-root
base="armhf $codename $mirror minbase"
mkdir -p "$cache"

# One run at a time uses (and mounts into) the chroot.
exec 9>"$cache/lock"
flock 9

mounts_under() { findmnt -rn -o TARGET | awk -v r="$1/" 'index($0 "/", r) == 1' | sort -r; }
unmount_all() {
  local dir m
  for dir in "$root" "$root.new"; do
    for m in $(mounts_under "$dir"); do
      umount "$m" 2>/dev/null || umount -l "$m"
    done
  done
}
remove_tree() {
  unmount_all
  [ -z "$(mounts_under "$1")" ] || armhf_fail "mounts remain under $1; not removing it"
  rm -rf --one-file-system "$1"
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP   # so that the EXIT trap unmounts on a signal too
unmount_all   # left behind by a run that was killed

# The recipe file holds the base line, then the packages installed on top of it.
if [ "$(head -n 1 "$root.recipe" 2>/dev/null)" != "$base" ]; then
  armhf_say "building the armhf chroot ($codename from $mirror) in $root"
  remove_tree "$root"
  remove_tree "$root.new"
  rm -f "$root.recipe"
  include=$(IFS=,; echo "${chroot_packages[*]}")
  if ! debootstrap --arch=armhf --variant=minbase --include="$include" "$codename" "$root.new" \
       "$mirror" > "$cache/debootstrap.out" 2>&1; then
    tail -n 30 "$cache/debootstrap.out" >&2
    [ -f "$root.new/debootstrap/debootstrap.log" ] && tail -n 30 "$root.new/debootstrap/debootstrap.log" >&2
    armhf_fail "debootstrap of the armhf chroot failed"
  fi
  mv "$root.new" "$root"
  printf '%s\n' "$base" "${chroot_packages[@]}" > "$root.recipe"
fi

# PyPy's JIT aborts without /proc; /dev gives /dev/null, /dev/urandom and pseudo-terminals; the
# checkout is seen at the same path, read-only.
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mkdir -p "$root$repo"
mount --bind "$repo" "$root$repo"
mount -o remount,ro,bind "$root$repo"

in_chroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}

# Packages added to the list since the chroot was built are installed into it (cheaper than a new
# debootstrap).
mapfile -t have < <(tail -n +2 "$root.recipe")
added=()
for p in "${chroot_packages[@]}"; do
  printf '%s\n' "${have[@]}" | grep -qx "$p" || added+=("$p")
done
if [ ${#added[@]} -gt 0 ]; then
  armhf_say "installing ${added[*]} into the chroot"
  in_chroot DEBIAN_FRONTEND=noninteractive apt-get -qq update
  in_chroot DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends "${added[@]}" \
    > "$cache/apt.out" 2>&1 || { tail -n 30 "$cache/apt.out" >&2; armhf_fail "apt-get in the chroot failed"; }
  printf '%s\n' "$base" "${chroot_packages[@]}" > "$root.recipe"
fi

info=$(in_chroot pypy3 -c "import sysconfig, sys
print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX'))
print(sys.implementation.name)") || armhf_fail "armhf PyPy does not start in the chroot"
mapfile -t info <<<"$info"
[ "${info[2]:-}" = pypy ] && [ -d "$root${info[0]}" ] ||
  armhf_fail "unexpected answer from the chroot's PyPy: ${info[*]}"
armhf_say "PyPy headers $root${info[0]}, module suffix ${info[1]}"

armhf_configure -DQUARVEL_PYTHON=ON "-DQUARVEL_PYTHON_CROSS=$root${info[0]};${info[1]};pypy"
cmake --build "$armhf_build" -j "$armhf_jobs" --target quarvel_python_pypy
module_dir=$repo/$armhf_build/python/pypy
[ -f "$module_dir/quarvel/quarvel${info[1]}" ] || armhf_fail "the armhf module was not built in $module_dir"

# The REPL answers Ctrl-C only once the running evaluation ends by itself; its test loop takes longer
# than the test waits under emulation. Deselected here until the interpreter polls for interrupts.
slow=tests/python/test_repl.py::test_ctrl_c_cancels_a_running_evaluation
echo "-- armhf pypy (deselected under emulation: $slow)"
in_chroot QUARVEL_MODULE_DIR="$module_dir" PYTHONPATH="$module_dir:/usr/lib/python3/dist-packages" \
  PYTHONDONTWRITEBYTECODE=1 \
  /bin/sh -c 'cd "$1" && exec pypy3 -m pytest -q -p no:cacheprovider --deselect "$2" tests/python' sh "$repo" "$slow"
