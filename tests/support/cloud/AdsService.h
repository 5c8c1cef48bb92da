#pragma once

// The ads service of the test cloud, "/ads/1.0/...", for any live access token:
//
//   POST "ad": records the form and answers per "ctx" with the replies scripted
//     for that placement (in order, the last one repeating); an unscripted
//     placement gets {"nextAvailableSeconds":"60"} (no ad). Every 2xx reply sets
//     the session cookie "cirrant-session=<sessionCookie>; Path=/" unless the
//     script gives headers of its own.
//   POST "track/image", "track/link", "track/video", "track/download": "OK".
//   POST "gameList": the tracked-apps reply.
//   GET "/tracker/no-content" 204, "/tracker/moved" 302 to "/tracker/page" 200,
//     "/tracker/stall" never answers, any other "/tracker/..." 404: outside
//     tracking addresses (no access token).
//
// Like the real service it refuses (400) a request that carries a User-Agent
// header: the SDK sends none.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/HttpServer.h"

namespace testcloud {

class TestCloud;

struct AdsServiceState {
  // Replies to POST "ad" with "ctx" = placement, in order; the last repeats.
  void scriptAd(std::string const& placement, std::vector<testsupport::Reply> const& replies) {
    std::lock_guard<std::mutex> lock(mutex);
    adReplies[placement] = replies;
    adRepliesSent[placement] = 0;
  }
  void setGameList(std::string const& body) {
    std::lock_guard<std::mutex> lock(mutex);
    gameList = body;
  }

  std::mutex mutex;
  std::map<std::string, std::vector<testsupport::Reply>> adReplies;  // guarded by mutex
  std::map<std::string, size_t> adRepliesSent;                       // guarded by mutex
  std::string gameList = "{\"gameCount\":0}";                        // guarded by mutex
  std::string sessionCookie = "cloud-session";                       // guarded by mutex
};

AdsServiceState& adsService(TestCloud& cloud);

// A scripted ad reply: `body` as JSON, with the session cookie header.
testsupport::Reply adReply(std::string const& body, std::string const& cookieValue = "cloud-session");

// The fields of a form body in their order, decoded.
std::vector<std::pair<std::string, std::string>> formFields(std::string const& body);

}  // namespace testcloud
