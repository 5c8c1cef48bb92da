// The storage service's reply readers on arbitrary text: a result or a
// vnt::Exception of the reader's status, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/StorageJsonParser.h"
#include "vnt/Exception.h"

namespace {

template <class Read>
void expectOnlyStatus(int status, Read read) {
  try {
    read();
  } catch (vnt::Exception const& e) {
    if (e.getStatus() != status) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  using vnt::StorageJsonParser;
  expectOnlyStatus(-2, [&] { StorageJsonParser::toHash(body); });
  expectOnlyStatus(-2, [&] { StorageJsonParser::toUploadMode(body); });
  expectOnlyStatus(-2, [&] { StorageJsonParser::toHashValuePair(body); });
  expectOnlyStatus(-2, [&] { StorageJsonParser::toAccountValueMap(body); });
  expectOnlyStatus(-1, [&] { StorageJsonParser().parse(body); });
  return 0;
}
