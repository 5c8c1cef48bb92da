# DATA frames through the loopback test relay's echo: the relay network client with
# the frame builder and reassembler against a plain blocking-socket client.
if(NOT TARGET vnt_testsupport)
  set(VNT_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
endif()
vnt_add_bench(flow_bench SOURCES flow_bench.cpp LIBS vnt_testsupport)
