// Quick start: sign the player in, read what the cloud knows about them, buy a
// product from the store and use it up, log out.
//
//   quickstart --server URL --client-id ID --client-secret SECRET
//              [--config-key KEY] [--data FOLDER] [--verbose]
//
// Everything the SDK reports comes back inside vnt::Application::update, which a
// game calls once per frame; this program's frame loop stands in for the game's.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lang/Ptr.h"
#include "pf/AlertBox.h"
#include "vnt/Application.h"
#include "vnt/Catalog.h"
#include "vnt/Identity.h"
#include "vnt/Payment.h"
#include "vnt/Time.h"
#include "vnt/UserProfile.h"
#include "vnt/Wallet.h"

namespace {

bool s_verbose = false;

// The SDK's log records, on whichever thread wrote them: errors and warnings
// always, everything with --verbose.
void printLog(char const* line) {
  if (s_verbose || std::strncmp(line, "[ERROR]", 7) == 0 || std::strncmp(line, "[WARNING]", 9) == 0)
    std::fprintf(stderr, "  sdk: %s", line);
}

char const* statusName(vnt::Identity::Status status) {
  switch (status) {
    case vnt::Identity::USER_GUEST: return "guest";
    case vnt::Identity::USER_REGISTERED: return "registered";
    default: return "not available";
  }
}

// The store's questions go to the game's own dialogs; this program prints the
// question and answers OK, as a player would. Runs on the alert's worker thread.
class AnswerOk : public pf::AlertBoxPresenter {
 public:
  int present(std::string const&, std::string const& message, std::vector<std::string> const& buttons) override {
    std::printf("  store asks:      %s -> OK\n", message.c_str());
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == "Ok" || buttons[i] == "OK") return static_cast<int>(i);
    return 0;
  }
};

void usage() {
  std::fprintf(stderr,
               "usage: quickstart --server URL --client-id ID --client-secret SECRET\n"
               "                  [--config-key KEY] [--data FOLDER] [--verbose]\n");
}

// The game's frame loop: pumps the SDK until `done` holds or the time runs out.
template <class Done>
bool runFrames(Done const& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vnt::Application::update();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  return true;
}

// Buys the store's first product and consumes its voucher; false on a failure.
bool buyAndUse(vnt::Identity& identity, std::string const& clientId) {
  lang::Ptr<AnswerOk> const presenter(new AnswerOk());
  pf::AlertBox::setPresenter(presenter.ptr());
  struct RestorePresenter {
    ~RestorePresenter() { pf::AlertBox::setPresenter(nullptr); }
  } const restorePresenter;

  // Account mode with server verification: the catalog, the receipts and the
  // wallet are the cloud's.
  vnt::Payment payment(&identity, clientId, "Simulator", true);
  bool ready = false;
  bool failed = false;
  auto const fail = [&failed](char const* step) {
    return [&failed, step](int status, std::string const& message) {
      std::fprintf(stderr, "%s failed (status %d): %s\n", step, status, message.c_str());
      failed = true;
    };
  };
  // A consume the service carried out whose answer this run never heard (the
  // game stopped, the connection broke): told by a later start. Grant here as
  // in the consume's own success.
  payment.setVoucherConsumedCallback([](std::string const& voucherId, std::string const& productId) {
    std::printf("  consumed earlier: %s (%s)\n", voucherId.c_str(), productId.c_str());
  });
  payment.initialize([&](std::string const& provider) {
    std::printf("Store ready (%s).\n", provider.c_str());
    ready = true;
  }, fail("Store"), [](vnt::Payment::Info const& info) {
    std::printf("  earlier purchase: %s %s\n", info.getProductId().c_str(),
                vnt::Payment::Info::statusToString(info.getStatus()).c_str());
  });
  if (!runFrames([&] { return ready || failed; }) || failed || payment.getCatalog().empty()) {
    std::fprintf(stderr, "The store did not open\n");
    return false;
  }

  vnt::Catalog::Product const product = payment.getCatalog().front();
  std::printf("Buying %s (%s) ...\n", product.getId().c_str(), product.getPrice().c_str());
  bool bought = false;
  std::string voucherId;
  int const started = payment.purchaseProduct(
      product,
      [&](vnt::Payment::Info const& info) {
        voucherId = info.getVoucherId();
        std::printf("  voucher:         %s\n", voucherId.c_str());
        bought = true;
      },
      [&](int status, vnt::Payment::Info const&) {
        std::fprintf(stderr, "Purchase failed (status %d)\n", status);
        failed = true;
      },
      [](vnt::Payment::Info const& info) {
        std::printf("  purchase status: %s\n", vnt::Payment::Info::statusToString(info.getStatus()).c_str());
      });
  if (started != 0) {
    std::fprintf(stderr, "Purchase refused (status %d)\n", started);
    return false;
  }
  if (!runFrames([&] { return bought || failed; }) || failed) return false;

  // The wallet as the server holds it now, then the voucher used up.
  bool fetched = false;
  payment.fetchWallet([&](std::string const&) { fetched = true; }, fail("Wallet"));
  if (!runFrames([&] { return fetched || failed; }) || failed) return false;
  for (vnt::Wallet::Voucher const& voucher : payment.getVouchers()) {
    if (voucher.getId() != voucherId) continue;
    bool consumed = false;
    payment.consumeVoucher(voucher, [&](std::string const& id) {
      std::printf("  consumed:        %s\n", id.c_str());
      consumed = true;
    }, fail("Consuming the voucher"));
    return runFrames([&] { return consumed || failed; }) && !failed;
  }
  std::fprintf(stderr, "The voucher %s is not in the wallet\n", voucherId.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  vnt::Identity::Params params;
  params.clientVersion = "1.0";
  std::string configKey = "welcome.message";
  std::string dataFolder;
  for (int i = 1; i < argc; ++i) {
    std::string const option = argv[i];
    bool const hasValue = i + 1 < argc;
    if (option == "--server" && hasValue) {
      params.serverUrl = argv[++i];
    } else if (option == "--client-id" && hasValue) {
      params.clientId = argv[++i];
    } else if (option == "--client-secret" && hasValue) {
      params.clientSecret = argv[++i];
    } else if (option == "--config-key" && hasValue) {
      configKey = argv[++i];
    } else if (option == "--data" && hasValue) {
      dataFolder = argv[++i];
    } else if (option == "--verbose") {
      s_verbose = true;
    } else {
      usage();
      return 2;
    }
  }
  if (params.serverUrl.empty() || params.clientId.empty() || params.clientSecret.empty()) {
    usage();
    return 2;
  }

  // 1. The application first: it fixes where the SDK keeps its files.
  if (dataFolder.empty())
    vnt::Application::initialize("Velko Examples", "Quickstart");
  else
    vnt::Application::initializeWithPath(dataFolder);
  vnt::Application::setLogger(&printLog);
  vnt::Application::setRequestTimeout(10000);

  // 2. The identity: every other service takes it.
  vnt::Identity identity(params);

  // 3. Log in automatically: the player of this device, or a new guest.
  bool loggedIn = false;
  bool failed = false;
  std::printf("Logging in to %s ...\n", params.serverUrl.c_str());
  identity.login(
      vnt::Identity::LOGIN_AUTO, [&]() { loggedIn = true; },
      [&](int code, std::string const& message) {
        std::fprintf(stderr, "Login failed (code %d): %s\n", code, message.c_str());
        failed = true;
      });
  if (!runFrames([&] { return loggedIn || failed; })) {
    std::fprintf(stderr, "Login failed: no answer from %s\n", params.serverUrl.c_str());
    return 1;
  }
  if (failed) return 1;

  std::printf("Logged in.\n");
  std::printf("  status:          %s\n", statusName(identity.getStatus()));
  std::printf("  account id:      %s\n", identity.getUserProfile().getAccountId().c_str());
  std::printf("  public id:       %s\n", identity.getSharedAccountId().c_str());
  std::string const value = identity.getConfigurationParameter(configKey);
  std::printf("  config %s: %s\n", configKey.c_str(), value.empty() ? "(not set)" : value.c_str());

  // 4. The server's clock, asked on a worker and answered inside update.
  std::unique_ptr<vnt::Time> time(new vnt::Time(identity.getIdentityBase()));
  bool timeDone = false;
  bool timeFailed = false;
  time->get(
      [&](long serverTime) {
        long const skew = serverTime - static_cast<long>(std::time(nullptr));
        std::printf("  server time:     %ld (%+ld s from this machine)\n", serverTime, skew);
        timeDone = true;
      },
      [&](int status, std::string const& message) {
        std::fprintf(stderr, "Server time failed (status %d): %s\n", status, message.c_str());
        timeDone = timeFailed = true;
      });
  if (!runFrames([&] { return timeDone; })) {
    std::fprintf(stderr, "Server time failed: no answer\n");
    timeFailed = true;
  }
  time.reset();

  // 5. A purchase: the store's catalog, the player's OK, the server's receipt
  //    check, and the voucher the purchase put in the player's wallet.
  bool const purchaseFailed = !buyAndUse(identity, params.clientId);

  // 5. Log out: forgets the tokens and the profile on this device.
  identity.logout();
  std::printf("Logged out (logged in: %s).\n", identity.isLoggedIn() ? "yes" : "no");
  return timeFailed || purchaseFailed ? 1 : 0;
}
