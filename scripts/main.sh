#!/usr/bin/env bash
# Installs what is missing, builds and installs the library and the tool
# (into ./install), and lists the cameras with the tool.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/install"
cmake --build build --parallel "$(nproc)"
cmake --install build

# The main job: list the cameras of this machine (none here means none
# connected; the tool says so and exits with status 255).
echo "== optavo-ctl -l"
LD_LIBRARY_PATH="$PWD/install/lib" "$PWD/install/bin/optavo-ctl" -l || true
