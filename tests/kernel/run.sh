#!/usr/bin/env bash
# Runs the library's kernel-driver tests (kernel_drivers_test) in a virtual
# machine with the real vivid, vimc and uvcvideo drivers, in one guest boot:
# the kernel's own tools write what they see of the same devices, then the
# test program compares the library's view with it.
#
#   tests/kernel/run.sh BUILD_DIR      (a normal or a sanitizer build)
#
# Fails (non-zero) when the harness cannot be set up or the guest cannot
# boot: a machine without the virtual machine does not pass silently.
set -uo pipefail

REPO=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
KH="$(cd "$REPO/.." && pwd)/shared/tools/kernel-harness"
[ -x "$KH/run-in-guest.sh" ] || KH=/work/shared/tools/kernel-harness
if [ ! -x "$KH/run-in-guest.sh" ]; then
  echo "kernel tests: FAILED: no kernel harness beside the checkout nor in /work/shared/tools" >&2
  exit 1
fi

if ! "$KH/setup.sh"; then
  echo "kernel tests: FAILED: the kernel harness could not be set up" >&2
  exit 1
fi

cmake --build "$BUILD" --target kernel_drivers_test || exit 1
TEST_BIN="$BUILD/tests/kernel/kernel_drivers_test"

OUT=$(mktemp -d /tmp/optavo-kernel.XXXXXX)
trap 'rm -rf "$OUT"' EXIT

# The guest's time limit (OPTAVO_KERNEL_TIMEOUT, seconds) and the test's
# waits allow the build's wait factor: three times in a sanitizer build, as
# its ctest tests do.
factor=${OPTAVO_WAIT_FACTOR:-1}
if grep -q '^OPTAVO_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && ((factor < 3)); then
  factor=3
fi

# Nodes are found by name, never by number.
# The sanitizer settings of the host's tests (leak suppressions for the
# process-wide caches of GLib and GStreamer, no guessed thread-local blocks:
# tests/CMakeLists.txt) apply to a sanitizer build.
"$KH/run-in-guest.sh" -t "${OPTAVO_KERNEL_TIMEOUT:-$((300 * factor))}" -C "$REPO" -e OUT="$OUT" -e TEST_BIN="$TEST_BIN" \
  -e OPTAVO_WAIT_FACTOR="$factor" \
  -e "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0" \
  -e "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" \
  -e "LSAN_OPTIONS=suppressions=$REPO/tests/lsan.supp:print_suppressions=0" \
  -e G_SLICE=always-malloc -c '
  set -e
  vivid= sensor=
  for f in /sys/class/video4linux/*/name; do
    d=/dev/$(basename "$(dirname "$f")")
    case "$(cat "$f")" in
      vivid-000-vid-cap) vivid=$d ;;
      "Sensor A") sensor=$d ;;
    esac
  done
  cam=$(uvc-camera.sh -q --name kt tests/kernel/usb-camera.json)
  for m in /dev/media*; do media-ctl -d "$m" -p > "$OUT/media-ctl-${m#/dev/}.txt"; done
  v4l2-ctl --list-devices > "$OUT/list-devices.txt"
  v4l2-ctl -d "$vivid" --list-formats-ext > "$OUT/vivid-formats.txt"
  v4l2-ctl -d "$cam" --list-formats-ext > "$OUT/uvc-formats.txt"
  v4l2-ctl -d "$sensor" --list-subdev-mbus-codes 0 > "$OUT/sensor-codes.txt"
  v4l2-ctl -d "$sensor" --list-subdev-framesizes pad=0,code=0x3001 > "$OUT/sensor-sizes.txt"
  v4l2-ctl -d "$sensor" --list-subdev-frameintervals pad=0,width=4096,height=2160,code=0x3001 > "$OUT/sensor-intervals.txt"
  OPTAVO_KERNEL_REF="$OUT" OPTAVO_KERNEL_VIVID="$vivid" OPTAVO_KERNEL_SENSOR="$sensor" \
  OPTAVO_KERNEL_UVC="$cam" OPTAVO_KERNEL_UVC_STATE=/run/uvc-camera/kt.state.json \
    "$TEST_BIN"
'
rc=$?
case $rc in
  0) echo "kernel tests: passed" ;;
  124) echo "kernel tests: FAILED: the virtual machine timed out" >&2 ;;
  125) echo "kernel tests: FAILED: the virtual machine could not boot or run (harness failure)" >&2 ;;
  *) echo "kernel tests: FAILED (exit status $rc)" >&2 ;;
esac
exit $rc
