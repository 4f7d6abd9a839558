# The local service emulator: a library for in-process tests and the
# vantle-emulator program. Built only with the tests.

pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

set(VANTLE_EMULATOR_DIR ${CMAKE_SOURCE_DIR}/tools/emulator)
add_library(vantle_emulator_lib STATIC
  ${VANTLE_EMULATOR_DIR}/cloud_foundry.cpp
  ${VANTLE_EMULATOR_DIR}/documents.cpp
  ${VANTLE_EMULATOR_DIR}/emulator.cpp
  ${VANTLE_EMULATOR_DIR}/latency_relay.cpp
  ${VANTLE_EMULATOR_DIR}/openapi.cpp
  ${VANTLE_EMULATOR_DIR}/recorder.cpp
  ${VANTLE_EMULATOR_DIR}/reply_script.cpp
  ${VANTLE_EMULATOR_DIR}/samples.cpp
  ${VANTLE_EMULATOR_DIR}/scenario.cpp
  ${VANTLE_EMULATOR_DIR}/sdk_builder.cpp
  ${VANTLE_EMULATOR_DIR}/service.cpp
  ${VANTLE_EMULATOR_DIR}/tls.cpp
  ${VANTLE_EMULATOR_DIR}/tokens.cpp
  ${VANTLE_EMULATOR_DIR}/url.cpp
  ${VANTLE_EMULATOR_DIR}/zip_writer.cpp)
# Users include "emulator/emulator.h". httplib is public on purpose: every
# file that includes httplib.h must see the same feature macros.
target_include_directories(vantle_emulator_lib PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(vantle_emulator_lib
  PUBLIC PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto
  PRIVATE nlohmann_json::nlohmann_json ${LIBFYAML_STATIC} PkgConfig::LIBZIP ${ZLIB_STATIC}
  Threads::Threads)
target_include_directories(vantle_emulator_lib PRIVATE ${LIBFYAML_INCLUDE_DIR})

add_executable(vantle-emulator ${VANTLE_EMULATOR_DIR}/main.cpp)
target_link_libraries(vantle-emulator PRIVATE vantle_emulator_lib)
set_target_properties(vantle-emulator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The test binary is defined after this file is read: hook in once it exists,
# so that tests can start the program too.
function(vantle_emulator_hook_tests)
  if(TARGET vantle_test)
    add_dependencies(vantle_test vantle-emulator)
    target_compile_definitions(vantle_test PRIVATE
      VANTLE_EMULATOR_BINARY="$<TARGET_FILE:vantle-emulator>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantle_emulator_hook_tests)
