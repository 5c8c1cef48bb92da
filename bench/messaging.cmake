# A fetch reply read into messages, side by side with nlohmann/json read into
# plain structs (bench-only dependency: nlohmann-json3-dev).
find_package(nlohmann_json 3 REQUIRED)
vnt_add_bench(messaging_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/messaging_bench.cpp LIBS nlohmann_json::nlohmann_json)
