#pragma once

// The wallet service of the test cloud, under "/wallet/3.0/":
//   GET  state?provider=P                       the caller's wallet
//   POST consume {"id", "provider"}             takes the voucher out of the caller's
//        wallet and answers the new wallet; 404 for an unknown or consumed voucher
//   POST move {"provider", "sourceAccountToken"} the account owning that access
//        token hands its vouchers and balances over (balances of one currency are
//        added); answers the caller's new wallet; 403 for a token of no account,
//        400 for the caller's own
// A wallet: {"vouchers": [...], "balances": [{"currency", "balance"}],
// "availableLimit": n} ("availableLimit" only once set). Every call needs a live
// account token (401 otherwise) and a "provider" (400 without). Faults: the
// cloud's inject.

#include <map>
#include <mutex>
#include <string>

#include "util/JSON.h"

namespace testcloud {

class TestCloud;

class WalletServiceState {
 public:
  // The account's vouchers: a JSON array text of voucher objects, sent as given.
  void setVouchers(std::string const& accountId, std::string const& vouchersJson);
  // Appends one voucher object (JSON text) to the account's vouchers.
  void addVoucher(std::string const& accountId, std::string const& voucherJson);
  void setBalance(std::string const& accountId, std::string const& currency, double amount);
  void setLimit(std::string const& accountId, double limit);
  // The account's wallet as the service answers it.
  std::string wallet(std::string const& accountId) const;

  // Service operations (the routes call them under the state's lock).
  bool consume(std::string const& accountId, std::string const& voucherId);
  void move(std::string const& fromAccountId, std::string const& toAccountId);

 private:
  struct Account {
    util::JSON vouchers = util::JSON(std::vector<util::JSON>());
    std::map<std::string, double> balances;
    bool hasLimit = false;
    double limit = 0;
  };
  std::string walletLocked(std::string const& accountId) const;

  mutable std::mutex m_mutex;
  std::map<std::string, Account> m_accounts;  // guarded by m_mutex
};

WalletServiceState& walletService(TestCloud& cloud);

}  // namespace testcloud
