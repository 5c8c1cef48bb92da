// vnt-test-cloud: the loopback test cloud as a program, for examples and people.
//
//   vnt-test-cloud --port 8080 [--client-id ID] [--client-secret SECRET]
//                  [--iterations N] [--token-lifetime SECONDS] [--account]
//
// Listens on 127.0.0.1 only, until interrupted. --account creates one account
// and prints its refresh token, so an account identity can log in.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "support/cloud/CatalogService.h"
#include "support/cloud/FlowRouterService.h"
#include "support/cloud/PortForwarder.h"
#include "support/cloud/TestCloud.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: vnt-test-cloud --port PORT [--client-id ID] [--client-secret SECRET]\n"
               "                      [--iterations N] [--token-lifetime SECONDS] [--account]\n");
}

}  // namespace

int main(int argc, char** argv) {
  testcloud::Config config;
  long port = -1;
  bool createAccount = false;
  for (int i = 1; i < argc; ++i) {
    std::string const option = argv[i];
    bool const hasValue = i + 1 < argc;
    if (option == "--port" && hasValue) {
      port = std::strtol(argv[++i], nullptr, 10);
    } else if (option == "--client-id" && hasValue) {
      config.clientId = argv[++i];
    } else if (option == "--client-secret" && hasValue) {
      config.clientSecret = argv[++i];
    } else if (option == "--iterations" && hasValue) {
      config.signatureIterations = std::atoi(argv[++i]);
    } else if (option == "--token-lifetime" && hasValue) {
      config.accessTokenLifetime = std::atoi(argv[++i]);
    } else if (option == "--account") {
      createAccount = true;
    } else {
      usage();
      return 2;
    }
  }
  if (port < 0 || port > 65535 || config.signatureIterations < 1) {
    usage();
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits the mask

  try {
    testcloud::TestCloud cloud(config);
    // A small store for the payment simulator, and an empty reward catalog.
    testcloud::catalogService(cloud).setProducts(
        "Simulator",
        R"([{"productId":"gems.small","providerProductId":"gems.small","productType":"CONSUMABLE",)"
        R"("productToken":"token-gems-small","name":"A handful of gems","referencePrice":0.99},)"
        R"({"productId":"sword","providerProductId":"sword","productType":"NONCONSUMABLE",)"
        R"("productToken":"token-sword","name":"Sword","referencePrice":4.99}])");
    testcloud::catalogService(cloud).setProducts("Reward", "[]");
    testcloud::PortForwarder forwarder(static_cast<unsigned short>(port), cloud.port());
    std::printf("vnt-test-cloud listening on http://127.0.0.1:%u (client id %s)\n", forwarder.port(),
                config.clientId.c_str());
    std::printf("flow relay at %s\n", testcloud::flowRouter(cloud).address().c_str());
    if (createAccount) {
      std::string refreshToken;
      testcloud::AccountRecord const account = cloud.identity().createAccount(refreshToken);
      std::printf("account %s, refresh token %s\n", account.accountId.c_str(), refreshToken.c_str());
    }
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    std::printf("vnt-test-cloud: stopping\n");
  } catch (std::exception const& e) {
    std::fprintf(stderr, "vnt-test-cloud: %s\n", e.what());
    return 1;
  }
  return 0;
}
