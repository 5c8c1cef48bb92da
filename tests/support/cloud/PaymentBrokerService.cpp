// The payment broker: "/wallet/3.0/paymentBroker/...".

#include "support/cloud/PaymentBrokerService.h"

#include <exception>

#include "support/cloud/CatalogService.h"
#include "support/cloud/TestCloud.h"
#include "support/cloud/WalletService.h"
#include "util/JSON.h"

namespace testcloud {

namespace {

std::string const BASE = "/wallet/3.0/paymentBroker/";

// The product carrying `token` in the provider's list; false when none does.
bool productOfToken(TestCloud& cloud, std::string const& provider, std::string const& token, util::JSON& found) {
  std::string products;
  if (token.empty() || !catalogService(cloud).products(provider, products)) return false;
  util::JSON list;
  list.parse(products);
  // The list comes either as a bare array or as an object that wraps it under "products"; the
  // unwrapping lets the loop below serve both.
  if (list.hasArray("products")) list = list.get("products");
  for (util::JSON const& product : list.getArray()) {
    if (!product.hasString("productToken") || product.getString("productToken") != token) continue;
    found = product;
    return true;
  }
  return false;
}

// The provider id of the product carrying `token`; false when no product carries it.
bool providerIdOfToken(TestCloud& cloud, std::string const& provider, std::string const& token, std::string& id) {
  util::JSON product;
  if (!productOfToken(cloud, provider, token, product)) return false;
  // A product without its own provider id is known to the provider by its catalog id, so receipts
  // for it are compared with "productId".
  id = product.hasString("providerProductId") ? product.getString("providerProductId") : product.getString("productId");
  return true;
}

// An accepted purchase in the wallet service: the voucher lands in the buyer's
// wallet and the product's reference price comes off the buyer's limit (the
// reply tells the new one).
void deliver(TestCloud& cloud, std::string const& provider, util::JSON& reply, std::string const& account,
             std::string const& token) {
  // issue() puts a voucher in the reply only for an accepted purchase, so a rejected one stops
  // here and costs nothing.
  if (!reply.hasObject("voucher")) return;
  util::JSON product;
  if (!productOfToken(cloud, provider, token, product)) return;
  util::JSON voucher;
  voucher["id"] = reply.get("voucher").getString("id");
  voucher["productId"] = product.getString("productId");
  // Only the exact type "NONCONSUMABLE" makes a lasting voucher; a product without a type counts
  // as consumable.
  voucher["consumable"] = !product.hasString("productType") || product.getString("productType") != "NONCONSUMABLE";
  voucher["sourceType"] = "purchase";
  voucher["sourceId"] = reply.get("receipt").getString("receiptId");
  double const price = product.hasNumber("referencePrice") ? product.get("referencePrice").getDouble() : 0;
  // limitOf, setLimit and the wallet calls run without the broker's mutex held here. The first two
  // lock it themselves and it is not recursive, so a caller that held it would deadlock.
  PaymentBrokerState& state = paymentBroker(cloud);
  double limit = state.limitOf(account) - price;
  // The limit stops at zero: 300 less a price of 49.5 leaves 250.5, while 300 less 400 gives -100
  // and is stored as 0. A product without a reference price leaves the limit as it was.
  if (limit < 0) limit = 0;
  state.setLimit(account, limit);
  walletService(cloud).addVoucher(account, voucher.toString(false));
  walletService(cloud).setLimit(account, limit);
  // Replaces the value that issue() wrote, which was read before the price came off.
  reply["availableLimit"] = limit;
}

bool receiptMatches(util::JSON const& body, std::string const& providerId) {
  return body.hasObject("providerReceipt") && body.get("providerReceipt").hasString("productId") &&
         body.get("providerReceipt").getString("productId") == providerId;
}

util::JSON receiptJson(PaymentBrokerState::Receipt const& receipt) {
  util::JSON json;
  json["status"] = receipt.status;
  json["receiptId"] = receipt.id;
  return json;
}

// The caller holds the mutex.
double limitLocked(PaymentBrokerState const& state, std::string const& account) {
  // Repeats the lookup of limitOf, which cannot be called here because it would lock the mutex a
  // second time.
  auto const limit = state.limits.find(account);
  return limit == state.limits.end() ? state.defaultLimit : limit->second;
}

// Issues a receipt, and a voucher when it is a purchase; the caller holds the mutex.
util::JSON issue(PaymentBrokerState& state, PaymentBrokerState::Receipt receipt, bool accepted) {
  util::JSON reply;
  // An empty id asks for a new receipt; confirm and failPending pass the id of an existing one and
  // keep it. Receipts and vouchers draw on one counter, so a first purchase in a fresh state
  // yields "receipt-1" and "voucher-2", and the next receipt is "receipt-3".
  if (receipt.id.empty()) receipt.id = "receipt-" + std::to_string(++state.issued);
  // Both conditions matter: a pending receipt is passed as accepted too, but its status keeps it
  // from getting a voucher.
  if (accepted && receipt.status == "Purchased") {
    PaymentBrokerState::Voucher voucher{"voucher-" + std::to_string(++state.issued), receipt.account,
                                        receipt.productToken, receipt.id};
    state.vouchers.push_back(voucher);
    reply["voucher"]["id"] = voucher.id;
  }
  // With a kept id this overwrites the stored entry, which is how a pending receipt becomes
  // "Purchased", "Rejected" or "Failed".
  state.receipts[receipt.id] = receipt;
  reply["receipt"] = receiptJson(receipt);
  reply["availableLimit"] = limitLocked(state, receipt.account);
  return reply;
}

// The provider and store transaction that a store receipt names; "" when it
// names none.
std::string storeTransactionKey(std::string const& provider, util::JSON const& body) {
  if (!body.hasObject("providerReceipt") || !body.get("providerReceipt").hasString("transactionId")) return "";
  std::string const& id = body.get("providerReceipt").getString("transactionId");
  // The provider is part of the key so that equal transaction ids of two providers stay apart:
  // provider "p" with id "42" gives "p", a newline and "42".
  return id.empty() ? std::string() : provider + "\n" + id;
}

// Verifies a store receipt once: a store transaction accepted before gets the
// first answer again (the account that bought it) or a refusal (any other);
// a new one is issued and, when accepted, remembered. True when the answer
// is new, so that the purchase is still to be delivered.
bool verifyOnce(PaymentBrokerState& state, std::string const& key, PaymentBrokerState::Receipt const& receipt,
                bool accepted, util::JSON& reply) {
  // One lock spans the lookup, the issue and the insertion, so of two simultaneous requests with
  // the same transaction only one can find it new and be delivered.
  std::lock_guard<std::mutex> lock(state.mutex);
  // A receipt that names no transaction has an empty key and always counts as new, so sending it
  // twice issues two receipts.
  auto const known = key.empty() ? state.storeTransactions.end() : state.storeTransactions.find(key);
  if (known == state.storeTransactions.end()) {
    reply = issue(state, receipt, accepted);
    // Rejected receipts are not remembered, so the same transaction can still be accepted by a
    // later request.
    if (accepted && !key.empty()) state.storeTransactions[key] = reply.get("receipt").getString("receiptId");
    return true;
  }
  PaymentBrokerState::Receipt const first = state.receipts[known->second];
  if (first.account != receipt.account) {
    // The refusal is issued under the second caller's account, and the entry of the first buyer
    // stays as it is.
    PaymentBrokerState::Receipt refused = receipt;
    refused.status = "Rejected";
    reply = issue(state, refused, false);
    return false;
  }
  reply = util::JSON();
  reply["receipt"] = receiptJson(first);
  // Vouchers are found through the receipt they were issued for, so a repeat shows the existing
  // voucher id and creates none. The limit below is the current one, not the one of the first
  // answer.
  for (PaymentBrokerState::Voucher const& voucher : state.vouchers)
    if (voucher.receiptId == first.id) reply["voucher"]["id"] = voucher.id;
  reply["availableLimit"] = limitLocked(state, first.account);
  return false;
}

Reply answer(TestCloud& cloud, Request const& request, std::string const& method, Principal const& caller) {
  PaymentBrokerState& state = paymentBroker(cloud);
  // Answered before the token kind is checked, so account and device tokens both work, and no body
  // is parsed.
  if (method == "availableLimit") {
    util::JSON reply;
    reply["availableLimit"] = state.limitOf(caller.id);
    return jsonReply(200, reply.toString());
  }
  // Every method but "verify" needs an account token, unknown names included: those get 403 with
  // another kind of token and reach the 404 at the end only with an account token and a JSON body.
  bool const accountOnly = method != "verify";
  if ((accountOnly && caller.kind != Principal::ACCOUNT) || (!accountOnly && caller.kind != Principal::DEVICE))
    return errorReply(403, "Wrong kind of access token for " + method);
  util::JSON body;
  try {
    body.parse(request.body);
  } catch (std::exception const&) {
    return errorReply(400, "Body is not JSON");
  }
  std::string const provider = body.hasString("provider") ? body.getString("provider") : std::string();

  if (method == "purchase" || method == "verify" || method == "pending") {
    std::string const token = body.hasString("productToken") ? body.getString("productToken") : std::string();
    std::string providerId;
    bool const known = providerIdOfToken(cloud, provider, token, providerId);
    // Only "pending" answers an unknown product with an error; "purchase" and "verify" go on and
    // give a 200 whose receipt says "Rejected".
    if (method == "pending" && !known) return errorReply(404, "Unknown product token");
    bool const accepted = method == "pending" || (known && receiptMatches(body, providerId));
    PaymentBrokerState::Receipt receipt{"", caller.id, provider, token,
                                        method == "pending" ? "PendingConfirmed" : accepted ? "Purchased" : "Rejected"};
    util::JSON reply;
    if (method == "pending") {
      std::lock_guard<std::mutex> lock(state.mutex);
      reply = issue(state, receipt, accepted);
      return jsonReply(200, reply.toString());
    }
    // Delivery follows only a new answer, or a repeated receipt would charge the limit again. It
    // comes after verifyOnce has released the mutex, which deliver needs free.
    if (verifyOnce(state, storeTransactionKey(provider, body), receipt, accepted, reply))
      deliver(cloud, provider, reply, caller.id, token);
    return jsonReply(200, reply.toString());
  }

  if (method == "confirm" || method == "failPending") {
    std::string const receiptId = body.hasString("receiptId") ? body.getString("receiptId") : std::string();
    // The receipt is copied inside a short lock because the steps below lock the mutex again
    // themselves.
    PaymentBrokerState::Receipt receipt;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      auto const it = state.receipts.find(receiptId);
      // A receipt of another account gets the same 404 as one that does not exist.
      if (it == state.receipts.end() || it->second.account != caller.id) return errorReply(404, "Unknown receipt");
      receipt = it->second;
    }
    if (method == "failPending") {
      receipt.status = "Failed";
      std::lock_guard<std::mutex> lock(state.mutex);
      util::JSON reply = issue(state, receipt, false);
      // Only the reply is changed; the stored receipt stays "Failed", as allReceipts() shows.
      reply["receipt"]["status"] = "PendingConfirmed";  // the step is taken
      return jsonReply(200, reply.toString());
    }
    std::string providerId;
    bool const accepted =
        providerIdOfToken(cloud, receipt.provider, receipt.productToken, providerId) && receiptMatches(body, providerId);
    receipt.status = accepted ? "Purchased" : "Rejected";
    util::JSON reply;
    // The provider and token come from the stored receipt, not from this request, so the body
    // cannot switch the product being confirmed.
    if (verifyOnce(state, storeTransactionKey(receipt.provider, body), receipt, accepted, reply))
      deliver(cloud, receipt.provider, reply, caller.id, receipt.productToken);
    return jsonReply(200, reply.toString());
  }
  return errorReply(404, "No broker method " + method);
}

}  // namespace

PaymentBrokerState& paymentBroker(TestCloud& cloud) { return cloud.extension<PaymentBrokerState>(); }

void installPaymentBrokerService(TestCloud& cloud) {
  cloud.route("*", BASE + "*", [&cloud](Request const& request) {
    Principal const caller = cloud.identity().authorize(request.header("X-Access-Token"));
    if (!caller) return errorReply(401, "Access token required");
    // What follows the base path is the method name: "/wallet/3.0/paymentBroker/confirm" gives
    // "confirm".
    std::string const method = request.path.substr(BASE.size());
    bool const get = method == "availableLimit";
    if (request.method != (get ? "GET" : "POST")) return errorReply(405, "Method not allowed");
    return answer(cloud, request, method, caller);
  });
}

}  // namespace testcloud
