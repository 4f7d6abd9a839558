# Local HTTP(S) servers for the tests of the HTTP layer (cpp-httplib), and
# OpenSSL to make the certificates they serve.
if(NOT TARGET PkgConfig::CPPHTTPLIB)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
find_package(OpenSSL REQUIRED)
add_library(vantle_test_http INTERFACE)
target_link_libraries(vantle_test_http INTERFACE PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto)
target_link_libraries(vantle_test PRIVATE vantle_test_http)
