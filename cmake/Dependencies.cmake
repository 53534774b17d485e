# Libraries the program stands on, all from Debian's packages.

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Network Sql Xml XmlPatterns Concurrent Test Quick Qml WebSockets Widgets PrintSupport DBus)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(QuaZip-Qt5 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h REQUIRED)
find_library(HTTP_PARSER_LIBRARY http_parser REQUIRED)
add_library(kl::http_parser UNKNOWN IMPORTED)
set_target_properties(kl::http_parser PROPERTIES
  IMPORTED_LOCATION "${HTTP_PARSER_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${HTTP_PARSER_INCLUDE_DIR}")

if(KL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
