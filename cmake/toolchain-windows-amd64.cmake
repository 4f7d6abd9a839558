# Cross-building the Windows x64 program on a Debian machine with MinGW-w64:
#   scripts/windows-deps.sh build-windows
#   cmake -S . -B build-windows/vantle \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-windows-amd64.cmake
# scripts/windows-deps.sh installs the toolchain and wine, and builds the
# static libraries (zlib, libfyaml, libcurl with Schannel, GoogleTest) into
# one prefix, by default build-windows/deps; VANTLE_WINDOWS_DEPS names another.
# Build tools that run during the build (vantle-embed) run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# The POSIX thread model of the compiler: std::thread and std::mutex need it.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP x86_64-w64-mingw32-strip CACHE FILEPATH "")

# One .exe that needs only the system's DLLs: the compiler's runtime and
# winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT DEFINED VANTLE_WINDOWS_DEPS)
  if(DEFINED ENV{VANTLE_WINDOWS_DEPS})
    set(VANTLE_WINDOWS_DEPS $ENV{VANTLE_WINDOWS_DEPS})
  else()
    get_filename_component(VANTLE_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps ABSOLUTE)
  endif()
endif()
# try_compile projects read the toolchain file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTLE_WINDOWS_DEPS)

# Only the MinGW-w64 sysroot and the dependency prefix: never the build
# machine's headers and libraries. Programs (wine, ninja) still come from the
# build machine.
set(CMAKE_FIND_ROOT_PATH ${VANTLE_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH ${VANTLE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under wine: a prefix of its own next to the
# dependencies, quiet, and no display needed for console programs.
get_filename_component(VANTLE_WINEPREFIX ${VANTLE_WINDOWS_DEPS}/../wine ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${VANTLE_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
