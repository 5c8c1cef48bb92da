// libFuzzer target over the payment queue's recovery record: any JSON text
// stored as "recovery", then loadRecoveryData, restart (with a handler that only
// records) and one save. Nothing escapes; every entry that reads back as a
// transaction is loaded, in name order; every other entry is still in the record
// afterwards, unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "io/FolderRoots.h"
#include "payment/PaymentProvider.h"
#include "payment/PaymentQueue.h"
#include "payment/PaymentQueueListener.h"
#include "payment/PaymentTransaction.h"
#include "payment/PurchaseHandler.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Catalog.h"

namespace {

using vnt::payment::PaymentTransaction;

// abort() ends the process, which libFuzzer reports as a crash of the current input; unlike
// assert, it also works in a build with NDEBUG.
void check(bool holds, char const* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Implements both listener interfaces, so the same type can be given to the queue and to the
// transactions that are built below only to see whether an entry reads.
class NullListener : public vnt::payment::PaymentQueueListener, public vnt::payment::PaymentTransactionListener {
 public:
  void onPaymentQueueInitialized(bool) override {}
  void onPaymentTransactionUpdated(vnt::payment::Purchase const&) override {}
  void onPurchaseLimitExceeded() override {}
  void saveTransaction(PaymentTransaction&) override {}
  void finishTransaction(PaymentTransaction&) override {}
  void setToPurchased(PaymentTransaction&) override {}
  void setToPending(PaymentTransaction&) override {}
  void setToConfirmed(PaymentTransaction&) override {}
  void reportStatus(PaymentTransaction&) override {}
};

// Takes every step and never answers.
class RecordingHandler : public vnt::payment::PurchaseHandler {
 public:
  void availableLimit(LimitCallback const&) override { ++steps; }
  void validate(PaymentTransaction&, ResultCallback const&) override { ++steps; }
  void pending(PaymentTransaction&, ResultCallback const&) override { ++steps; }
  void confirm(PaymentTransaction&, ResultCallback const&) override { ++steps; }
  void fail(PaymentTransaction&, ResultCallback const&) override { ++steps; }
  int steps = 0;
};

class QuietProvider : public vnt::payment::PaymentProvider {
 public:
  using PaymentProvider::PaymentProvider;
  std::string getName() const override { return "Simulator"; }
  std::string startPurchase(PaymentTransaction const&) override { return ""; }
  void finishPurchase(PaymentTransaction const&) override {}
  bool isFeatureAvailable(Feature) override { return false; }

 protected:
  void initializeProvider() override {}
};

char const* const SECTION = "com.velko.payment";

// Returns the data folder and, on the first call, creates it: the static is initialised once, so
// later inputs in the same process share the folder. mkdtemp writes the final name into pattern,
// which must therefore be a writable array. The first call also sets the application data path, so
// it has to come before the registry is used.
std::string folder() {
  static std::string const path = [] {
    char pattern[] = "/tmp/vnt-recovery-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    io::detail::setAppdataPath(pattern);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  // The claims' lock files of earlier inputs' entries, which stayed in their record.
  for (auto const& entry : std::filesystem::directory_iterator(folder()))
    if (entry.path().filename().string().rfind("payment-", 0) == 0) std::filesystem::remove(entry.path());
  util::JSON stored;
  try {
    stored.parse(std::string(reinterpret_cast<char const*>(data), size));
  } catch (util::JSON::ParseError const&) {
    // Text that is not JSON ends here, before the registry is touched.
    return 0;
  }
  {
    util::RegistryAccessor accessor;
    // One process runs many inputs, so the registry is emptied first: what the run of an earlier
    // input saved must not reach this one.
    accessor.registry() = std::map<std::string, util::JSON>();
    accessor.registry()[SECTION]["recovery"] = stored;
  }
  // As the file gave it back: text keeps what JSON text can carry.
  {
    util::RegistryAccessor accessor;
    stored = accessor.registry().get(SECTION).get("recovery");
  }

  // What must load, and what must stay as it is.
  std::vector<std::string> readable;
  std::map<std::string, util::JSON> unreadable;
  // A record of another shape must load nothing. For example {"version":2,"transactions":{"a":{}}}
  // leaves both lists empty, so the check after loading wants an empty queue.
  if (stored.isObject() && stored.hasNumber("version") && stored.get("version").getInt64() == 1 &&
      stored.hasObject("transactions")) {
    NullListener probe;
    for (auto const& entry : stored.getObject("transactions")) {
      // An entry without a name goes into neither list: the queue must not load it, and whether it
      // stays in the record is not checked.
      if (entry.first.empty()) continue;
      try {
        // The constructor decides what counts as readable, by throwing or not. The queue is thus
        // measured against the transaction's own parsing, and a change of the entry format needs
        // no change here.
        lang::Ptr<PaymentTransaction> const t(new PaymentTransaction(probe, entry.first, entry.second));
        readable.push_back(entry.first);
      } catch (std::exception const&) {
        unreadable[entry.first] = entry.second;
      }
    }
  }

  vnt::Catalog catalog("[]");
  lang::Ptr<QuietProvider> provider(new QuietProvider(catalog));
  lang::Ptr<RecordingHandler> handler(new RecordingHandler());
  NullListener listener;
  lang::Ptr<vnt::payment::PaymentQueue> queue(new vnt::payment::PaymentQueue(listener, *provider, *handler));
  queue->loadRecoveryData();
  std::vector<std::string> loaded;
  for (auto const& t : queue->getTransactions()) loaded.push_back(t->getId());
  // Whole vectors are compared, so a missing, an extra, a doubled or a misplaced entry fails.
  check(loaded == readable, "the readable entries are not the ones loaded");

  queue->restart();
  util::JSON product;
  product.parse(R"({"productId":"gems","productType":"CURRENCY"})");
  // The input may have loaded nothing, and back() on an empty list is undefined. Starting a
  // purchase first gives the save below a transaction to work on.
  queue->startPurchase(provider.ptr(), vnt::Catalog::Product(product));
  queue->saveTransaction(*queue->getTransactions().back());

  util::RegistryAccessor accessor;
  util::JSON const& record = accessor.registry().get(SECTION).get("recovery");
  // This holds whatever was stored: after an input such as 7, or an object of version 2, the save
  // must leave a record of version 1.
  check(record.getInt64("version") == 1, "the record is not of version 1 after a save");
  util::JSON const& transactions = record.get("transactions");
  for (auto const& entry : unreadable)
    check(transactions.has(entry.first) && transactions.get(entry.first) == entry.second,
          "an unreadable entry did not stay as it was");
  // Only the presence of a loaded entry is asked for, not equal content as for the unreadable
  // ones, since the queue may write it back in its own form.
  for (std::string const& id : readable) check(transactions.has(id), "a loaded entry left the record");
  return 0;
}
