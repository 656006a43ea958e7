# Cross build for 64-bit ARM boards with Debian's cross compiler and the
# arm64 libraries installed beside the native ones (multiarch: arm64
# headers and link files under /usr/include/aarch64-linux-gnu and
# /usr/lib/aarch64-linux-gnu). scripts/arm64.sh installs what it needs.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/aarch64-linux-gnu.cmake \
#         -DCMAKE_PREFIX_PATH=$PWD/build-arm64/arm64-packages/usr
#
# (the second folder holds the arm64 development packages that cannot be
# installed beside the native ones, unpacked by scripts/setup-deps.sh).
#
# Programs built here run on this machine through qemu-user, which ctest uses
# as the emulator of every test.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# qemu's arm64 loader is the one the multiarch C library installed in
# /lib; QEMU_LD_PREFIX stays unset, as the cross compiler's own C library
# folder would pair that library with a loader of another build.
find_program(OPTAVO_QEMU_AARCH64 qemu-aarch64)
if(OPTAVO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OPTAVO_QEMU_AARCH64})
endif()

# pkg-config reads only arm64 and architecture-independent files: those of
# the folders in CMAKE_PREFIX_PATH first (arm64 packages unpacked outside the
# system), then the system's.
set(OPTAVO_PKG_CONFIG_DIRS "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND OPTAVO_PKG_CONFIG_DIRS ${prefix}/lib/aarch64-linux-gnu/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
list(APPEND OPTAVO_PKG_CONFIG_DIRS /usr/lib/aarch64-linux-gnu/pkgconfig /usr/share/pkgconfig)
string(JOIN ":" OPTAVO_PKG_CONFIG_LIBDIR ${OPTAVO_PKG_CONFIG_DIRS})
set(ENV{PKG_CONFIG_LIBDIR} "${OPTAVO_PKG_CONFIG_LIBDIR}")
# The compiler searches the multiarch folders by itself; naming them again
# with -I would put them ahead of the C++ library's own headers, whose
# include order then breaks.
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} "/usr/include:/usr/include/aarch64-linux-gnu")
set(ENV{PKG_CONFIG_SYSTEM_LIBRARY_PATH} "/usr/lib/aarch64-linux-gnu:/lib/aarch64-linux-gnu:/usr/lib:/lib")
# Compile checks read this file again in the same process: the same folders
# keep the environment the same.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH)

# lld links for any target, but the cross compiler's -fuse-ld=lld looks for
# it as aarch64-linux-gnu-ld.lld on the PATH, which lld does not install, or
# as ld.lld in the compiler's own folders: -B adds lld's folder to those (a
# folder without an assembler or another linker, which would then be taken
# instead of the cross ones).
find_program(OPTAVO_LLD ld.lld)
if(OPTAVO_LLD)
  file(REAL_PATH "${OPTAVO_LLD}" lld_file)
  get_filename_component(lld_dir "${lld_file}" DIRECTORY)
  if(EXISTS "${lld_dir}/ld.lld" AND NOT EXISTS "${lld_dir}/as" AND NOT EXISTS "${lld_dir}/ld")
    foreach(kind EXE SHARED MODULE)
      string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -B${lld_dir}")
    endforeach()
  endif()
endif()
