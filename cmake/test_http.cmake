# Local HTTP(S) servers for the tests of the HTTP layer (cpp-httplib), and
# OpenSSL to make the certificates they serve.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
add_library(vantle_test_http INTERFACE)
target_link_libraries(vantle_test_http INTERFACE PkgConfig::CPP_HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
target_link_libraries(vantle_test PRIVATE vantle_test_http)
