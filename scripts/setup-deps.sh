#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left alone.
#
#   scripts/setup-deps.sh          the native build (amd64)
#   scripts/setup-deps.sh arm64 DIR
#       in addition: the cross compiler, qemu-user and the arm64 versions of
#       the libraries (scripts/arm64.sh); development packages that cannot be
#       installed for arm64 are unpacked into DIR instead (DIR/usr/...)
set -euo pipefail

target=${1:-native}
unpack_dir=${2:-}
if ! [[ ($target == native && -z $unpack_dir) || ($target == arm64 && -n $unpack_dir) ]]; then
  echo "usage: $0 [arm64 DIR]" >&2
  exit 2
fi
[[ -z $unpack_dir ]] || unpack_dir=$(realpath -m "$unpack_dir")
cd "$(dirname "$0")/.."

# Programs that run on the build machine only.
tools=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang clang-format
  # the linker of every build, the arm64 one too (it links for any target)
  lld
  # libFuzzer and the sanitizer runtimes of clang (fuzz targets)
  libclang-rt-14-dev
  # tests; a client exiting with the library in use is checked under valgrind;
  # a program case that runs out of time prints the program's stacks (gdb)
  gstreamer1.0-tools python3 valgrind gdb
)

# Libraries the library, the tool and the tests are built against and run
# with. An arm64 build needs their arm64 versions.
libraries=(
  # library dependencies
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libspdlog-dev libfmt-dev nlohmann-json3-dev libpugixml-dev libusb-1.0-0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # simulated board: MJPEG frames of the fake camera sources
  libturbojpeg0-dev
)

# Libraries of the viewer and the demo (viewer/), when they are in the tree;
# an arm64 build needs their arm64 versions too.
viewer_libraries=(
  # Qt 6 with the private headers of Gui and Quick, SVG, multimedia
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
  qt6-multimedia-dev qt6-svg-dev libqt6svg6
  # video recording (FFmpeg), MJPEG decoding (TurboJPEG, and the same
  # codec's row-band interface for 4:2:2 frames), profile-file checks
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  rapidjson-dev libturbojpeg0-dev libjpeg62-turbo-dev
)

# What the viewer loads at run time: an arm64 build runs its tests with the
# arm64 versions of these.
viewer_runtime=(
  # the QML modules it loads at run time (the -dev packages do not pull them
  # in, and recommends are not installed)
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-dialogs
  qml6-module-qtmultimedia
  # the file dialog of QtQuick.Dialogs lists folders with this one
  qml6-module-qt-labs-folderlistmodel
  # QML tests; Mesa's GL for the programs on an X server
  qml6-module-qttest libgl1-mesa-dri libglx-mesa0 libegl-mesa0
)

# What the viewer's tests use on the build machine: an X server per test,
# image and video checks, the MJPEG benchmark tool, a fixed font for
# screenshots, the program's windows (xwininfo), keys and clicks into them
# (xdotool), a window manager for the stacking cases (openbox), the zipped
# report, and the self-signed certificate of the download tests' local https
# server.
viewer_tools=(xvfb xauth imagemagick ffmpeg libjpeg-turbo-progs fonts-liberation2
  x11-utils xdotool openbox unzip openssl)

# The arm64 build: Debian's cross compiler, qemu's user-mode emulator and
# the registration of its arm64 handler with the kernel (binfmt_misc).
arm64_tools=(g++-aarch64-linux-gnu qemu-user qemu-user-binfmt binfmt-support)
# Run-time libraries of the cross compiler's sanitizers, where the arm64
# loader finds them (an arm64 sanitizer build).
arm64_tools+=(libasan8:arm64 libubsan1:arm64)

# Development packages that Debian 12 cannot install for arm64 beside the
# amd64 ones (they are not Multi-Arch: same). scripts/arm64.sh unpacks them
# into its build folder; the arm64 runtime packages listed here are
# installed instead, and the package's own version is that of the first.
declare -A arm64_unpacked=(
  [libgstreamer-plugins-base1.0-dev]="libgstreamer-plugins-base1.0-0 liborc-0.4-dev"
)

# The arm64 build: the library, the tool, the viewer, the demo and their
# tests; without the viewer's libraries when OPTAVO_ARM64_VIEWER=0
# (scripts/arm64.sh).
arm64_libraries=("${libraries[@]}")
if [[ -d viewer ]]; then
  libraries+=("${viewer_libraries[@]}" "${viewer_runtime[@]}")
  tools+=("${viewer_tools[@]}")
  [[ ${OPTAVO_ARM64_VIEWER:-1} == 0 ]] || arm64_libraries=("${libraries[@]}")
fi

packages=("${tools[@]}" "${libraries[@]}")

if [[ $target == arm64 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to the package manager"
    dpkg --add-architecture arm64
    apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
  packages+=("${arm64_tools[@]}")
  # Libraries built for each architecture; the others are
  # architecture-independent (headers only), and the native package serves
  # both builds.
  per_architecture=" $(apt-cache show --no-all-versions "${arm64_libraries[@]/%/:arm64}" 2>/dev/null |
    awk '/^Package:/ { name = $2 } /^Architecture: arm64$/ { printf "%s ", name }')"
  for p in "${arm64_libraries[@]}"; do
    if [[ -n ${arm64_unpacked[$p]:-} ]]; then
      for runtime in ${arm64_unpacked[$p]}; do packages+=("$runtime:arm64"); done
    elif [[ $per_architecture == *" $p "* ]]; then
      packages+=("$p:arm64")
    fi
  done
fi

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
  echo "All packages of the $target build are installed."
fi

# Unpacks the arm64 development package $1 into the unpack folder, at the
# version of its installed runtime package $2, and points its pkg-config
# files and link files there (the libraries themselves stay where the
# runtime package put them).
unpack_arm64() {
  local package=$1 version=$2
  echo "Unpacking $package:arm64 $version into $unpack_dir"
  local download
  download=$(mktemp -d)
  # apt downloads as its own user, which must be able to write there.
  chown _apt "$download" 2>/dev/null || true
  (cd "$download" && apt-get -o DPkg::Lock::Timeout=900 download -qq "$package:arm64=$version")
  dpkg-deb -x "$download"/*.deb "$unpack_dir"
  rm -rf "$download"

  local multiarch=$unpack_dir/usr/lib/aarch64-linux-gnu
  sed -i "s|^prefix=/usr\$|prefix=$unpack_dir/usr|" "$multiarch"/pkgconfig/*.pc
  # The link files name the runtime libraries relative to their own folder.
  local link
  for link in "$multiarch"/*.so; do
    ln -sfn "/usr/lib/aarch64-linux-gnu/$(basename "$(readlink "$link")")" "$link"
  done
  echo "$package $version" >>"$unpack_dir/versions"
}

if [[ $target == arm64 ]]; then
  # "package version" of each package to unpack, at its runtime's version.
  wanted=""
  for p in $(printf '%s\n' "${!arm64_unpacked[@]}" | sort); do
    read -r runtime _ <<<"${arm64_unpacked[$p]}"
    wanted+="$p $(dpkg-query -W -f='${Version}' "$runtime:arm64")"$'\n'
  done
  # Unpacked afresh whenever a version changed, so no file of an older
  # version stays behind.
  if [[ ! -f $unpack_dir/versions || $(<"$unpack_dir/versions")$'\n' != "$wanted" ]]; then
    rm -rf "$unpack_dir"
    mkdir -p "$unpack_dir"
    while read -r p version; do
      if [[ -n $p ]]; then unpack_arm64 "$p" "$version"; fi
    done <<<"$wanted"
  fi
fi
