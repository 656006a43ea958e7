#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a
# normal build and once with AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short bounded fuzzing run of the parsers of firmware files, and last
# once more in an arm64 build under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
jobs=$(nproc)

build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DOPTAVO_WERROR=ON "$@"
  cmake --build "$dir" --parallel "$jobs"
}

# Runs a build's test suite with the library's check against real kernel
# drivers beside it: the check's virtual machine leaves a core idle about
# half of its time, and the suite's last long tests leave one idle too. The
# check's output is kept in a file and printed once both have ended; fails
# when either failed, and only after both have ended, so that nothing is
# left running.
test_with_kernel_check() {
  local dir=$1 what=$2 log=$1/kernel-check.log suite=0 kernel=0 pid
  # One guest boot, bounded (the bound allows for the suite beside it);
  # fails when the virtual machine cannot run.
  OPTAVO_KERNEL_TIMEOUT=600 bash tests/kernel/run.sh "$dir" >"$log" 2>&1 &
  pid=$!
  # A failing case's output is printed whole (ctest cuts it at 300 KB by
  # default).
  ctest --test-dir "$dir" --output-on-failure --test-output-size-failed 16777216 \
    --parallel "$jobs" --timeout 600 || suite=$?
  wait "$pid" || kernel=$?
  echo "== $what against real kernel drivers (vivid, vimc, uvcvideo) in a virtual machine"
  cat "$log"
  ((suite == 0 && kernel == 0))
}

# set -e stops the script at the first failing step.
echo "== Build and test (RelWithDebInfo), with the kernel check beside the tests"
build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
test_with_kernel_check build "The library"

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer, with the kernel check beside the tests"
build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DOPTAVO_SANITIZE=ON
test_with_kernel_check build-asan "The sanitizer build"

echo "== Fuzzing the parsers of outside input (bounded)"
bash scripts/fuzz.sh 20

echo "== Build for arm64 and test under emulation (qemu-user)"
bash scripts/arm64.sh
