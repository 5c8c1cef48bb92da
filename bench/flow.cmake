# DATA frames through the loopback test relay's echo: the relay network client with
# the frame builder and reassembler against a plain blocking-socket client.
vnt_add_bench(flow_bench SOURCES flow_bench.cpp LIBS vnt_testsupport)
