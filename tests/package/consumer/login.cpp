// A native game's first program: listens to the login event, logs in automatically
// and prints the account id.
//
//   login_consumer SERVER_URL CLIENT_ID CLIENT_SECRET DATA_FOLDER

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lang/Event.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"
#include "vnt/UserProfile.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: login_consumer SERVER_URL CLIENT_ID CLIENT_SECRET DATA_FOLDER\n");
    return 2;
  }
  vnt::Application::initializeWithPath(argv[4]);
  vnt::Identity::Params params;
  params.serverUrl = argv[1];
  params.clientId = argv[2];
  params.clientSecret = argv[3];
  params.clientVersion = "1.0";
  vnt::Identity identity(params);

  int loginEvents = 0;
  lang::Ptr<lang::event::Link> link =
      lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN, [&loginEvents]() { ++loginEvents; });
  bool done = false;
  bool failed = false;
  identity.login(
      vnt::Identity::LOGIN_AUTO, [&done]() { done = true; },
      [&](int code, std::string const& message) {
        std::fprintf(stderr, "login failed (%d): %s\n", code, message.c_str());
        // A failure sets both flags, so the wait ends at once even though no login event will have
        // been counted.
        done = failed = true;
      });
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Success needs both the callback and the event, in whichever order they come. The loop has to
  // keep calling update(), which is where callbacks are run; the sleep only stops it from
  // spinning.
  while (!(done && loginEvents > 0) && !failed && std::chrono::steady_clock::now() < deadline) {
    vnt::Application::update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The loop also ends on a failure or at the 60 second deadline, so the outcome is checked again
  // here. Exactly one event is accepted: a second one counted by now fails the run as well.
  if (!done || failed || loginEvents != 1 || !identity.isLoggedIn()) {
    std::fprintf(stderr, "no login (done %d, events %d)\n", done, loginEvents);
    return 1;
  }
  util::JSON reply;
  reply.parse("{\"account\":\"" + identity.getUserProfile().getAccountId() + "\"}");
  std::printf("logged in as %s\n", reply.getString("account").c_str());
  identity.logout();
  return 0;
}
