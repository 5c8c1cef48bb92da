# Sequential loopback GETs through net::HttpRequest against a bare libcurl easy
# loop, both against the loopback test server of tests/support.
if(NOT TARGET vnt_testsupport)
  set(VNT_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
endif()
vnt_add_bench(net_bench SOURCES net_bench.cpp LIBS vnt_testsupport CURL::libcurl)
