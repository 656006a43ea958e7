#!/usr/bin/env bash
# Runs a program under an X server of its own (Xvfb with GLX, drawn by
# Mesa's llvmpipe). The server picks a free display itself (-displayfd), so
# tests running in parallel never race for one, and it goes when the
# program ends. It does not reset when its last client leaves (-noreset), so
# a program started after another one ended finds it ready. Its screen is
# 1920 x 1080, or OPTAVO_XVFB_SCREEN ("WIDTHxHEIGHTxDEPTH") when that is set.
#   run-under-xvfb.sh program [arguments...]
set -euo pipefail

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${OPTAVO_XVFB_SCREEN:-1920x1080x24}" +extension GLX -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A server's start: a minute, times the build's wait factor (at least 4
# under emulation, as in program_lib.sh), on a crowded machine.
factor=${OPTAVO_WAIT_FACTOR:-1}
[[ -z "${OPTAVO_CROSS_EMULATOR:-}" ]] || ((factor >= 4)) || factor=4
for _ in $(seq $((600 * factor))); do
  [[ -s "$work/display" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
  echo "Xvfb gave no display within $((60 * factor)) s" >&2
  exit 1
fi

status=0
DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
