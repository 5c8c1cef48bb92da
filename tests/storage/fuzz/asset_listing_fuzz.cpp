// The asset listing reader on arbitrary text: a listing or a vnt::Exception,
// nothing else, and never an asset whose name would not be a safe path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "storage/AssetsImpl.h"
#include "vnt/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  std::map<std::string, vnt::Assets::Info> infos;
  std::vector<std::string> failed;
  try {
    vnt::storage::AssetsImpl::readListing(body, infos, failed);
  } catch (vnt::Exception const&) {
    return 0;
  }
  for (auto const& entry : infos) {
    if (!vnt::storage::AssetsImpl::isValidName(entry.first) || entry.first != entry.second.name) std::abort();
    if (entry.second.url.empty() || entry.second.hash.empty()) std::abort();
  }
  return 0;
}
