#!/usr/bin/env bash
# The tile-camera format-switch benchmark on the simulated eight-camera board:
#   bash tests/bench/run_camera_switch_bench.sh [build folder] [rounds]
# On two cores, as on the smaller boards:
#   taskset -c 0,1 bash tests/bench/run_camera_switch_bench.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
export LD_LIBRARY_PATH="$build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export OPTAVO_SIM_BOARD="$here/../sim/boards/jetson-8-qams.json"
# Settings of a throw-away home, so that the user's are not read or written.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$build/tests/bench/camera_switch_bench" "${2:-10}"
