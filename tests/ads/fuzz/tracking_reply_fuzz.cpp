// The reader of tracking replies never throws; a voucher id it gives is the
// reply's "voucher"."id".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ads/AdReplies.h"
#include "util/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  bool unreadable = false;
  std::string const voucher = vnt::ads::readVoucherId(body, unreadable);
  if (voucher.empty()) return 0;
  if (unreadable) std::abort();
  util::JSON reply;
  reply.parse(body);
  if (reply.get("voucher").getString("id") != voucher) std::abort();
  return 0;
}
