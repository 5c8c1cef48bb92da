// libFuzzer target over JSON parsing and writing.
#include <cstdio>
#include <cstdlib>

#include "fuzz/json_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const failure = jsonfuzz::checkJsonText(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
