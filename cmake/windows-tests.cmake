# The unit tests that are built for Windows too: those that need neither
# POSIX calls (descriptors, FIFOs, signals, modes) nor the in-process servers
# and emulator (cpp-httplib, OpenSSL, libzip), nor expect POSIX paths
# (config_helpers_test; the Windows locations have their own tests) or move
# descriptor 1 under the program (sdk/plugin/plugin_test). The platform
# layer's tests are added beside them (CMakeLists.txt).
set(VANTLE_PORTABLE_TESTS
  src/plugin/api/app_table_test.cpp
  src/plugin/commands/definitions_test.cpp
  src/plugin/commands/generate_test.cpp
  src/plugin/commands/opening_test.cpp
  src/plugin/consts/deployment_test.cpp
  src/plugin/i18n/detector_test.cpp
  src/plugin/i18n/i18n_test.cpp
  src/plugin/i18n/locale_test.cpp
  src/plugin/i18n/template_test.cpp
  src/plugin/i18n/translator_test.cpp
  src/plugin/plugin_test.cpp
  src/plugin/resources/resources_test.cpp
  src/plugin/utils/command_support_test.cpp
  src/plugin/utils/progress_test.cpp
  src/plugin/utils/unzip_portable_test.cpp
  src/plugin/utils/yaml_check_test.cpp
  src/sdk/authentication/iam_endpoint_test.cpp
  src/sdk/authentication/iam_repository_test.cpp
  src/sdk/cli/app_test.cpp
  src/sdk/cli/template_test.cpp
  src/sdk/codec/record_codec_test.cpp
  src/sdk/codec/record_sources_test.cpp
  src/sdk/configuration/core_config_test.cpp
  src/sdk/configuration/host_config_test.cpp
  src/sdk/files/files_portable_test.cpp
  src/sdk/json_reader_test.cpp
  src/sdk/parse_double_test.cpp
  src/sdk/plugin/json_text_test.cpp
  src/sdk/plugin/plugin_config_test.cpp
  src/sdk/rest/url_test.cpp
  src/sdk/terminal/sanitize_test.cpp
  src/sdk/terminal/table_test.cpp
  src/sdk/terminal/ui_test.cpp
  src/sdk/trace/trace_test.cpp
)
list(TRANSFORM VANTLE_PORTABLE_TESTS PREPEND ${CMAKE_SOURCE_DIR}/)
