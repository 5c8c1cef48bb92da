// The records that carry a purchase between provider, queue, payment service and
// game.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "util/JSON.h"
#include "vnt/Catalog.h"
#include "vnt/Payment.h"
#include "vnt/payment/ProviderPurchase.h"
#include "vnt/payment/Purchase.h"

namespace {

using Info = vnt::Payment::Info;
using vnt::payment::Purchase;

// Statuses 0 and 8 are the ends of the named range and 6 lies inside it. 9 is the first value past
// the end, and -1 and 1000 lie further out on either side, so those three must give the undefined
// text.
TEST(PurchaseStatus, NamesTheNineStatusesAndNothingElse) {
  struct Case {
    int status;
    char const* text;
  } const cases[] = {{0, "PURCHASE_SUCCEEDED"}, {6, "PURCHASE_WAITING"},   {8, "PURCHASE_VERIFIED"},
                     {9, "PURCHASE_UNDEFINED"}, {-1, "PURCHASE_UNDEFINED"}, {1000, "PURCHASE_UNDEFINED"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.status);
    // The cast lets integers without an enumerator reach both functions, which must agree on the
    // text for each row.
    Info::PurchaseStatus const status = static_cast<Info::PurchaseStatus>(c.status);
    EXPECT_EQ(c.text, Purchase::statusToString(status));
    EXPECT_EQ(c.text, Info::statusToString(status));
  }
}

TEST(Purchase, KeepsProductAndTransactionIdsApart) {
  Purchase const empty;
  EXPECT_EQ(Info::PURCHASE_FAILED, empty.getStatus());
  // The joined string is empty only if all five parts are, so one check covers every id of a
  // default purchase.
  EXPECT_EQ("", empty.getTransactionId() + empty.getProductId() + empty.getReceiptId() + empty.getPurchaseId() +
                    empty.getVoucherId());

  // The product id is the first string argument, the transaction id the second.
  Purchase const full(Info::PURCHASE_PENDING, "product", "transaction", "receipt", "purchase", "voucher");
  EXPECT_EQ(Info::PURCHASE_PENDING, full.getStatus());
  EXPECT_EQ("product", full.getProductId());
  EXPECT_EQ("transaction", full.getTransactionId());
  EXPECT_EQ("receipt", full.getReceiptId());
  EXPECT_EQ("purchase", full.getPurchaseId());
  EXPECT_EQ("voucher", full.getVoucherId());

  // With a single string argument, that string is the product id and the transaction id stays
  // empty.
  Purchase const failed(Info::PURCHASE_FAILED, "product");
  EXPECT_EQ("product", failed.getProductId());
  EXPECT_EQ("", failed.getTransactionId());
}

TEST(PaymentInfo, InfoAndItsCopiesOutliveTheirSources) {
  std::unique_ptr<Purchase> purchase(
      new Purchase(Info::PURCHASE_SUCCEEDED, "product", "transaction", "receipt", "purchase", "voucher"));
  std::unique_ptr<Info> info(new Info(*purchase));
  // Destroyed before the copy is made, so both info and copy must hold their own strings.
  purchase.reset();
  Info const copy(*info);
  // Bound while info still exists and read after its reset: if copy shared storage owned by info,
  // the reference would dangle.
  std::string const& productId = copy.getProductId();
  info.reset();
  EXPECT_EQ(Info::PURCHASE_SUCCEEDED, copy.getStatus());
  EXPECT_EQ("product", productId);
  EXPECT_EQ("transaction", copy.getTransactionId());
  EXPECT_EQ("receipt", copy.getReceiptId());
  EXPECT_EQ("purchase", copy.getPurchaseId());
  EXPECT_EQ("voucher", copy.getVoucherId());
}

TEST(ProviderPurchase, ShortFormHasNoStoreIdOrReceipt) {
  util::JSON json;
  json.parse(R"({"productId":"gems","productType":"CURRENCY"})");
  vnt::Catalog::Product const product(json);
  vnt::payment::ProviderPurchase const failed(Info::PURCHASE_CANCELED, product);
  EXPECT_EQ(Info::PURCHASE_CANCELED, failed.getStatus());
  EXPECT_EQ("gems", failed.getProduct().getId());
  EXPECT_EQ("", failed.getTransactionId());
  EXPECT_TRUE(failed.getReceiptData().empty());

  // The receipt's "p" differs from the product's "gems", which shows that the receipt data is kept
  // as passed and not filled from the product.
  vnt::payment::ProviderPurchase const done(Info::PURCHASE_SUCCEEDED, product, "store-1", {{"productId", "p"}});
  EXPECT_EQ("store-1", done.getTransactionId());
  EXPECT_EQ("p", done.getReceiptData().at("productId"));
}

}  // namespace
