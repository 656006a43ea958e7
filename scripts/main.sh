#!/usr/bin/env bash
# Installs what is missing, builds and installs the library and the tool
# (into ./install), and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PWD/install"
cmake --build build --parallel "$(nproc)"
cmake --install build

lib="$PWD/install/lib"
echo "Installed libOptavoSDK into $lib:"
ls -l "$lib"/libOptavoSDK.so*
