# Codecs and ciphers side by side with libcrypto and zlib (the libraries users
# would otherwise pick). The program re-runs libcrypto's rows in child processes
# with its SIMD paths switched off, for like-for-like ratios.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
vnt_add_bench(codecs_bench SOURCES codecs_bench.cpp LIBS OpenSSL::Crypto ZLIB::ZLIB)
