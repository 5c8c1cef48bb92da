// Wallet replies: every text either fails with status -4 and changes nothing, or
// gives the state that reading it a second time gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vnt/Exception.h"
#include "wallet/WalletReply.h"

namespace {

using vnt::Wallet;
using vnt::WalletState;

bool same(Wallet::Voucher const& a, Wallet::Voucher const& b) {
  return a.getId() == b.getId() && a.getProductId() == b.getProductId() && a.isConsumable() == b.isConsumable() &&
         a.getClientDataString() == b.getClientDataString() && a.getClientData() == b.getClientData() &&
         a.getSourceType() == b.getSourceType() && a.getSourceId() == b.getSourceId();
}

bool same(WalletState const& a, WalletState const& b) {
  if (a.vouchers.size() != b.vouchers.size() || a.balances.size() != b.balances.size()) return false;
  for (size_t i = 0; i < a.vouchers.size(); ++i)
    if (!same(a.vouchers[i], b.vouchers[i])) return false;
  for (size_t i = 0; i < a.balances.size(); ++i) {
    if (a.balances[i].getCurrency() != b.balances[i].getCurrency()) return false;
    if (!(a.balances[i].getAmount() == b.balances[i].getAmount())) return false;
  }
  return a.purchaseLimit == b.purchaseLimit;
}

WalletState startState() {
  WalletState state;
  state.vouchers.emplace_back("old", "p0", true, "{\"k\":1}", Wallet::Voucher::REWARD, "s");
  state.balances.emplace_back("gold", 1.5f);
  state.purchaseLimit = 77.0f;
  return state;
}

std::vector<std::string> pending() { return {"pending"}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const body(reinterpret_cast<char const*>(data), size);
  WalletState const start = startState();
  WalletState state = startState();
  try {
    vnt::WalletReply::read(body, &pending, "Wallet").applyTo(state);
  } catch (vnt::Exception const& e) {
    if (e.getStatus() != -4 || !same(state, start)) std::abort();
    return 0;
  }
  WalletState const once = state;
  // A text read once reads again, to the same state.
  vnt::WalletReply::read(body, &pending, "Wallet").applyTo(state);
  if (!same(state, once)) std::abort();
  return 0;
}
