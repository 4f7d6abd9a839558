# The macOS amd64 program (macOS 11 and later), cross-built with Zig:
#   scripts/macos-deps.sh build-macos
#   cmake -S . -B build-macos/amd64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-macos-amd64.cmake
# Nothing here runs Mach-O: build tools (vantle-embed) are built for the
# build machine (cmake/catalogues.cmake).
set(VANTLE_ZIG_TARGET x86_64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-zig.cmake)
