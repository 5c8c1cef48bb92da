#pragma once

// A wallet state as one line of text, for tables of replies.

#include <sstream>
#include <string>

#include "wallet/WalletReply.h"

namespace wallettest {

// "vouchers=[id:product:consumable:type:source{clientData}] balances=[cur:amount] limit=n"
inline std::string describe(vnt::WalletState const& state) {
  std::ostringstream text;
  text << "vouchers=[";
  for (size_t i = 0; i < state.vouchers.size(); ++i) {
    vnt::Wallet::Voucher const& v = state.vouchers[i];
    if (i) text << " ";
    text << v.getId() << ":" << v.getProductId() << ":" << (v.isConsumable() ? "c" : "n") << ":"
         << vnt::Wallet::Voucher::typeToString(v.getSourceType()) << ":" << v.getSourceId() << "{"
         << v.getClientDataString() << "}";
  }
  text << "] balances=[";
  for (size_t i = 0; i < state.balances.size(); ++i) {
    if (i) text << " ";
    text << state.balances[i].getCurrency() << ":" << state.balances[i].getAmount();
  }
  text << "] limit=" << state.purchaseLimit;
  return text.str();
}

}  // namespace wallettest
