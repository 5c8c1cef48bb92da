// The payment service's wallet operations: fetch, read, consume, move, and the
// recovery of consumptions an earlier run left unfinished.

#include <algorithm>
#include <exception>

#include "lang/Log.h"
#include "payment/PaymentImpl.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/Wallet.h"

namespace vnt {

namespace {

char const* const TAG = "Cirrant/Payment";

}  // namespace

void Payment::Impl::startWalletFetch(SuccessCallback const& onSuccess, ErrorCallback const& onError) {
  // The wallet's own results are dropped with it, and it goes before this object.
  m_wallet->fetch([this, onSuccess](std::vector<Wallet::Balance> const&,
                                    std::vector<Wallet::Voucher> const&) { onWalletFetched(onSuccess); },
                  [this, onError](int code, std::string const& message) {
                    onWalletError(onError, ERROR_WALLET_FETCH, message, code);
                  });
}

int Payment::Impl::fetchWallet(SuccessCallback onSuccess, ErrorCallback onError) {
  if (!m_identity || !(m_capabilities & CAPABILITY_CLOUD)) return ERROR_NOT_AVAILABLE;
  if (!m_provider || !m_wallet || !m_initialized) return ERROR_NOT_READY;
  try {
    startWalletFetch(onSuccess, onError);
    return 0;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "fetchWallet", e.what());
    return ERROR_WALLET_FETCH;
  }
}

void Payment::Impl::onWalletFetched(SuccessCallback const& onSuccess) {
  if (!m_initialized) {
    m_initialized = true;
    recoverPendingVouchers();
  }
  m_busy = false;
  if (!onSuccess) return;
  std::string const name = m_wallet ? m_wallet->getPaymentProviderName() : std::string();
  post([onSuccess, name] { onSuccess(name); });
}

void Payment::Impl::onWalletError(ErrorCallback const& onError, int status, std::string const& message, int) {
  m_busy = false;
  if (onError) post([onError, status, message] { onError(status, message); });
}

std::vector<Wallet::Balance> Payment::Impl::getBalances() const {
  return m_wallet ? m_wallet->getBalances() : std::vector<Wallet::Balance>();
}

std::vector<Wallet::Voucher> Payment::Impl::getVouchers() const {
  return m_wallet ? m_wallet->getVouchers() : std::vector<Wallet::Voucher>();
}

int Payment::Impl::consumeVoucher(Wallet::Voucher const& voucher, SuccessCallback onSuccess, ErrorCallback onError) {
  if (!m_identity || !(m_capabilities & CAPABILITY_CLOUD)) return ERROR_NOT_AVAILABLE;
  if (!m_wallet || !m_initialized) return ERROR_NOT_READY;
  std::string const id = voucher.getId();
  bool added = false;
  try {
    // Recorded before the request can leave, so that a crash leaves it
    // pending; taken back below when no request leaves at all.
    std::vector<std::string> const pending = m_wallet->getUnconsumedVouchers();
    added = std::find(pending.begin(), pending.end(), id) == pending.end();
    m_wallet->saveUnconsumedVoucher(id);
    // The wallet's answers come in later update passes, while it lives.
    Wallet* const wallet = m_wallet.get();
    m_wallet->consumeVoucher(
        id, [this, onSuccess, wallet](std::string const& voucherId, std::vector<Wallet::Voucher> const&) {
          onConsumeSuccess(onSuccess, voucherId, *wallet);
        },
        [this, onError, id, wallet](int status, std::string const&) {
          onConsumeError(onError, status, id, ERROR_VOUCHER_CONSUME, *wallet);
        });
    m_consuming.emplace(id, wallet);
    return 0;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "consumeVoucher", e.what());
    // Nothing was sent: the voucher stays the game's to consume.
    if (added) releasePendingVoucher(id);
    return ERROR_VOUCHER_CONSUME;
  }
}

void Payment::Impl::releasePendingVoucher(std::string const& voucherId) {
  try {
    m_wallet->removeUnconsumedVoucher(voucherId);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Exception in %s : %s", "releasePendingVoucher", e.what());
  }
}

void Payment::Impl::onConsumeSuccess(SuccessCallback const& onSuccess, std::string const& voucherId,
                                     Wallet& wallet) {
  endConsume(voucherId, wallet);
  // Through the wallet that consumed it: its answer no longer lists the voucher,
  // where the current wallet's may still.
  wallet.removeUnconsumedVoucher(voucherId);
  if (onSuccess) post([onSuccess, voucherId] { onSuccess(voucherId); });
}

void Payment::Impl::onConsumeError(ErrorCallback const& onError, int status, std::string const& voucherId, int code,
                                   Wallet& wallet) {
  LANG_LOG("Consume voucher", lang::log::PRIORITY_DEBUG, "Server response is %d, error code %d", status, code);
  endConsume(voucherId, wallet);
  // Not consumed: it shows again in the list the game reads.
  if (status >= 200 && status <= 406) (m_wallet ? *m_wallet : wallet).removeUnconsumedVoucher(voucherId);
  if (onError) post([onError, code, voucherId] { onError(code, voucherId); });
}

void Payment::Impl::endConsume(std::string const& voucherId, Wallet& wallet) {
  auto const range = m_consuming.equal_range(voucherId);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == &wallet) {
      m_consuming.erase(it);
      break;
    }
  }
  if (&wallet == m_wallet.get() || runsConsumes(&wallet)) return;
  // Not from inside its own callback: it goes in the next pass.
  Wallet const* const retired = &wallet;
  post([this, retired] {
    m_retiredWallets.erase(std::remove_if(m_retiredWallets.begin(), m_retiredWallets.end(),
                                          [retired](std::unique_ptr<Wallet> const& w) { return w.get() == retired; }),
                           m_retiredWallets.end());
  });
}

void Payment::Impl::retireWallet() {
  // A consume it runs keeps it: the game hears the server's outcome, and the id
  // stays pending (out of the recovery's hands) until then.
  if (runsConsumes(m_wallet.get())) m_retiredWallets.push_back(std::move(m_wallet));
  m_wallet.reset();
}

bool Payment::Impl::runsConsumes(Wallet const* wallet) const {
  return std::any_of(m_consuming.begin(), m_consuming.end(),
                     [wallet](std::pair<std::string const, Wallet const*> const& entry) {
                       return entry.second == wallet;
                     });
}

int Payment::Impl::moveWallet(Identity& source, SuccessCallback onSuccess, ErrorCallback onError) {
  if (!m_identity || !(m_capabilities & CAPABILITY_CLOUD)) return ERROR_NOT_AVAILABLE;
  if (!m_wallet || !m_initialized) return ERROR_NOT_READY;
  try {
    m_wallet->move(
        source,
        [this, onSuccess, onError](Identity* from, std::string const&) { onMoveSuccess(onSuccess, onError, from); },
        [this, onError](int, std::string const& message) { onMoveError(onError, message, ERROR_WALLET_MOVE); });
    return 0;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Exception in %s: %s", "moveWallet", e.what());
    return ERROR_WALLET_MOVE;
  }
}

void Payment::Impl::onMoveSuccess(SuccessCallback const& onSuccess, ErrorCallback const& onError, Identity* source) {
  if (!source) {
    if (onError) post([onError] { onError(ERROR_NO_SOURCE_IDENTITY, "Source identity is NULL"); });
    return;
  }
  if (!onSuccess) return;
  // The token as it is when the game hears of the move.
  post([onSuccess, source] {
    IdentityBase* const base = source->getIdentityBase();
    onSuccess(base ? base->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT) : std::string());
  });
}

void Payment::Impl::onMoveError(ErrorCallback const& onError, std::string const& message, int code) {
  // The wallet's own message: the source account's token never reaches a callback.
  if (onError) post([onError, code, message] { onError(code, message); });
}

void Payment::Impl::recoverPendingVouchers() {
  if (!m_wallet) return;
  // Runs right after a wallet fetch: its answer settles each id that no consume
  // of this service is still asking about. A voucher the server still lists was
  // not consumed and goes back to the game, whose callbacks of that consume are
  // gone (consuming it unseen would take it from the player); one it no longer
  // lists was consumed. Either way the id is done with.
  std::vector<std::string> const pending = m_wallet->getUnconsumedVouchers();
  for (std::string const& id : pending) {
    if (m_consuming.count(id)) continue;
    m_wallet->removeUnconsumedVoucher(id);
    std::vector<Wallet::Voucher> const& vouchers = m_wallet->getVouchers();
    bool const listed = std::any_of(vouchers.begin(), vouchers.end(),
                                    [&id](Wallet::Voucher const& voucher) { return voucher.getId() == id; });
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: %s", id.c_str(),
             listed ? "not carried out, the voucher is back in the wallet" : "carried out");
  }
}

}  // namespace vnt
