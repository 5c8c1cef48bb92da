# Sequential loopback GETs through net::HttpRequest against a bare libcurl easy
# loop, both against the loopback test server of tests/support.
vnt_add_bench(net_bench SOURCES net_bench.cpp LIBS vnt_testsupport CURL::libcurl)
