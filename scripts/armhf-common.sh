# Shared by the armhf stages (sourced, not run): host packages, the cross build folder and the
# binfmt registration that lets armhf programs run in a chroot.

armhf_build=build/armhf
armhf_jobs=$(nproc)

armhf_say() { echo "armhf: $*"; }
armhf_fail() { echo "armhf: FAILED: $*" >&2; exit 1; }

# Installs the Debian packages named as arguments when any is missing; `:armhf` packages need the
# foreign architecture, which is added first.
armhf_install() {
  local sudo_cmd="" missing=() p
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  local need_update=0
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $sudo_cmd dpkg --add-architecture armhf
    need_update=1
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ] || return 0
  if [ ${#missing[@]} -gt 0 ]; then
    armhf_say "installing ${missing[*]}"
  fi
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
  [ ${#missing[@]} -gt 0 ] || return 0
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

# The cross toolchain, the target's development libraries (multiarch) and the static user-mode
# emulator, which serves both ctest and binfmt (a static emulator works inside a chroot).
armhf_cross_packages=(
  g++-arm-linux-gnueabihf qemu-user-static
  libre2-dev:armhf libicu-dev:armhf libgtest-dev:armhf
)

# Configures the armhf build folder. Both stages share it, with the same options, so the core is
# compiled once; extra arguments switch the Python module on.
armhf_configure() {
  cmake --no-warn-unused-cli -S . -B "$armhf_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUARVEL_BENCH=OFF "$@" >/dev/null
}

# Makes the kernel run armhf ELF files through the static emulator, also inside a chroot: the entry
# needs the F flag (the emulator is opened once, at registration, not looked up in the chroot).
# Answers 1 when the machine does not let us register binfmt handlers.
armhf_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc conf=/usr/lib/binfmt.d/qemu-arm.conf
  [ -f "$conf" ] || armhf_fail "$conf is missing (qemu-user-static installs it)"
  if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || return 1
  fi
  if [ -e "$dir/qemu-arm" ]; then
    if grep -qx enabled "$dir/qemu-arm" && grep -q '^flags:.*F' "$dir/qemu-arm"; then
      return 0
    fi
    # Registered by something else without the F flag: it cannot run inside the chroot.
    echo -1 > "$dir/qemu-arm" 2>/dev/null || return 1
  fi
  grep -m1 '^:qemu-arm:' "$conf" > "$dir/register" 2>/dev/null || return 1
  grep -qx enabled "$dir/qemu-arm" 2>/dev/null
}
