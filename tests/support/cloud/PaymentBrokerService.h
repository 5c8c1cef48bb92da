#pragma once

// The payment broker of the test cloud's wallet service, under
// "/wallet/3.0/paymentBroker/":
//   GET  "availableLimit" (any access token): {"availableLimit": the caller's limit}.
//   POST "purchase" (account token) and "verify" (device token), body
//        {"productToken", "provider", "providerReceipt"}: the receipt is accepted
//        when its "productId" is the provider id of the product that carries the
//        token in the catalog service's list for that provider. Accepted:
//        {"receipt": {"status": "Purchased", "receiptId"}, "voucher": {"id"},
//        "availableLimit"}, with one voucher per purchase; refused: status
//        "Rejected" and no voucher.
//   POST "pending" (account token) {"provider", "productToken"}: a pending
//        receipt for a known token, {"receipt": {"status": "PendingConfirmed",
//        "receiptId"}, "availableLimit"}; 404 for an unknown token.
//   POST "confirm" (account token) {"provider", "receiptId", "providerReceipt"}:
//        judges the pending receipt's store receipt like "purchase".
//   POST "failPending" (account token) {"provider", "receiptId"}: the pending
//        receipt is dropped; the step is taken ("PendingConfirmed").
// An accepted purchase lands in the wallet service too: its voucher in the
// buyer's wallet, the product's reference price off the buyer's limit (in the
// broker, the wallet and the reply). A receipt id this service did not issue gets 404.
// A store receipt that names its store transaction ("transactionId") is verified
// once, as a store's server does: sent again by the same account ("purchase",
// "verify" or "confirm"), it gets the answer of the first time with the same
// voucher, and nothing more lands in the wallet; from another account it is
// refused. Faults: the cloud's inject.

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testcloud {

class TestCloud;

struct PaymentBrokerState {
  struct Receipt {
    std::string id;
    std::string account;  // the caller's principal id
    std::string provider;
    std::string productToken;
    std::string status;  // "Purchased", "Rejected", "PendingConfirmed", "Failed"
  };
  struct Voucher {
    std::string id;
    std::string account;
    std::string productToken;
    std::string receiptId;
  };

  // The limit every caller gets unless it has one of its own.
  void setDefaultLimit(double limit) {
    std::lock_guard<std::mutex> lock(mutex);
    defaultLimit = limit;
  }
  void setLimit(std::string const& account, double limit) {
    std::lock_guard<std::mutex> lock(mutex);
    limits[account] = limit;
  }
  double limitOf(std::string const& account) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto const it = limits.find(account);
    return it == limits.end() ? defaultLimit : it->second;
  }
  std::vector<Receipt> allReceipts() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Receipt> out;
    for (auto const& entry : receipts) out.push_back(entry.second);
    return out;
  }
  std::vector<Voucher> allVouchers() const {
    std::lock_guard<std::mutex> lock(mutex);
    return vouchers;
  }

  mutable std::mutex mutex;
  double defaultLimit = 300;                 // guarded by mutex
  std::map<std::string, double> limits;      // guarded by mutex
  std::map<std::string, Receipt> receipts;   // guarded by mutex; by id
  std::vector<Voucher> vouchers;             // guarded by mutex
  // Accepted receipts by provider and store transaction id.
  std::map<std::string, std::string> storeTransactions;  // guarded by mutex
  int issued = 0;                            // guarded by mutex
};

PaymentBrokerState& paymentBroker(TestCloud& cloud);

}  // namespace testcloud
