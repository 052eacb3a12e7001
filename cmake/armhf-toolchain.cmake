# Cross build for 32-bit ARM Linux (armhf, hard-float EABI) with Debian's cross compilers and the
# `:armhf` multiarch development packages installed beside the host's (no separate sysroot).
#   cmake -S . -B build/armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
# Test binaries run under user-mode emulation; ctest and test discovery go through
# CMAKE_CROSSCOMPILING_EMULATOR.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUARVEL_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QUARVEL_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUARVEL_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUARVEL_ARMHF_TRIPLET})

# Multiarch: the target's libraries live under /usr/lib/arm-linux-gnueabihf of the host itself, and
# their headers under /usr/include. Programs come from the host, everything else from the target.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target: only the armhf and architecture-independent .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${QUARVEL_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# GCC notes every std::pair/variant passed by value whose ABI changed in GCC 7 ("parameter passing
# ... changed"); the notes are informational and would bury real warnings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")

# The statically linked emulator needs no host libraries and finds the target's dynamic loader and
# libraries at their multiarch paths. Do not pass `-L /usr/arm-linux-gnueabihf`: that pairs the cross
# package's loader with the multiarch libc and crashes in pthread_create before main.
find_program(QUARVEL_ARMHF_EMULATOR NAMES qemu-arm-static qemu-arm)
if(QUARVEL_ARMHF_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARVEL_ARMHF_EMULATOR})
endif()
