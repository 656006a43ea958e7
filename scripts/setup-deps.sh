#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang clang-format
  # libFuzzer and the sanitizer runtimes of clang (fuzz targets)
  libclang-rt-14-dev
  # library dependencies
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev libusb-1.0-0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # a client exiting with the library in use is checked under valgrind
  valgrind
  # simulated board: MJPEG frames of the fake camera sources
  libturbojpeg0-dev
  # viewer: Qt 6 with the private headers of Gui and Quick, SVG, multimedia
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
  qt6-multimedia-dev qt6-svg-dev libqt6svg6
  # viewer: the QML modules it loads at run time (the -dev packages do not
  # pull them in, and recommends are not installed)
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
  qml6-module-qtmultimedia
  # the file dialog of QtQuick.Dialogs lists folders with this one
  qml6-module-qt-labs-folderlistmodel
  # viewer: video recording (FFmpeg), MJPEG decoding (libturbojpeg above),
  # profile-file checks (RapidJSON), logging (spdlog above)
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev rapidjson-dev
  # viewer tests: QML tests, an X server with Mesa's GL per test, image and
  # video checks, the MJPEG benchmark tool, a fixed font for screenshots
  qml6-module-qttest xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  imagemagick ffmpeg libjpeg-turbo-progs fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "All build, run and test packages are installed."
fi
