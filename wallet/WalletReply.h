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
  std::vector<Wallet::Voucher> vouchers;
  float purchaseLimit = 300.0f;
};

// One wallet reply, read completely before anything is applied: each part is
// set only when the reply carries it ("vouchers" and "balances" arrays, a
// number "availableLimit").
class WalletReply {
 public:
  // Reads `body`; vouchers without a string "id", or whose id is among
  // `pendingIds()` (asked for only when the reply lists vouchers), are left out.
  // A body that cannot be read throws vnt::Exception "Response JSON parsing
  // failed: <reason>" with status -4, after a DEBUG record under `tag`.
  static WalletReply read(std::string const& body, std::function<std::vector<std::string>()> const& pendingIds,
                          char const* tag);

  // Replaces the parts of `state` that the reply carries.
  void applyTo(WalletState& state) const;

 private:
  bool m_hasVouchers = false;
  bool m_hasBalances = false;
  bool m_hasLimit = false;
  std::vector<Wallet::Voucher> m_vouchers;
  std::vector<Wallet::Balance> m_balances;
  float m_limit = 0.0f;
};

}  // namespace vnt
