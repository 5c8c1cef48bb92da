# Storage value compression (LZMA SDK) beside liblzma's LZMA1 at the same settings.
find_package(LibLZMA REQUIRED)
vnt_add_bench(storage_bench SOURCES storage_bench.cpp LIBS LibLZMA::LibLZMA)
