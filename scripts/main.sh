#!/usr/bin/env bash
# Installs what is missing, builds and installs the library and the tool
# (into ./install), lists the cameras with the tool and starts the viewer
# when a display is available.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/install"
cmake --build build --parallel "$(nproc)"
cmake --install build

# The main job: list the cameras of this machine (none here means none
# connected; the tool says so and exits with status 255), then start the
# viewer where there is a display to show it on.
echo "== optavo-ctl -l"
cameras=yes
LD_LIBRARY_PATH="$PWD/install/lib" "$PWD/install/bin/optavo-ctl" -l || cameras=no
if [[ "$cameras" == no ]]; then
  echo "No camera is connected. To see the viewer work on the simulated eight-camera board, run:"
  echo "  LD_LIBRARY_PATH=$PWD/build/sim OPTAVO_SIM_BOARD=$PWD/tests/sim/boards/jetson-8-qams.json $PWD/install/bin/OptavoViewer"
fi
if [[ -x "$PWD/install/bin/OptavoViewer" && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "== OptavoViewer"
  LD_LIBRARY_PATH="$PWD/install/lib" "$PWD/install/bin/OptavoViewer"
fi
