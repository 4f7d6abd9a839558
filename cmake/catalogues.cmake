# Embeds the message catalogues in the plug-in: each JSON file is put in a
# gzip stream at build time and compiled in as a byte array, addressed by its
# path below src/. Editing a catalogue regenerates the source.

set(VANTLE_CATALOGUE_LOCALES
  de_DE en_US es_ES fr_FR it_IT ja_JA ko_KR pt_BR zh_Hans zh_Hant)

set(_vantle_catalogue_paths "")
set(_vantle_catalogue_files "")
foreach(locale ${VANTLE_CATALOGUE_LOCALES})
  set(path plugin/i18n/resources/${locale}.all.json)
  list(APPEND _vantle_catalogue_paths ${path})
  list(APPEND _vantle_catalogue_files ${CMAKE_SOURCE_DIR}/src/${path})
endforeach()

# The tool that writes the source runs on the build machine (cross-built, under
# CMAKE_CROSSCOMPILING_EMULATOR). Where no emulator runs the target's programs
# (macOS), it is compiled for the build machine by the build machine's own
# compiler and zlib.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VANTLE_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_vantle_embed ${CMAKE_BINARY_DIR}/host/vantle-embed)
  add_custom_command(
    OUTPUT ${_vantle_embed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${VANTLE_HOST_CXX} -std=c++20 -O2 ${CMAKE_SOURCE_DIR}/tools/embed/main.cpp
      -o ${_vantle_embed} -lz
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed/main.cpp
    COMMENT "Building vantle-embed for the build machine"
    VERBATIM)
else()
  set(_vantle_embed vantle-embed)
  add_executable(vantle-embed ${CMAKE_SOURCE_DIR}/tools/embed/main.cpp)
  target_link_libraries(vantle-embed PRIVATE ${ZLIB_STATIC})
  if(CMAKE_CROSSCOMPILING)
    # Then it runs under the emulator, where the target's C++ runtime may be missing.
    target_link_options(vantle-embed PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()

set(_vantle_catalogue_cpp ${CMAKE_BINARY_DIR}/generated/plugin/resources/catalogues.cpp)
add_custom_command(
  OUTPUT ${_vantle_catalogue_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/plugin/resources
  COMMAND ${_vantle_embed} ${_vantle_catalogue_cpp} ${CMAKE_SOURCE_DIR}/src ${_vantle_catalogue_paths}
  DEPENDS ${_vantle_embed} ${_vantle_catalogue_files}
  COMMENT "Embedding the message catalogues"
  VERBATIM)

# The generated source belongs to vantle_plugin, defined in this same
# directory, so the library alone carries the dependency; no extra target.
set(VANTLE_CATALOGUE_SOURCES ${_vantle_catalogue_cpp})
