/*
 * Turns the body of a wallet answer into a WalletReply and applies it to a WalletState in a second
 * step. Since read() finishes or throws before applyTo() can run, a body that fails halfway leaves
 * the state as it was. Vouchers are kept in two lists, the server's full one and the one less
 * pending ids, so that a voucher can be hidden from the game and shown again without asking the
 * server.
 */
#include "wallet/WalletReply.h"

#include <algorithm>

#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Exception.h"

namespace vnt {

namespace {

char const* const VOUCHER_JSON_KEY = "vouchers";
char const* const BALANCE_JSON_KEY = "balances";
char const* const PURCHASE_LIMIT_JSON_KEY = "availableLimit";

bool contains(std::vector<std::string> const& ids, std::string const& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Drops every voucher whose id is in `ids`, repeated ones too, and keeps the order of the rest.
std::vector<Wallet::Voucher> without(std::vector<Wallet::Voucher> const& vouchers,
                                     std::vector<std::string> const& ids) {
  std::vector<Wallet::Voucher> kept;
  for (Wallet::Voucher const& voucher : vouchers)
    if (!contains(ids, voucher.getId())) kept.push_back(voucher);
  return kept;
}

std::vector<Wallet::Voucher> readVouchers(std::vector<util::JSON> const& elements) {
  std::vector<Wallet::Voucher> vouchers;
  for (util::JSON const& element : elements) {
    if (!element.hasString("id")) continue;
    std::string const& id = element.getString("id");
    std::string const& productId = element.getString("productId");
    bool const consumable = element.getBool("consumable");
    // The object goes back to text because Voucher takes its client data as a string and parses it
    // itself.
    std::string const clientData = element.hasObject("clientData") ? element.get("clientData").toString(false) : "";
    Wallet::Voucher::SourceType const sourceType = element.hasString("sourceType")
                                                       ? Wallet::Voucher::stringToSourceType(element.getString("sourceType"))
                                                       : Wallet::Voucher::OTHER;
    std::string const sourceId = element.hasString("sourceId") ? element.getString("sourceId") : "";
    vouchers.emplace_back(id, productId, consumable, clientData, sourceType, sourceId);
  }
  return vouchers;
}

std::vector<Wallet::Balance> readBalances(std::vector<util::JSON> const& elements) {
  std::vector<Wallet::Balance> balances;
  for (util::JSON const& element : elements) {
    // "balance" wins over "amount": an element with balance 5 and amount 7 gives 5. One with
    // neither number is skipped.
    if (element.hasNumber("balance")) {
      balances.emplace_back(element.getString("currency"), element.getFloat("balance"));
    } else if (element.hasNumber("amount")) {
      balances.emplace_back(element.getString("currency"), element.getFloat("amount"));
    }
  }
  return balances;
}

}  // namespace

WalletReply WalletReply::read(std::string const& body, std::function<std::vector<std::string>()> const& pendingIds,
                              char const* tag) {
  WalletReply reply;
  try {
    util::JSON document;
    document.parse(body);
    if (document.hasArray(VOUCHER_JSON_KEY)) {
      reply.m_serverVouchers = readVouchers(document.getArray(VOUCHER_JSON_KEY));
      // If the server lists A and B while B is pending, m_serverVouchers holds both and m_vouchers
      // only A.
      reply.m_vouchers = without(reply.m_serverVouchers, pendingIds());
      // Set for an empty array too: "vouchers": [] clears the lists in applyTo(), while a missing
      // member leaves them alone.
      reply.m_hasVouchers = true;
    }
    if (document.hasArray(BALANCE_JSON_KEY)) {
      reply.m_balances = readBalances(document.getArray(BALANCE_JSON_KEY));
      reply.m_hasBalances = true;
    }
    if (document.hasNumber(PURCHASE_LIMIT_JSON_KEY)) {
      reply.m_limit = document.getFloat(PURCHASE_LIMIT_JSON_KEY);
      reply.m_hasLimit = true;
    }
  } catch (util::JSON::JSONException const& e) {
    LANG_LOG(tag, lang::log::PRIORITY_DEBUG, "Response JSON parsing failed - %s", e.what());
    throw Exception(std::string("Response JSON parsing failed: ") + e.what(), -4);
  }
  return reply;
}

// The three flags stay false, so applyTo() replaces nothing and only takes out this id.
WalletReply WalletReply::withoutVoucher(std::string const& voucherId) {
  WalletReply reply;
  reply.m_dropped = voucherId;
  return reply;
}

void WalletReply::applyTo(WalletState& state) const {
  if (m_hasVouchers) {
    state.vouchers = m_vouchers;
    state.serverVouchers = m_serverVouchers;
    // Never set back here: once vouchers have been listed, an empty serverVouchers means that
    // there are none, not that nothing is known.
    state.vouchersListed = true;
  }
  if (m_hasBalances) state.balances = m_balances;
  if (m_hasLimit) state.purchaseLimit = m_limit;
  if (!m_dropped.empty()) {
    std::vector<std::string> const dropped{m_dropped};
    state.vouchers = without(state.vouchers, dropped);
    state.serverVouchers = without(state.serverVouchers, dropped);
  }
}

// Searches the full list, so a pending voucher is found. False also comes from a reply without
// vouchers; listsVouchers() tells the two cases apart.
bool WalletReply::lists(std::string const& voucherId) const {
  for (Wallet::Voucher const& voucher : m_serverVouchers)
    if (voucher.getId() == voucherId) return true;
  return false;
}

// Starts from serverVouchers, not from the current `vouchers`, so an id that has left `pending`
// shows again: with A and B listed, pending [B] gives A, and an empty `pending` gives both.
void WalletState::hidePending(std::vector<std::string> const& pending) { vouchers = without(serverVouchers, pending); }

}  // namespace vnt
