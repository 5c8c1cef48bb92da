// The payment service's wallet operations: fetch, read, consume, move, and the
// recovery of consumptions an earlier run left unfinished.

#include <algorithm>
#include <exception>

#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "payment/PaymentImpl.h"
#include "util/RegistryAccessor.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/Wallet.h"
#include "wallet/WalletImpl.h"
#include "wallet/WalletRecovery.h"

namespace vnt {

namespace {

char const* const TAG = "Cirrant/Payment";

// Apart from the transactions' claims, which share the claims' folder.
std::string claimOf(std::string const& voucherId) { return "voucher:" + voucherId; }

bool contains(std::vector<std::string> const& ids, std::string const& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes the id out of the recovery record; logged when that fails.
void forget(std::string const& voucherId) {
  try {
    walletrecovery::remove(voucherId);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Voucher %s stays pending: %s", voucherId.c_str(), e.what());
  }
}

}  // namespace

std::string Payment::Impl::accountSignedIn() const {
  IdentityBase* const base = m_identity ? m_identity->getIdentityBase() : nullptr;
  return base ? vnt::signedInAccount(*base) : std::string();
}

void Payment::Impl::startWalletFetch(SuccessCallback const& onSuccess, ErrorCallback const& onError) {
  // The wallet's own results are dropped with it, and it goes before this object.
  std::string const account = accountSignedIn();
  m_wallet->fetch(
      [this, onSuccess, account](std::vector<Wallet::Balance> const&, std::vector<Wallet::Voucher> const&) {
        onWalletFetched(onSuccess, account);
      },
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

void Payment::Impl::onWalletFetched(SuccessCallback const& onSuccess, std::string const& account) {
  if (!m_initialized) {
    m_initialized = true;
    recoverPendingVouchers(account);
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
    {
      // Claimed under the registry's lock, as every claim is.
      util::RegistryAccessor accessor;
      if (!m_voucherClaims.claim(claimOf(id))) {
        LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Voucher %s is being consumed by another process: nothing sent",
                 id.c_str());
        return ERROR_VOUCHER_CONSUME;
      }
      // Recorded before the request can leave, so that a crash leaves it
      // pending; taken back below when no request leaves at all. With what
      // its report needs when its answer does not reach this service.
      added = !contains(walletrecovery::pendingIds(), id);
      walletrecovery::save(walletrecovery::Pending{id, voucher.getProductId(), accountSignedIn()});
    }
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
    releaseVoucherClaim(id);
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

void Payment::Impl::releaseVoucherClaim(std::string const& voucherId) {
  if (m_consuming.count(voucherId) || m_reporting.count(voucherId)) return;
  m_voucherClaims.release(claimOf(voucherId));
}

void Payment::Impl::onConsumeSuccess(SuccessCallback const& onSuccess, std::string const& voucherId,
                                     Wallet& wallet) {
  endConsume(voucherId, wallet);
  // The id stays recorded until the game has heard of the consume: when this
  // service goes first, the recovery of the next one reports it.
  m_reporting.insert(voucherId);
  post([this, onSuccess, voucherId] {
    std::function<void()> tell;
    if (onSuccess) tell = [onSuccess, voucherId] { onSuccess(voucherId); };
    deliverConsumed(voucherId, tell);
  });
}

void Payment::Impl::deliverConsumed(std::string const& voucherId, std::function<void()> const& tell) {
  m_reporting.erase(voucherId);
  std::weak_ptr<Impl*> const anchor = m_anchor;
  // The game may let the service go inside the call.
  if (tell) tell();
  // After the game heard of it: a stop in between tells it again at the next
  // start rather than never.
  forget(voucherId);
  std::shared_ptr<Impl*> const self = anchor.lock();
  if (self && *self) (*self)->releaseVoucherClaim(voucherId);
}

void Payment::Impl::reportConsumed(std::string const& voucherId, std::string const& productId) {
  VoucherConsumedCallback const callback = m_consumedCallback;
  if (!callback) {
    // Taken away meanwhile: told by a later initialisation that has one.
    m_reporting.erase(voucherId);
    releaseVoucherClaim(voucherId);
    return;
  }
  deliverConsumed(voucherId, [callback, voucherId, productId] { callback(voucherId, productId); });
}

void Payment::Impl::onConsumeError(ErrorCallback const& onError, int status, std::string const& voucherId, int code,
                                   Wallet& wallet) {
  LANG_LOG("Consume voucher", lang::log::PRIORITY_DEBUG, "Server response is %d, error code %d", status, code);
  endConsume(voucherId, wallet);
  // Not consumed: it shows again in the list the game reads.
  if (status >= 200 && status <= 406) (m_wallet ? *m_wallet : wallet).removeUnconsumedVoucher(voucherId);
  releaseVoucherClaim(voucherId);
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

void Payment::Impl::recoverPendingVouchers(std::string const& account) {
  if (!m_wallet) return;
  // Runs right after a wallet fetch of `account`: its answer settles each id of
  // that account that no consume of this service or of another live process
  // still asks about. A voucher the server still lists was not consumed and
  // goes back to the game, whose callbacks of that consume are gone (consuming
  // it unseen would take it from the player); one it no longer lists was
  // consumed, and the game is told. An id of another account waits for that
  // account: its wallet is not the one read.
  util::RegistryAccessor accessor;
  if (!accessor.holdsFileLock()) {
    // What another process wrote meanwhile may be missing from this read.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING,
             "Pending consumes not settled: the registry's lock could not be had; tried again at the next "
             "initialisation");
    return;
  }
  for (walletrecovery::Pending const& entry : walletrecovery::pending()) {
    std::string const& id = entry.voucherId;
    if (m_consuming.count(id) || m_reporting.count(id)) continue;
    // An id recorded without its account (by an earlier version) is settled
    // under the account signed in, as it always was.
    if (!entry.account.empty() && entry.account != account) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: left to its own account", id.c_str());
      continue;
    }
    if (!m_voucherClaims.claim(claimOf(id))) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: under way in another process",
               id.c_str());
      continue;
    }
    Wallet::Impl::Listing const listing = Wallet::Impl::listing(*m_wallet, id);
    if (listing == Wallet::Impl::LISTED) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
               "Pending consume of voucher %s: not carried out, the voucher is back in the wallet", id.c_str());
      m_wallet->removeUnconsumedVoucher(id);
    } else if (listing == Wallet::Impl::UNKNOWN) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: the wallet lists no vouchers, kept",
               id.c_str());
    } else if (!m_consumedCallback) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: carried out, kept until reported",
               id.c_str());
    } else {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Pending consume of voucher %s: carried out, reported", id.c_str());
      m_reporting.insert(id);
      std::string const product = entry.productId;
      post([this, id, product] { reportConsumed(id, product); });
    }
    releaseVoucherClaim(id);
  }
}

}  // namespace vnt
