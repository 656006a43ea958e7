#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a
# normal build and once with AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short bounded fuzzing run of the parsers of firmware files, and last
# once more in an arm64 build under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DOPTAVO_WERROR=ON "$@"
  cmake --build "$dir" --parallel "$jobs"
  # A failing case's output is printed whole (ctest cuts it at 300 KB by
  # default); set -e stops the script at the first failing suite.
  ctest --test-dir "$dir" --output-on-failure --test-output-size-failed 16777216 \
    --parallel "$jobs" --timeout 600
}

echo "== Build and test (RelWithDebInfo)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== The library against real kernel drivers (vivid, vimc, uvcvideo) in a virtual machine"
# One guest boot, bounded by 300 s times the build's wait factor (900 s for
# the sanitizer build); fails when the virtual machine cannot run.
bash tests/kernel/run.sh build

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DOPTAVO_SANITIZE=ON

echo "== The sanitizer build against real kernel drivers"
bash tests/kernel/run.sh build-asan

echo "== Fuzzing the parsers of outside input (bounded)"
bash scripts/fuzz.sh 20

echo "== Build for arm64 and test under emulation (qemu-user)"
bash scripts/arm64.sh
