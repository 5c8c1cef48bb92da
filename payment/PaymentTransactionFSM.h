#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "payment/Statemap.h"
#include "vnt/Payment.h"

namespace vnt {
namespace payment {

// What the state machine asks of the transaction it drives (PaymentTransaction
// implements it; tests drive the machine alone through a recording one).
class PaymentTransactionActions {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;

  // Seconds of update time to wait for the store after its dialog was dismissed,
  // and before a server step that met a connection error is tried again.
  static constexpr float PURCHASE_TIMEOUT = 6.0f;
  static constexpr float CONNECTION_RETRY_TIMEOUT = 5.0f;

  virtual void saveTransaction() = 0;
  virtual void finishTransaction() = 0;
  virtual void setToPurchased() = 0;
  virtual void setToPending() = 0;
  virtual void setToConfirmed() = 0;
  virtual void reportPurchaseStatus(PurchaseStatus status) = 0;
  virtual void reportConnectionError() = 0;
  // Whether a status other than PURCHASE_PENDING and PURCHASE_WAITING has been
  // reported: a close reports its status only when none was.
  virtual bool finalStatusReported() const = 0;
  virtual void setPurchaseId(std::string const& purchaseId) = 0;
  virtual void setReceiptData(std::map<std::string, std::string> const& receiptData) = 0;
  virtual void startTimer(float seconds) = 0;
  virtual void clearTimer() = 0;

 protected:
  ~PaymentTransactionActions() = default;
};

class PaymentTransactionFSM;

// A state of the transaction; each event it does not handle throws
// statemap::TransitionUndefinedException and leaves the state as it was.
class PaymentTransactionState : public statemap::State {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;
  typedef std::map<std::string, std::string> ReceiptData;

  PaymentTransactionState(char const* name, int id) : statemap::State(name, id) {}

  virtual void Entry(PaymentTransactionFSM& context) const;
  virtual void Exit(PaymentTransactionFSM& context) const;
  virtual void Accept(PaymentTransactionFSM& context) const;
  virtual void Close(PaymentTransactionFSM& context, PurchaseStatus status) const;
  virtual void Confirm(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
                       ReceiptData const& receiptData) const;
  virtual void ConnectionError(PaymentTransactionFSM& context) const;
  virtual void Fail(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
                    ReceiptData const& receiptData) const;
  virtual void Timeout(PaymentTransactionFSM& context) const;
  virtual void UIDismissed(PaymentTransactionFSM& context) const;

 protected:
  virtual void Default(PaymentTransactionFSM& context) const;
};

// Timeout is ignored in every state that does not handle it.
class Transaction_Default : public PaymentTransactionState {
 public:
  using PaymentTransactionState::PaymentTransactionState;
  void Timeout(PaymentTransactionFSM& context) const override;
};

class Transaction_Purchasing : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Exit(PaymentTransactionFSM& context) const override;
  void Confirm(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
               ReceiptData const& receiptData) const override;
  void Fail(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
            ReceiptData const& receiptData) const override;
  void Timeout(PaymentTransactionFSM& context) const override;
  void UIDismissed(PaymentTransactionFSM& context) const override;
};

class Transaction_Pending : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
  void Accept(PaymentTransactionFSM& context) const override;
  void Close(PaymentTransactionFSM& context, PurchaseStatus status) const override;
  void Confirm(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
               ReceiptData const& receiptData) const override;
  void ConnectionError(PaymentTransactionFSM& context) const override;
  void Fail(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
            ReceiptData const& receiptData) const override;
  void Timeout(PaymentTransactionFSM& context) const override;
};

class Transaction_PendingAccepted : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
  void Confirm(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
               ReceiptData const& receiptData) const override;
  void Fail(PaymentTransactionFSM& context, PurchaseStatus status, std::string const& purchaseId,
            ReceiptData const& receiptData) const override;
};

class Transaction_WaitingAccept : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
  void Exit(PaymentTransactionFSM& context) const override;
  void Accept(PaymentTransactionFSM& context) const override;
  void Close(PaymentTransactionFSM& context, PurchaseStatus status) const override;
  void ConnectionError(PaymentTransactionFSM& context) const override;
  void Timeout(PaymentTransactionFSM& context) const override;
};

class Transaction_ClosingPending : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
  void Exit(PaymentTransactionFSM& context) const override;
  void Close(PaymentTransactionFSM& context, PurchaseStatus status) const override;
  void ConnectionError(PaymentTransactionFSM& context) const override;
  void Timeout(PaymentTransactionFSM& context) const override;
};

class Transaction_Confirming : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
  void Exit(PaymentTransactionFSM& context) const override;
  void Close(PaymentTransactionFSM& context, PurchaseStatus status) const override;
  void ConnectionError(PaymentTransactionFSM& context) const override;
  void Timeout(PaymentTransactionFSM& context) const override;
};

class Transaction_Closed : public Transaction_Default {
 public:
  using Transaction_Default::Transaction_Default;
  void Entry(PaymentTransactionFSM& context) const override;
};

// The state objects, shared by every transaction; their ids are what a saved
// transaction stores.
namespace Transaction {
extern Transaction_Purchasing const Purchasing;          // 0
extern Transaction_Pending const Pending;                // 1
extern Transaction_PendingAccepted const PendingAccepted;  // 2
extern Transaction_WaitingAccept const WaitingAccept;    // 3
extern Transaction_ClosingPending const ClosingPending;  // 4
extern Transaction_Confirming const Confirming;          // 5
extern Transaction_Closed const Closed;                  // 6
}  // namespace Transaction

// The machine of one transaction. Neither constructor runs an Entry. Events run
// on the caller's thread; the machine holds no lock.
class PaymentTransactionFSM : public statemap::FSMContext {
 public:
  typedef Payment::Info::PurchaseStatus PurchaseStatus;

  static int const MIN_INDEX = 0;
  static int const MAX_INDEX = 6;

  // In Purchasing.
  explicit PaymentTransactionFSM(PaymentTransactionActions& owner);
  PaymentTransactionFSM(PaymentTransactionActions& owner, PaymentTransactionState const& state);
  ~PaymentTransactionFSM() override;

  void enterStartState() override;

  PaymentTransactionActions& getOwner() { return m_owner; }
  // Throws statemap::StateUndefinedException while a transition's actions run.
  PaymentTransactionState const& getState() const;

  // The state with that id; statemap::IndexOutOfBoundsException outside 0..6.
  static PaymentTransactionState const& valueOf(int stateId);

  void UIDismissed();
  void Confirm(PurchaseStatus status, std::string const& purchaseId,
               std::map<std::string, std::string> const& receiptData);
  void Fail(PurchaseStatus status, std::string const& purchaseId,
            std::map<std::string, std::string> const& receiptData);
  void Close(PurchaseStatus status);
  void ConnectionError();
  void Timeout();
  void Accept();

 private:
  PaymentTransactionActions& m_owner;
};

}  // namespace payment
}  // namespace vnt
