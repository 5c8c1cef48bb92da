#include "vnt/Wallet.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/Body.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "wallet/WalletImpl.h"
#include "wallet/WalletRecovery.h"
#include "wallet/WalletRequest.h"

namespace vnt {

namespace {

char const* const TAG = "Wallet";
float const CONSUME_RETRY_SECONDS = 30.0f;
char const* const IDENTITY_GONE = "The identity is gone";
char const* const UNEXPECTED = "An unexpected error occurred";

std::atomic<int> s_instances(0);

// Statuses a consume reports; any other (no reply, a server fault) leaves its
// outcome unknown: it is sent again later.
bool isFinal(int status) { return status >= 200 && status <= 406; }
// A refusal ("unknown or consumed" among them).
bool isRefusal(int status) { return status >= 400 && status <= 406; }

// Runs the exchange of a fetch or a move, whose failure answers the call: a
// vnt::Exception with its status and message, anything else (a failed
// allocation, a game's log listener that throws) with -1, and goes on to the
// drain's log.
void answeringFailures(ServiceWorkers& workers, Wallet::Failure const& onError, std::function<void()> const& exchange) {
  auto const unexpected = [&workers, &onError] {
    if (onError) workers.post([onError]() { onError(-1, UNEXPECTED); });
  };
  answerOnThrow(unexpected, [&] {
    try {
      exchange();
    } catch (Exception const& e) {
      int const status = e.getStatus();
      std::string const message = e.what();
      if (onError) workers.post([onError, status, message]() { onError(status, message); });
    }
  });
}

}  // namespace

Wallet::Impl::Impl(Identity& identity, std::string const& paymentProvider)
    : m_identity(identity.getIdentityBase()), m_provider(paymentProvider), m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
}

Wallet::Impl::~Impl() { --s_instances; }

int Wallet::Impl::instances() { return s_instances.load(); }

WalletReply Wallet::Impl::requestState(IdentityBase& identity, std::string const& provider) {
  WalletRequest request("state");
  request << std::make_pair(std::string("provider"), provider);
  HttpCloudClient client;
  net::HttpResponse const response =
      client.get(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
  return WalletReply::read(response.body, &walletrecovery::pendingIds, "Wallet");
}

WalletReply Wallet::Impl::requestConsume(IdentityBase& identity, std::string const& provider,
                                         std::string const& voucherId) {
  util::JSON body;
  body["id"] = voucherId;
  body["provider"] = provider;
  WalletRequest request("consume");
  request << JsonBody(body);
  HttpCloudClient client;
  net::HttpResponse const response =
      client.post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
  try {
    return WalletReply::read(response.body, &walletrecovery::pendingIds, "Consume voucher");
  } catch (Exception const&) {
    // Consumed all the same: only the new state is missing.
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Consume voucher %s done; its answer did not read, the wallet is read again",
           voucherId.c_str());
  try {
    return requestState(identity, provider);
  } catch (Exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Reading the wallet failed (%d): the voucher is only dropped", e.getStatus());
    return WalletReply::withoutVoucher(voucherId);
  }
}

WalletReply Wallet::Impl::requestMove(IdentityBase& identity, std::string const& provider, IdentityBase& source) {
  util::JSON body;
  body["provider"] = provider;
  body["sourceAccountToken"] = source.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
  WalletRequest request("move");
  request << JsonBody(body);
  HttpCloudClient client;
  // Quiet: the body holds the source account's token.
  net::HttpResponse const response =
      client.post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, true);
  return WalletReply::read(response.body, &walletrecovery::pendingIds, "move");
}

void Wallet::Impl::apply(WalletReply const& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  reply.applyTo(m_state);
}

std::vector<Wallet::Voucher> Wallet::Impl::vouchers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.vouchers;
}

void Wallet::Impl::showReleased() {
  std::vector<std::string> const pending = walletrecovery::pendingIds();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.hidePending(pending);
}

Wallet::Impl::Listing Wallet::Impl::listing(Wallet const& wallet, std::string const& voucherId) {
  Impl& impl = *wallet.m_impl;
  std::lock_guard<std::mutex> lock(impl.m_mutex);
  if (!impl.m_state.vouchersListed) return UNKNOWN;
  for (Voucher const& voucher : impl.m_state.serverVouchers)
    if (voucher.getId() == voucherId) return LISTED;
  return NOT_LISTED;
}

void Wallet::Impl::enqueue(IdentityBase* source, std::function<void()> const& task,
                           std::function<void()> const& refused) {
  IdentityHold sourceHold(source);
  if (sourceHold.refused()) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The wallet or its identity is gone: nothing sent");
    refused();
    return;
  }
  if (!m_calls.push(Call{task, refused, std::move(sourceHold)})) return;
  bool started = false;
  try {
    started = startWithIdentity(m_workers, m_identity, [this]() { drain(); });
  } catch (...) {
    // Only this call was queued: it fails with the kit's exception.
    m_calls.refuse();
    throw;
  }
  if (started) return;
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "The wallet or its identity is gone: nothing sent");
  for (Call const& call : m_calls.refuse()) call.refused();
}

void Wallet::Impl::drain() {
  m_calls.drain([](Call const& call) { call.task(); });
}

void Wallet::Impl::fetch(FetchSuccess const& onSuccess, Failure const& onError) {
  std::string const provider = m_provider;
  std::string const account = signedInAccount(*m_identity);
  enqueue(nullptr, [this, account, provider, onSuccess, onError]() {
    if (m_workers.stopping()) return;
    // The wallet of the account signed in at the call, or none: after a switch
    // the repeat after a 401 would read the other account's.
    AccountBoundIdentity bound(*m_identity, account, "the fetch's account is not signed in");
    answeringFailures(m_workers, onError, [&] {
      WalletReply const reply = requestState(bound, provider);
      m_workers.post([this, reply, onSuccess]() {
        apply(reply);
        if (!onSuccess) return;
        // Copies: the game may let the wallet go inside the call.
        std::vector<Balance> balances;
        std::vector<Voucher> vouchers;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          balances = m_state.balances;
          vouchers = m_state.vouchers;
        }
        onSuccess(balances, vouchers);
      });
    });
  }, [this, onError]() {
    if (onError) m_workers.post([onError]() { onError(-1, IDENTITY_GONE); });
  });
}

void Wallet::Impl::consume(std::string const& account, std::string const& voucherId, ConsumeSuccess const& onSuccess,
                           Failure const& onError, bool uncertain) {
  std::string const provider = m_provider;
  enqueue(nullptr, [this, account, provider, voucherId, onSuccess, onError, uncertain]() {
    if (m_workers.stopping()) return;
    // Each path ends with its answer, or the send again that answers later:
    // anything leaving before that (a failed allocation, a game's log listener
    // that throws) answers now. The outcome is unknown, so the id stays pending.
    int retryStatus = 0;
    auto const unknown = [this, voucherId, onError] {
      if (onError) m_workers.post([onError, voucherId]() { onError(-1, voucherId); });
    };
    bool const sentAgain = answerOnThrow(unknown, [&] {
      // Another account's token would make the server refuse an id it does not
      // know, and that account's wallet would then read as the voucher consumed:
      // refused here (-1), the consume is sent again until its account is back.
      AccountBoundIdentity bound(*m_identity, account, "the consume's account is not signed in");
      auto const succeed = [this, voucherId, onSuccess](WalletReply const& reply) {
        m_workers.post([this, reply, voucherId, onSuccess]() {
          apply(reply);
          if (onSuccess) onSuccess(voucherId, vouchers());
        });
      };
      int status = 0;
      try {
        succeed(requestConsume(bound, provider, voucherId));
        return false;
      } catch (Exception const& e) {
        status = e.getStatus();
      }
      if (uncertain && isRefusal(status)) {
        // An earlier attempt may have consumed it and lost its answer: the wallet tells.
        try {
          WalletReply const state = requestState(bound, provider);
          if (state.listsVouchers() && !state.lists(voucherId)) {
            LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Consume voucher %s refused (%d): consumed by an earlier attempt",
                     voucherId.c_str(), status);
            succeed(state);
            return false;
          }
        } catch (Exception const& e) {
          // Still unknown: asked again below.
          if (!isFinal(e.getStatus())) status = e.getStatus();
        }
      }
      if (isFinal(status)) {
        if (onError) m_workers.post([onError, status, voucherId]() { onError(status, voucherId); });
        return false;
      }
      // Dropped with every other result when the wallet goes. The last statement:
      // once the send again is scheduled, it answers the call.
      m_workers.postDelay(CONSUME_RETRY_SECONDS, [this, account, voucherId, onSuccess, onError]() {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Consume voucher %s sent again", voucherId.c_str());
        try {
          consume(account, voucherId, onSuccess, onError, true);
        } catch (std::exception const& e) {
          // No worker: nobody else is left to answer this call. Its outcome is
          // unknown, so the id stays pending for a later run to settle.
          LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Consume voucher %s not sent again: %s", voucherId.c_str(),
                   e.what());
          if (onError) onError(-1, voucherId);
        }
      });
      retryStatus = status;
      return true;
    });
    if (!sentAgain) return;
    // After the send again is scheduled (tests wait for this record), and outside
    // the answer above: the call is the send again's to answer now.
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Consume voucher %s failed (%d): sent again in %.0f s", voucherId.c_str(),
             retryStatus, CONSUME_RETRY_SECONDS);
  }, [this, voucherId, onError]() {
    // No later send can reach the server either: the call is answered now, and
    // the id stays in the recovery record.
    if (onError) m_workers.post([onError, voucherId]() { onError(-1, voucherId); });
  });
}

void Wallet::Impl::move(Identity& source, MoveSuccess const& onSuccess, Failure const& onError) {
  std::string const provider = m_provider;
  Identity* const sourceIdentity = &source;
  // The game's object is handed back to the game only; the worker reads the token
  // from the implementation it holds.
  IdentityBase* const sourceBase = source.getIdentityBase();
  std::string const account = signedInAccount(*m_identity);
  enqueue(sourceBase, [this, account, provider, sourceIdentity, sourceBase, onSuccess, onError]() {
    if (m_workers.stopping()) return;
    // The source's wallet goes into the account the game asked for, or nowhere.
    AccountBoundIdentity bound(*m_identity, account, "the move's account is not signed in");
    // A failure answers with its own message: the source account's token never leaves here.
    answeringFailures(m_workers, onError, [&] {
      WalletReply const reply = requestMove(bound, provider, *sourceBase);
      m_workers.post([this, reply, sourceIdentity, onSuccess]() {
        apply(reply);
        std::string const provider = m_provider;
        if (onSuccess) onSuccess(sourceIdentity, provider);
      });
    });
  }, [this, onError]() {
    if (onError) m_workers.post([onError]() { onError(-1, IDENTITY_GONE); });
  });
}

void Wallet::Impl::release() {
  Impl* const self = this;
  m_workers.release([self]() { delete self; });
}

Wallet::Wallet(Identity& identity, std::string const& paymentProvider)
    : m_impl(new Impl(identity, paymentProvider)) {}

Wallet::~Wallet() { m_impl->release(); }

void Wallet::fetch() { m_impl->apply(m_impl->requestState(*m_impl->m_identity, m_impl->m_provider)); }

void Wallet::consumeVoucher(std::string const& voucherId) {
  m_impl->apply(m_impl->requestConsume(*m_impl->m_identity, m_impl->m_provider, voucherId));
}

void Wallet::move(Identity& source) {
  m_impl->apply(m_impl->requestMove(*m_impl->m_identity, m_impl->m_provider, *source.getIdentityBase()));
}

void Wallet::fetch(FetchSuccess const& onSuccess, Failure const& onError) { m_impl->fetch(onSuccess, onError); }

void Wallet::consumeVoucher(std::string const& voucherId, ConsumeSuccess const& onSuccess, Failure const& onError) {
  m_impl->consume(signedInAccount(*m_impl->m_identity), voucherId, onSuccess, onError);
}

void Wallet::move(Identity& source, MoveSuccess const& onSuccess, Failure const& onError) {
  m_impl->move(source, onSuccess, onError);
}

std::vector<Wallet::Balance> const& Wallet::getBalances() const { return m_impl->m_state.balances; }

std::vector<Wallet::Voucher> const& Wallet::getVouchers() const { return m_impl->m_state.vouchers; }

float Wallet::getPurchaseLimit() const { return m_impl->m_state.purchaseLimit; }

void Wallet::setPaymentProvider(std::string const& paymentProvider) { m_impl->m_provider = paymentProvider; }

std::string const& Wallet::getPaymentProviderName() const { return m_impl->m_provider; }

std::vector<std::string> Wallet::getUnconsumedVouchers() const { return walletrecovery::pendingIds(); }

void Wallet::saveUnconsumedVoucher(std::string const& voucherId) { walletrecovery::save(voucherId); }

void Wallet::removeUnconsumedVoucher(std::string const& voucherId) {
  walletrecovery::remove(voucherId);
  m_impl->showReleased();
}

}  // namespace vnt
