#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>
#include <string>

#include "lang/Event.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "payment/PaymentTransactionFSM.h"
#include "payment/PaymentTransactionListener.h"
#include "vnt/Catalog.h"
#include "vnt/Payment.h"

namespace util {
class JSON;
}

namespace vnt {
namespace payment {

// One purchase of one product through one store provider, from the game's ask to
// the end with the store, its server verification included. Owns its state
// machine and a one-shot timer on the host's update clock, and writes and reads
// its saved form (the recovery record's entry). It talks to nobody but its
// listener, which turns its requests into provider and handler calls and feeds
// their results back as events.
//
// Threads: the host's thread (the local purchase handler's verdict arrives on its
// worker while the host's thread waits inside setToPurchased). No lock.
class PaymentTransaction : public lang::Object, public PaymentTransactionActions {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;
  typedef std::map<std::string, std::string> ReceiptData;

  // A new purchase: a fresh UUID as id, PURCHASE_FAILED, in Purchasing. Nothing
  // is saved and the listener is not called.
  PaymentTransaction(PaymentTransactionListener& listener, std::string const& providerName,
                     Catalog::Product const& product);
  // Read back from its saved form under `id`, in the saved state, without running
  // its Entry. Throws util::JSON's exceptions for a missing or mistyped member and
  // statemap::IndexOutOfBoundsException for a state outside 0..6.
  PaymentTransaction(PaymentTransactionListener& listener, std::string const& id, util::JSON const& json);
  ~PaymentTransaction() override;

  // Events; one the current state does not accept throws
  // statemap::TransitionUndefinedException and changes nothing.
  void uiDismissed();
  void confirm(PurchaseStatus status, std::string const& purchaseId, ReceiptData const& receiptData);
  void fail(PurchaseStatus status, std::string const& purchaseId, ReceiptData const& receiptData);
  void close(PurchaseStatus status);
  void connectionError();
  void accept();
  void timeout();
  // Resumes after a restart: Timeout.
  void restart();

  std::string const& getId() const;
  std::string const& getProviderName() const;
  std::string const& getVoucherId() const;
  std::string const& getReceiptId() const;
  std::string const& getPurchaseId() const;
  // The account that bought it: its verification and settlement go out under
  // that account's token only. Empty when no account bought it (local checks, a
  // device identity, or a saved form without "account").
  std::string const& getAccount() const;
  // The account of a saved form (toJSON), read before it is loaded.
  static std::string accountOf(util::JSON const& saved);
  Catalog::Product const& getProduct() const;
  ReceiptData const& getReceiptData() const;
  PurchaseStatus getPurchaseStatus() const;
  // The current state's id (0..6).
  int getState() const;

  void setId(std::string const& id);
  void setReceiptId(std::string const& receiptId);
  void setVoucherId(std::string const& voucherId);
  void setAccount(std::string const& account);
  // Stores the status without reporting it.
  void setPurchaseStatus(PurchaseStatus status);

  // Actions of the state machine.
  void setPurchaseId(std::string const& purchaseId) override;
  void setReceiptData(ReceiptData const& receiptData) override;
  void reportPurchaseStatus(PurchaseStatus status) override;
  // Reports PURCHASE_WAITING on the first connection error only.
  void reportConnectionError() override;
  bool finalStatusReported() const override;
  void saveTransaction() override;
  void finishTransaction() override;
  void setToPurchased() override;
  void setToPending() override;
  void setToConfirmed() override;
  // Each arming has an event of its own: a call queued by an earlier arming, or
  // before clearTimer, never reaches timeout.
  void startTimer(float seconds) override;
  void clearTimer() override;

  util::JSON toJSON() const;

 private:
  lang::event::Event<void()> m_timerEvent;
  PaymentTransactionListener& m_listener;
  std::string m_id;
  std::string m_providerName;
  std::string m_voucherId;
  Catalog::Product m_product;
  std::string m_receiptId;
  std::unique_ptr<PaymentTransactionFSM> m_fsm;
  PurchaseStatus m_purchaseStatus;
  std::string m_purchaseId;
  std::string m_account;
  ReceiptData m_receiptData;
  lang::Ptr<lang::event::Link> m_timerLink;
  bool m_connectionErrorReported;
  bool m_finalStatusReported;
};

}  // namespace payment
}  // namespace vnt
