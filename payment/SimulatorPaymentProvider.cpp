#include "payment/SimulatorPaymentProvider.h"

#include <exception>
#include <sstream>
#include <vector>

#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "payment/PaymentTransaction.h"
#include "pf/AlertBox.h"
#include "pf/UUID.h"
#include "vnt/MainThread.h"

namespace vnt {
namespace payment {

struct SimulatorPaymentProvider::Anchor {
  SimulatorPaymentProvider* simulator;
};

namespace {

char const* const TITLE = "Payment Simulator";

// What a restore reports; nothing adds to it.
std::vector<std::string> const m_restorable;

}  // namespace

// One open question: a purchase with its own product, or the restore. It keeps
// itself alive until the alert has answered, then hands the answer to the host's
// thread, where it reaches the simulator only if that still exists.
class SimulatorPaymentProvider::Question : public pf::AlertBoxListener {
 public:
  // A purchase question with the purchase's id; `product` null for the
  // restore question.
  Question(std::shared_ptr<Anchor> const& anchor, Catalog::Product const* product,
           std::string const& transactionId = std::string())
      : m_anchor(anchor),
        m_product(product ? new Catalog::Product(*product) : nullptr),
        m_transactionId(transactionId),
        m_box(new pf::AlertBox()) {}

  // Without a dialog there is no consent: the question is answered Cancel.
  void show(std::string const& message) {
    // Alive until the alert has answered; a question never shown just goes.
    m_self = this;
    try {
      m_box->show(TITLE, message, pf::AlertBox::BUTTONS_OK_CANCEL, this);
    } catch (std::exception const& e) {
      LANG_LOG("PaymentSimulator", lang::log::PRIORITY_ERROR, "Showing the question failed: %s", e.what());
      dialogDismissed(m_box.ptr(), pf::AlertBox::RESULT_CANCEL);
    }
  }

  // On the alert's worker.
  void dialogDismissed(pf::AlertBox*, pf::AlertBox::Result result) override {
    lang::Ptr<Question> const self = m_self;
    m_self = nullptr;
    bool const ok = result == pf::AlertBox::RESULT_OK;
    lang::event::post(lang::event::RUN, lang::event::RunFunction([self, ok] { self->answered(ok); }));
  }

 private:
  // On the host's thread.
  void answered(bool ok) {
    SimulatorPaymentProvider* const simulator = m_anchor->simulator;
    if (!simulator) return;
    if (!m_product) {
      simulator->onRestoreAnswer(ok);
    } else if (ok) {
      simulator->onPurchaseSuccess(*m_product, m_transactionId);
    } else {
      simulator->onPurchaseCancel(*m_product);
    }
  }

  std::shared_ptr<Anchor> const m_anchor;
  std::unique_ptr<Catalog::Product> const m_product;
  std::string const m_transactionId;
  // A box of its own: the alert's worker ends with it, and no box outlives its
  // last question.
  lang::Ptr<pf::AlertBox> const m_box;
  lang::Ptr<Question> m_self;  // from show() until the alert has answered
};

SimulatorPaymentProvider::SimulatorPaymentProvider(Catalog& catalog)
    : PaymentProvider(catalog), m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

SimulatorPaymentProvider::~SimulatorPaymentProvider() { m_anchor->simulator = nullptr; }

std::string SimulatorPaymentProvider::getProviderName() { return "Simulator"; }

bool SimulatorPaymentProvider::isPaymentSupported() { return true; }

std::string SimulatorPaymentProvider::getName() const { return getProviderName(); }

void SimulatorPaymentProvider::initializeProvider() {
  std::vector<Catalog::Product> products = getCatalog();
  for (Catalog::Product& product : products) {
    std::ostringstream price;
    price << product.getReferencePrice();
    std::string priceText = price.str();
    std::string name = product.getReferenceName();
    std::map<std::string, std::string>& data = product.getProviderData();
    if (data.count("price")) priceText = data["price"];
    if (data.count("name")) name = data["name"];
    product.setProviderInfo(name, priceText, product.getReferenceName());
  }
  setCatalog(products);
  initializationDone(PROVIDER_READY);
}

std::string SimulatorPaymentProvider::startPurchase(PaymentTransaction const& transaction) {
  Catalog::Product const product = transaction.getProduct();
  std::string const id = pf::UUID().generateUUID();
  bool known = false;
  for (Catalog::Product const& p : getCatalog()) known = known || p.getId() == product.getId();
  if (!known) {
    LANG_LOG("PaymentSimulator", lang::log::PRIORITY_ERROR, "ProductId: %s not found", product.getId().c_str());
    purchaseFailed(product, Payment::Info::PURCHASE_FAILED);
    return std::string();
  }
  lang::Ptr<Question> const question(new Question(m_anchor, &product, id));
  std::string const message = "Confirm purchase of " + product.getId();
  // Shown in the next pass, after the queue has taken the returned id.
  vnt::runOnMainThread(static_cast<PaymentProvider*>(this), [this, question, message] { showDialog(question, message); });
  return id;
}

void SimulatorPaymentProvider::showDialog(lang::Ptr<Question> const& question, std::string const& message) {
  question->show(message);
}

void SimulatorPaymentProvider::finishPurchase(PaymentTransaction const& transaction) {
  LANG_LOG("SimulatorPaymentProvider", lang::log::PRIORITY_DEBUG, "finishPurchase(%s)",
           transaction.getProduct().getId().c_str());
}

int SimulatorPaymentProvider::getRestoreType() { return 1; }

bool SimulatorPaymentProvider::isFeatureAvailable(Feature feature) { return feature == FEATURE_RESTORE; }

bool SimulatorPaymentProvider::validReceipt(PaymentTransaction const&) { return true; }

void SimulatorPaymentProvider::restorePurchases() {
  lang::Ptr<Question> const question(new Question(m_anchor, nullptr));
  question->show("Restore non-consumable items");
}

void SimulatorPaymentProvider::onPurchaseSuccess(Catalog::Product const& product, std::string const& transactionId) {
  std::map<std::string, std::string> const receipt{{"productId", product.getProviderId()},
                                                   {"transactionId", transactionId}};
  purchaseDone(product, Payment::Info::PURCHASE_SUCCEEDED, std::string(), receipt);
}

void SimulatorPaymentProvider::onPurchaseCancel(Catalog::Product const& product) {
  purchaseFailed(product, Payment::Info::PURCHASE_CANCELED);
}

void SimulatorPaymentProvider::onRestoreAnswer(bool ok) {
  if (ok) {
    restoreDone(m_restorable);
  } else {
    restoreFailed();
  }
}

}  // namespace payment
}  // namespace vnt
