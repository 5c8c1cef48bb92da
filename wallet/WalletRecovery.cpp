#include "wallet/WalletRecovery.h"

#include <algorithm>
#include <stdexcept>

#include "lang/Log.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

namespace vnt {
namespace walletrecovery {

namespace {

char const* const TAG = "Wallet";
char const* const REGISTRY_SECTION = "com.velko.wallet";
char const* const RECOVERY_KEY = "recovery";

std::vector<std::string> readRecoveryData(util::JSON const& registry) {
  std::vector<std::string> ids;
  if (!registry.hasObject(REGISTRY_SECTION) || !registry.get(REGISTRY_SECTION).hasObject(RECOVERY_KEY)) return ids;
  util::JSON const& record = registry.get(REGISTRY_SECTION).get(RECOVERY_KEY);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "existing recovery data: '%s'", record.toString(false).c_str());
  if (!record.hasNumber("version") || !record.hasArray("consume") || record.get("version").getInt64() != 1) return ids;
  for (util::JSON const& element : record.getArray("consume")) {
    if (element.isString() && !element.getString().empty()) ids.push_back(element.getString());
  }
  return ids;
}

void writeRecoveryData(util::JSON& registry, std::vector<std::string> const& ids) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "writeRecoveryData");
  // A section of another type would make every later save throw: it is replaced.
  if (!registry.hasObject(REGISTRY_SECTION)) registry[REGISTRY_SECTION] = util::JSON(std::map<std::string, util::JSON>());
  util::JSON& record = registry[REGISTRY_SECTION][RECOVERY_KEY];
  if (!record.hasNumber("version") || record.get("version").getInt64() != 1) record = util::JSON();
  record["version"] = 1;
  record["consume"] = std::vector<util::JSON>(ids.begin(), ids.end());
}

}  // namespace

std::vector<std::string> pendingIds() {
  util::RegistryAccessor accessor;
  return readRecoveryData(accessor.registry());
}

void save(std::string const& voucherId) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Saving voucher to recovery - %s", voucherId.c_str());
  util::RegistryAccessor accessor;
  std::vector<std::string> ids = readRecoveryData(accessor.registry());
  if (std::find(ids.begin(), ids.end(), voucherId) != ids.end()) return;
  ids.push_back(voucherId);
  writeRecoveryData(accessor.registry(), ids);
  // A consume sent without its record would be lost to a crash or a lost answer.
  if (!accessor.write()) throw std::runtime_error("The recovery record of voucher " + voucherId + " could not be stored");
}

void remove(std::string const& voucherId) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Removing voucher from recovery - %s", voucherId.c_str());
  util::RegistryAccessor accessor;
  std::vector<std::string> ids = readRecoveryData(accessor.registry());
  auto const found = std::find(ids.begin(), ids.end(), voucherId);
  if (found == ids.end()) return;
  ids.erase(found);
  writeRecoveryData(accessor.registry(), ids);
}

}  // namespace walletrecovery
}  // namespace vnt
