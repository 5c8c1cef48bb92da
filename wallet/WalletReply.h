#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>
#include <vector>

#include "vnt/Wallet.h"

namespace vnt {

// The state a wallet reply replaces.
struct WalletState {
  std::vector<Wallet::Balance> balances;
  // The vouchers the game sees: serverVouchers less the pending ones.
  std::vector<Wallet::Voucher> vouchers;
  // The vouchers of the last reply that listed any, pending ones included.
  std::vector<Wallet::Voucher> serverVouchers;
  // Whether any reply has listed vouchers: serverVouchers tells only then.
  bool vouchersListed = false;
  float purchaseLimit = 300.0f;

  // `vouchers` becomes serverVouchers less the ids in `pending`.
  void hidePending(std::vector<std::string> const& pending);
};

// One wallet reply, read completely before anything is applied: each part is
// set only when the reply carries it ("vouchers" and "balances" arrays, a
// number "availableLimit").
class WalletReply {
 public:
  // Reads `body`; vouchers without a string "id" are left out, and so, from
  // the list the game sees, are those whose id is among `pendingIds()` (asked
  // for only when the reply lists vouchers).
  // A body that cannot be read throws vnt::Exception "Response JSON parsing
  // failed: <reason>" with status -4, after a DEBUG record under `tag`.
  static WalletReply read(std::string const& body, std::function<std::vector<std::string>()> const& pendingIds,
                          char const* tag);
  // A reply that only takes the voucher out of both lists (a consume whose
  // answer did not read, when the wallet cannot be read either).
  static WalletReply withoutVoucher(std::string const& voucherId);

  // Replaces the parts of `state` that the reply carries.
  void applyTo(WalletState& state) const;

  // Whether the reply lists vouchers, and among them one of that id (pending or not).
  bool listsVouchers() const { return m_hasVouchers; }
  bool lists(std::string const& voucherId) const;

 private:
  bool m_hasVouchers = false;
  bool m_hasBalances = false;
  bool m_hasLimit = false;
  std::string m_dropped;  // the voucher that withoutVoucher() takes out
  std::vector<Wallet::Voucher> m_vouchers;
  std::vector<Wallet::Voucher> m_serverVouchers;
  std::vector<Wallet::Balance> m_balances;
  float m_limit = 0.0f;
};

}  // namespace vnt
