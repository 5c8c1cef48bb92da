# A 64 MiB asset through vnt::Assets::load (listing on the loopback test cloud,
# download with a progress callback) beside a bare libcurl download to a file.
vnt_add_bench(assets_bench SOURCES assets_bench.cpp LIBS vnt_testcloud CURL::libcurl)
