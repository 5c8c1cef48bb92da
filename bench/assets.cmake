# A 64 MiB asset through vnt::Assets::load (listing on the loopback test cloud,
# download with a progress callback) beside a bare libcurl download to a file.
if(NOT TARGET vnt_testcloud)
  set(VNT_TESTS_DIR ${CMAKE_SOURCE_DIR}/tests)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
endif()
vnt_add_bench(assets_bench SOURCES assets_bench.cpp LIBS vnt_testcloud CURL::libcurl)
