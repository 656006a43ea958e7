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
# The build's optimisation with line tables only (-g1, as the test programs
# have already): failures, sanitizer reports and a debugger's backtraces keep
# their files and lines, and the library, simulator and viewer compile in
# about a tenth less time (the code is the same). The sanitizer build (-O0)
# gains nothing from it and keeps -g.
flags="-O2 -g1 -DNDEBUG"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags"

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
