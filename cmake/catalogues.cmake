# Embeds the message catalogues in the plug-in: each JSON file is gzip-
# compressed at build time and compiled in as a byte array, addressed by its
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

# A list cannot pass through a command line unharmed; the script splits on ",".
string(REPLACE ";" "," _vantle_catalogue_arg "${_vantle_catalogue_paths}")

set(_vantle_catalogue_cpp ${CMAKE_BINARY_DIR}/generated/plugin/resources/catalogues.cpp)
add_custom_command(
  OUTPUT ${_vantle_catalogue_cpp}
  COMMAND ${CMAKE_COMMAND}
    -DROOT=${CMAKE_SOURCE_DIR}/src
    -DPATHS=${_vantle_catalogue_arg}
    -DWORK_DIR=${CMAKE_BINARY_DIR}/generated/plugin/resources/gz
    -DOUTPUT=${_vantle_catalogue_cpp}
    -P ${CMAKE_CURRENT_LIST_DIR}/embed_resources.cmake
  DEPENDS ${_vantle_catalogue_files} ${CMAKE_CURRENT_LIST_DIR}/embed_resources.cmake
  COMMENT "Embedding the message catalogues"
  VERBATIM)

# The generated source belongs to vantle_plugin, defined in this same
# directory, so the library alone carries the dependency; no extra target.
set(VANTLE_CATALOGUE_SOURCES ${_vantle_catalogue_cpp})
