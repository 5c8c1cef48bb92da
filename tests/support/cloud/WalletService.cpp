// The wallet service: "/wallet/3.0/state", "consume" and "move".

#include "support/cloud/WalletService.h"

#include <exception>
#include <vector>

#include "support/cloud/TestCloud.h"

namespace testcloud {

// The text is parsed before the lock is taken, so a parse that throws leaves the account
// untouched. The new list replaces the old one whole, and operator[] creates an account not seen
// before.
void WalletServiceState::setVouchers(std::string const& accountId, std::string const& vouchersJson) {
  util::JSON vouchers;
  vouchers.parse(vouchersJson);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts[accountId].vouchers = vouchers;
}

// Ids are not compared with those already held: two vouchers with the same id both stay, and each
// consume call takes one of them.
void WalletServiceState::addVoucher(std::string const& accountId, std::string const& voucherJson) {
  util::JSON voucher;
  voucher.parse(voucherJson);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts[accountId].vouchers.getArray().push_back(voucher);
}

// Overwrites the amount of that currency; only move adds amounts together.
void WalletServiceState::setBalance(std::string const& accountId, std::string const& currency, double amount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts[accountId].balances[currency] = amount;
}

void WalletServiceState::setLimit(std::string const& accountId, double limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The flag tells a limit of 0 from no limit at all, so a limit set to 0 still appears in the
  // wallet.
  m_accounts[accountId].hasLimit = true;
  m_accounts[accountId].limit = limit;
}

// std::mutex is not recursive, so code that already holds m_mutex must call walletLocked and not
// this method.
std::string WalletServiceState::wallet(std::string const& accountId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return walletLocked(accountId);
}

// The caller must hold m_mutex. The lookup uses find, so reading the wallet of an unknown account
// does not create one.
std::string WalletServiceState::walletLocked(std::string const& accountId) const {
  util::JSON wallet;
  // Both arrays are set first, so an unknown account answers with two empty lists and the loop
  // below has an array to append to.
  wallet["vouchers"] = util::JSON(std::vector<util::JSON>());
  wallet["balances"] = util::JSON(std::vector<util::JSON>());
  auto const found = m_accounts.find(accountId);
  if (found != m_accounts.end()) {
    wallet["vouchers"] = found->second.vouchers;
    // std::map walks its keys in order, so currencies come out sorted however they were set: "USD"
    // then "EUR" lists EUR first.
    for (auto const& balance : found->second.balances) {
      util::JSON entry;
      entry["currency"] = balance.first;
      entry["balance"] = balance.second;
      wallet["balances"].getArray().push_back(entry);
    }
    if (found->second.hasLimit) wallet["availableLimit"] = found->second.limit;
  }
  return wallet.toString(false);
}

// Search and removal happen under one lock, so of two simultaneous requests for a single voucher
// only one gets true.
bool WalletServiceState::consume(std::string const& accountId, std::string const& voucherId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<util::JSON>& vouchers = m_accounts[accountId].vouchers.getArray();
  for (auto it = vouchers.begin(); it != vouchers.end(); ++it) {
    if (it->hasString("id") && it->getString("id") == voucherId) {
      // erase invalidates the iterator, so the loop must end here. Only the first match is
      // removed.
      vouchers.erase(it);
      return true;
    }
  }
  return false;
}

// The two accounts must differ: with the same one, the first loop would append to the array it is
// walking, and the clearing at the end would empty the wallet. The route refuses that case
// beforehand.
void WalletServiceState::move(std::string const& fromAccountId, std::string const& toAccountId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Both references stay valid even if the second lookup inserts an account, because std::map does
  // not move its elements.
  Account& from = m_accounts[fromAccountId];
  Account& to = m_accounts[toAccountId];
  for (util::JSON const& voucher : from.vouchers.getArray()) to.vouchers.getArray().push_back(voucher);
  // A currency the receiver lacks starts at 0, so 5 moved onto nothing gives 5, and 5 onto 2 gives
  // 7.
  for (auto const& balance : from.balances) to.balances[balance.first] += balance.second;
  // Clearing the source makes a repeated move add nothing. Its limit is not part of the move and
  // stays.
  from.vouchers = util::JSON(std::vector<util::JSON>());
  from.balances.clear();
}

WalletServiceState& walletService(TestCloud& cloud) { return cloud.extension<WalletServiceState>(); }

namespace {

// The caller's account, or a failure reply.
bool authorizeAccount(TestCloud& cloud, Request const& request, std::string& accountId, Reply& failure) {
  // The order of the two checks decides the status: no principal at all is 401, a live token of
  // another kind is 403. accountId is written only on success, failure only on refusal.
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  if (!principal) {
    failure = errorReply(401, "Access token required");
    return false;
  }
  if (principal.kind != Principal::ACCOUNT) {
    failure = errorReply(403, "An account token is required");
    return false;
  }
  accountId = principal.id;
  return true;
}

Reply state(TestCloud& cloud, Request const& request) {
  WalletServiceState& wallet = walletService(cloud);
  std::string accountId;
  Reply reply;
  if (!authorizeAccount(cloud, request, accountId, reply)) return reply;
  // The provider only has to be present; its value does not select a wallet.
  if (decodeForm(request.query)["provider"].empty()) return errorReply(400, "Missing provider");
  return jsonReply(200, wallet.wallet(accountId));
}

Reply consume(TestCloud& cloud, Request const& request) {
  WalletServiceState& wallet = walletService(cloud);
  std::string accountId;
  Reply reply;
  if (!authorizeAccount(cloud, request, accountId, reply)) return reply;
  std::string voucherId;
  // Whatever the JSON code throws for a malformed body is answered as a 400 carrying its message,
  // before the wallet is touched.
  try {
    util::JSON body;
    body.parse(request.body);
    if (!body.hasString("provider") || body.getString("provider").empty()) return errorReply(400, "Missing provider");
    voucherId = body.getString("id");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  if (!wallet.consume(accountId, voucherId)) return errorReply(404, "No such voucher");
  return jsonReply(200, wallet.wallet(accountId));
}

// Two tokens take part: the one in the header names the receiving account, the one in the body the
// account that gives.
Reply move(TestCloud& cloud, Request const& request) {
  WalletServiceState& wallet = walletService(cloud);
  std::string accountId;
  Reply reply;
  if (!authorizeAccount(cloud, request, accountId, reply)) return reply;
  std::string sourceToken;
  try {
    util::JSON body;
    body.parse(request.body);
    if (!body.hasString("provider") || body.getString("provider").empty()) return errorReply(400, "Missing provider");
    sourceToken = body.getString("sourceAccountToken");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  Principal const source = cloud.identity().authorize(sourceToken);
  if (source.kind != Principal::ACCOUNT) return errorReply(403, "The source token belongs to no account");
  // Accounts are compared, not tokens, so a second token of the caller's own account is refused as
  // well.
  if (source.id == accountId) return errorReply(400, "A wallet cannot move into itself");
  wallet.move(source.id, accountId);
  return jsonReply(200, wallet.wallet(accountId));
}

}  // namespace

void installWalletService(TestCloud& cloud) {
  cloud.route("GET", "/wallet/3.0/state", [&cloud](Request const& r) { return state(cloud, r); });
  cloud.route("POST", "/wallet/3.0/consume", [&cloud](Request const& r) { return consume(cloud, r); });
  cloud.route("POST", "/wallet/3.0/move", [&cloud](Request const& r) { return move(cloud, r); });
}

}  // namespace testcloud
