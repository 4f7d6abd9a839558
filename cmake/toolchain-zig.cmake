# Cross-building with Zig 0.11 (clang 16, LLVM 16's libc++) for one target:
#   aarch64-macos.11.0, x86_64-macos.11.0   the macOS programs
#   x86_64-linux-musl                       the unit tests on libc++, run here
# scripts/macos-deps.sh fetches Zig (pinned) and builds the static libraries
# into BUILD_DIR/deps/TARGET; toolchain-macos-arm64.cmake and
# toolchain-macos-amd64.cmake choose the target. VANTLE_ZIG_BIN is the folder
# of the compiler wrappers (the script prints it), VANTLE_MACOS_DEPS the
# folder of the prefixes (default build-macos/deps).
if(NOT DEFINED VANTLE_ZIG_TARGET)
  set(VANTLE_ZIG_TARGET aarch64-macos.11.0)
endif()
if(NOT DEFINED VANTLE_ZIG_BIN)
  if(DEFINED ENV{VANTLE_CACHE})
    set(_vantle_cache $ENV{VANTLE_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_vantle_cache $ENV{XDG_CACHE_HOME}/vantle)
  else()
    set(_vantle_cache $ENV{HOME}/.cache/vantle)
  endif()
  set(VANTLE_ZIG_BIN ${_vantle_cache}/zig-0.11.0/bin)
endif()
if(NOT DEFINED VANTLE_MACOS_DEPS)
  get_filename_component(VANTLE_MACOS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-macos/deps ABSOLUTE)
endif()
# try_compile projects read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTLE_ZIG_TARGET VANTLE_ZIG_BIN VANTLE_MACOS_DEPS)

if(VANTLE_ZIG_TARGET MATCHES "macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  # No SDK: Zig brings the headers and libSystem's stubs.
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
  set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
else()
  set(CMAKE_SYSTEM_NAME Linux)
endif()
if(VANTLE_ZIG_TARGET MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()

set(CMAKE_C_COMPILER ${VANTLE_ZIG_BIN}/${VANTLE_ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${VANTLE_ZIG_BIN}/${VANTLE_ZIG_TARGET}-c++)
set(CMAKE_AR ${VANTLE_ZIG_BIN}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANTLE_ZIG_BIN}/zig-ranlib CACHE FILEPATH "")

# Only the target's prefix: never the build machine's headers and libraries.
set(CMAKE_FIND_ROOT_PATH ${VANTLE_MACOS_DEPS}/${VANTLE_ZIG_TARGET})
set(CMAKE_PREFIX_PATH ${VANTLE_MACOS_DEPS}/${VANTLE_ZIG_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
