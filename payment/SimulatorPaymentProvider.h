#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <string>

#include "payment/PaymentProvider.h"

namespace vnt {
namespace payment {

// The store of this platform: "Simulator" asks the player in an alert dialog
// (pf::AlertBox) whether to buy or restore. Without a presenter installed by the
// game, the platform's alert answers Cancel, so nothing is bought.
//
// Each purchase question keeps its own product until its answer. Answers come
// from the alert's worker and are handed to the host's thread; an answer that
// arrives after the simulator is gone is dropped.
class SimulatorPaymentProvider : public PaymentProvider {
 public:
  explicit SimulatorPaymentProvider(Catalog& catalog);
  ~SimulatorPaymentProvider() override;

  static std::string getProviderName();
  static bool isPaymentSupported();

  std::string getName() const override;
  // A fresh UUID, the question shown in a later update pass; "" with
  // PURCHASE_FAILED already delivered for a product not in the catalog. The
  // receipt of a purchase carries the product's provider id ("productId") and
  // this UUID ("transactionId"), which tells the server one purchase from
  // another when its verification is sent again.
  std::string startPurchase(PaymentTransaction const& transaction) override;
  void finishPurchase(PaymentTransaction const& transaction) override;
  int getRestoreType() override;
  bool isFeatureAvailable(Feature feature) override;
  bool validReceipt(PaymentTransaction const& transaction) override;
  void restorePurchases() override;

  struct Anchor;

 protected:
  // Price texts and names for the store's view of each product.
  void initializeProvider() override;

 private:
  class Question;
  friend class Question;

  void showDialog(lang::Ptr<Question> const& question, std::string const& message);
  void onPurchaseSuccess(Catalog::Product const& product, std::string const& transactionId);
  void onPurchaseCancel(Catalog::Product const& product);
  void onRestoreAnswer(bool ok);

  std::shared_ptr<Anchor> m_anchor;  // host's thread; cleared by the destructor
};

}  // namespace payment
}  // namespace vnt
