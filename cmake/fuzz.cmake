# libFuzzer programs built from the fuzz targets in tests/fuzz, for runs
# longer than the test suite's bounded loops. Off by default; needs clang.
#
#   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#         -DVANTLE_LIBFUZZER=ON -DVANTLE_TESTS=OFF
#   cmake --build build-fuzz -j2 --target vantle_fuzzers
#
# Every program is named fuzz_<target> (fuzz_decode, fuzz_template,
# fuzz_catalogue, fuzz_command_line, fuzz_archive, fuzz_yaml, fuzz_session_file); see
# tests/fuzz/README.md.

option(VANTLE_LIBFUZZER "Build libFuzzer programs from tests/fuzz (clang only)" OFF)
if(NOT VANTLE_LIBFUZZER)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VANTLE_LIBFUZZER needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# Everything is instrumented for coverage and checked by the sanitizers; only
# the programs below link libFuzzer's own main.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

function(vantle_add_fuzzers)
  set(dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
  add_library(vantle_fuzz_targets STATIC
    ${dir}/fuzz.cpp ${dir}/decode_fuzz.cpp ${dir}/template_fuzz.cpp ${dir}/catalogue_fuzz.cpp
    ${dir}/command_line_fuzz.cpp ${dir}/archive_fuzz.cpp ${dir}/yaml_fuzz.cpp
    ${dir}/session_fuzz.cpp)
  target_include_directories(vantle_fuzz_targets PUBLIC ${dir})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(vantle_fuzz_targets PUBLIC vantle_plugin PkgConfig::LIBZIP)

  add_custom_target(vantle_fuzzers)
  # program name and the entry and seeds in fuzz.h
  foreach(pair decode:Decode template:Template catalogue:Catalogue command_line:CommandLine
                archive:Archive yaml:Yaml session_file:SessionFile)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 FUZZ_PROGRAM)
    list(GET parts 1 FUZZ_NAME)
    set(main ${CMAKE_BINARY_DIR}/fuzz/fuzz_${FUZZ_PROGRAM}.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/fuzz_main.cpp.in ${main} @ONLY)
    add_executable(fuzz_${FUZZ_PROGRAM} ${main})
    target_link_libraries(fuzz_${FUZZ_PROGRAM} PRIVATE vantle_fuzz_targets)
    target_link_options(fuzz_${FUZZ_PROGRAM} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${FUZZ_PROGRAM} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    add_dependencies(vantle_fuzzers fuzz_${FUZZ_PROGRAM})
  endforeach()
endfunction()
# The libraries are defined after this file is read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantle_add_fuzzers)
