# JSON parse and write, side by side with nlohmann/json and RapidJSON's DOM
# (bench-only dependencies: nlohmann-json3-dev, rapidjson-dev).
find_package(nlohmann_json 3 REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
vnt_add_bench(json_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp LIBS nlohmann_json::nlohmann_json)
target_include_directories(json_bench SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
