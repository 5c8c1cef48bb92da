/*
 * Keeps pending voucher consumes in the registry, so that they outlast a crash or a lost answer.
 * save() and remove() read the whole list, change it in memory and write the whole list back while
 * one accessor lives across the steps; pendingIds() and pending() only read. One pair of helpers
 * holds the record's layout, so a change of format has to be made in both. The id has to be saved
 * before the consume is sent, as the record is what remains when no answer comes.
 */
#include "wallet/WalletRecovery.h"

#include <algorithm>
#include <map>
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

char const* const DETAILS_KEY = "details";

// Missing details, or a member that is not a string, give an empty string, so a damaged entry
// costs the report its product or account but never the pending id.
std::string detail(util::JSON const& details, std::string const& id, char const* key) {
  if (!details.hasObject(id) || !details.get(id).hasString(key)) return std::string();
  return details.get(id).get(key).getString();
}

std::vector<walletrecovery::Pending> readRecoveryData(util::JSON const& registry) {
  std::vector<walletrecovery::Pending> entries;
  if (!registry.hasObject(REGISTRY_SECTION) || !registry.get(REGISTRY_SECTION).hasObject(RECOVERY_KEY))
    return entries;
  util::JSON const& record = registry.get(REGISTRY_SECTION).get(RECOVERY_KEY);
  // Logged before the version check, so the log also shows a record that is then ignored.
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "existing recovery data: '%s'", record.toString(false).c_str());
  if (!record.hasNumber("version") || !record.hasArray("consume") || record.get("version").getInt64() != 1)
    return entries;
  // An absent "details" becomes an empty document, and the lookups below then find nothing.
  util::JSON const details = record.hasObject(DETAILS_KEY) ? record.get(DETAILS_KEY) : util::JSON();
  for (util::JSON const& element : record.getArray("consume")) {
    if (!element.isString() || element.getString().empty()) continue;
    std::string const& id = element.getString();
    entries.push_back(walletrecovery::Pending{id, detail(details, id, "product"), detail(details, id, "account")});
  }
  return entries;
}

void writeRecoveryData(util::JSON& registry, std::vector<walletrecovery::Pending> const& entries) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "writeRecoveryData");
  // A section of another type would make every later save throw: it is replaced.
  if (!registry.hasObject(REGISTRY_SECTION)) registry[REGISTRY_SECTION] = util::JSON(std::map<std::string, util::JSON>());
  util::JSON& record = registry[REGISTRY_SECTION][RECOVERY_KEY];
  // A record of another version is emptied before it is filled; a version 1 record is edited in
  // place and keeps members not written here.
  if (!record.hasNumber("version") || record.get("version").getInt64() != 1) record = util::JSON();
  record["version"] = 1;
  std::vector<util::JSON> ids;
  std::map<std::string, util::JSON> details;
  for (walletrecovery::Pending const& entry : entries) {
    ids.push_back(entry.voucherId);
    // Entries A with product P and B with neither value give "consume" [A, B] and "details" for A
    // alone, with an empty account.
    if (entry.productId.empty() && entry.account.empty()) continue;
    util::JSON& detail = details[entry.voucherId];
    detail["product"] = entry.productId;
    detail["account"] = entry.account;
  }
  record["consume"] = ids;
  if (!details.empty()) {
    record[DETAILS_KEY] = details;
  } else if (record.has(DETAILS_KEY)) {
    // With no details left to write, the old member has to go, or it would still describe ids no
    // longer pending.
    record.remove(DETAILS_KEY);
  }
}

std::vector<walletrecovery::Pending>::iterator find(std::vector<walletrecovery::Pending>& entries,
                                                    std::string const& voucherId) {
  return std::find_if(entries.begin(), entries.end(),
                      [&voucherId](walletrecovery::Pending const& entry) { return entry.voucherId == voucherId; });
}

}  // namespace

std::vector<std::string> pendingIds() {
  std::vector<std::string> ids;
  for (Pending const& entry : pending()) ids.push_back(entry.voucherId);
  return ids;
}

std::vector<Pending> pending() {
  util::RegistryAccessor accessor;
  return readRecoveryData(accessor.registry());
}

void save(std::string const& voucherId) { save(Pending{voucherId, std::string(), std::string()}); }

void save(Pending const& entry) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Saving voucher to recovery - %s", entry.voucherId.c_str());
  util::RegistryAccessor accessor;
  std::vector<Pending> entries = readRecoveryData(accessor.registry());
  // The first save of an id wins: a later one with another product or account changes nothing.
  if (find(entries, entry.voucherId) != entries.end()) return;
  entries.push_back(entry);
  writeRecoveryData(accessor.registry(), entries);
  // A consume sent without its record would be lost to a crash or a lost answer.
  if (!accessor.write())
    throw std::runtime_error("The recovery record of voucher " + entry.voucherId + " could not be stored");
}

void remove(std::string const& voucherId) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Removing voucher from recovery - %s", voucherId.c_str());
  util::RegistryAccessor accessor;
  std::vector<Pending> entries = readRecoveryData(accessor.registry());
  auto const found = find(entries, voucherId);
  // An unknown id leaves the registry untouched, so removing twice is harmless.
  if (found == entries.end()) return;
  entries.erase(found);
  writeRecoveryData(accessor.registry(), entries);
}

}  // namespace walletrecovery
}  // namespace vnt
