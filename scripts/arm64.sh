#!/usr/bin/env bash
# Builds the library, the tool, the viewer, the demo and the tests for
# 64-bit ARM (arm64, the boards' own architecture) with Debian's cross
# compiler, warnings as errors, and runs the tests under qemu-user. Installs
# what is missing.
#
#   scripts/arm64.sh [BUILD_DIR [CMAKE_ARGS...]]     (default build-arm64)
#
# For example a sanitizer build (LeakSanitizer cannot run under qemu-user,
# so leak checks stay off there):
#   scripts/arm64.sh build-arm64-asan -DCMAKE_BUILD_TYPE=Debug -DOPTAVO_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-arm64}
shift || true
jobs=$(nproc)

# Development packages that cannot be installed for arm64 beside the native
# ones are unpacked here.
unpacked=$(realpath -m "$dir")/arm64-packages
bash scripts/setup-deps.sh arm64 "$unpacked"

# qemu finds the arm64 loader and C library in their multiarch places.
unset QEMU_LD_PREFIX

# The kernel hands arm64 programs to qemu when qemu is registered with
# binfmt_misc. ctest runs every test program through qemu itself; only
# tests that start a program of the build as a child process need the
# kernel to. The registration lasts until reboot, so it is made on every run.
register_qemu() {
  local fs=/proc/sys/fs/binfmt_misc
  if [[ ! -e $fs/register ]]; then
    mount -t binfmt_misc binfmt_misc "$fs" 2>/dev/null || return 1
  fi
  if [[ ! -e $fs/qemu-aarch64 ]]; then
    # The package does not import its handler inside a container; importing
    # also enables it.
    if [[ ! -e /var/lib/binfmts/qemu-aarch64 ]]; then
      update-binfmts --import qemu-aarch64 || return 1
    fi
    [[ -e $fs/qemu-aarch64 ]] || update-binfmts --enable qemu-aarch64 || return 1
  fi
  # Registered but perhaps switched off.
  grep -qsx enabled "$fs/qemu-aarch64" || echo 1 >"$fs/qemu-aarch64" 2>/dev/null || return 1
  grep -qsx enabled "$fs/qemu-aarch64"
}

# The library, the tool, the viewer, the demo and their tests;
# OPTAVO_ARM64_VIEWER=0 leaves the viewer and the demo out. Qt's arm64 CMake
# files name moc, rcc and the QML tools of the build machine (Debian's amd64
# tool packages), which is what a cross build needs. Of the viewer's cases
# that run the real program under Xvfb, the cross build registers only those
# marked UNDER_EMULATION (tests/viewer/CMakeLists.txt).
viewer=ON
[[ -d viewer && ${OPTAVO_ARM64_VIEWER:-1} != 0 ]] || viewer=OFF
# The native build's optimisation (-O2) without debug information, which
# costs a third of the compile time of the test programs; for a debugger
# under qemu pass -DCMAKE_BUILD_TYPE=RelWithDebInfo.
cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_PREFIX_PATH="$unpacked/usr" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DOPTAVO_WERROR=ON -DOPTAVO_BUILD_VIEWER=$viewer "$@"
cmake --build "$dir" --parallel "$jobs"

# Whether an arm64 program starts as any program does, by the kernel.
probe=$dir/binfmt-probe
echo 'int main(void) { return 0; }' | aarch64-linux-gnu-gcc -x c - -o "$probe"
if register_qemu && "$probe" 2>/dev/null; then
  ctest --test-dir "$dir" --output-on-failure --test-output-size-failed 16777216 --parallel "$jobs" --timeout 600
else
  # Names without the parameter dumps GoogleTest appends.
  skipped=$(ctest --test-dir "$dir" -N -L starts-programs | sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p')
  echo "arm64: $(wc -l <<<"$skipped") tests NOT RUN, as binfmt_misc cannot be used here and only the kernel can start their arm64 child programs: $(paste -sd ' ' <<<"$skipped")"
  ctest --test-dir "$dir" --output-on-failure --test-output-size-failed 16777216 --parallel "$jobs" --timeout 600 -LE starts-programs
fi
