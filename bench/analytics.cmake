# Events into the analytics log file, side by side with protobuf and zlib called
# directly (the time route is served by cpp-httplib on loopback).
vnt_add_bench(analytics_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/analytics_bench.cpp LIBS cpp-httplib)
