vnt_add_bench(events_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/events_bench.cpp)
