// The ads service: "/ads/1.0/..." and the outside tracker "/tracker/...".

#include "support/cloud/AdsService.h"

#include <algorithm>

#include "support/cloud/TestCloud.h"

namespace testcloud {

AdsServiceState& adsService(TestCloud& cloud) { return cloud.extension<AdsServiceState>(); }

testsupport::Reply adReply(std::string const& body, std::string const& cookieValue) {
  testsupport::Reply reply = testsupport::Reply::json(200, body);
  reply.header("Set-Cookie", "cirrant-session=" + cookieValue + "; Path=/");
  return reply;
}

// Keeps the order of the fields and any repeated names, which a map would lose. Splitting comes
// before decoding, so an encoded '&' or '=' stays inside its value. Only the first '=' separates:
// "a=1&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
std::vector<std::pair<std::string, std::string>> formFields(std::string const& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string const pair = body.substr(start, end - start);
    size_t const equals = pair.find('=');
    if (equals == std::string::npos) {
      fields.emplace_back(urlDecode(pair), "");
    } else {
      fields.emplace_back(urlDecode(pair.substr(0, equals)), urlDecode(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
  return fields;
}

namespace {

bool carriesUserAgent(Request const& request) { return request.hasHeader("User-Agent"); }

Reply adAnswer(AdsServiceState& state, std::string const& placement) {
  // Held across the look-up and the count, so simultaneous requests for one placement take
  // successive replies.
  std::lock_guard<std::mutex> lock(state.mutex);
  auto scripted = state.adReplies.find(placement);
  if (scripted == state.adReplies.end() || scripted->second.empty()) {
    return adReply("{\"nextAvailableSeconds\":\"60\"}", state.sessionCookie);
  }
  size_t& sent = state.adRepliesSent[placement];
  // The last reply repeats once the script runs out: with two replies, requests use index 0, 1, 1,
  // 1. The empty check above is needed for size() - 1, which would wrap around on an empty list.
  Reply const reply = scripted->second[std::min(sent, scripted->second.size() - 1)];
  ++sent;
  return reply;
}

}  // namespace

void installAdsService(TestCloud& cloud) {
  // Fills `refusal` only when it returns false. The User-Agent test comes first, so a request that
  // has the header and no token gets 400, not 401.
  auto authorized = [&cloud](Request const& request, Reply& refusal) {
    if (carriesUserAgent(request)) {
      refusal = errorReply(400, "Unexpected User-Agent: " + request.header("User-Agent"));
      return false;
    }
    if (!cloud.identity().authorize(request.header("X-Access-Token"))) {
      refusal = errorReply(401, "Access token required");
      return false;
    }
    return true;
  };

  // `authorized` is captured by value because it is a local of this function, while the handler
  // lives on in the route.
  cloud.route("POST", "/ads/1.0/ad", [&cloud, authorized](Request const& request) {
    Reply refusal;
    if (!authorized(request, refusal)) return refusal;
    // adAnswer locks the state's mutex itself, so it must not be held here. A form without "ctx"
    // asks for the placement "".
    return adAnswer(adsService(cloud), decodeForm(request.body)["ctx"]);
  });

  for (char const* path : {"/ads/1.0/track/image", "/ads/1.0/track/link", "/ads/1.0/track/video",
                           "/ads/1.0/track/download"}) {
    cloud.route("POST", path, [&cloud, authorized](Request const& request) {
      Reply refusal;
      if (!authorized(request, refusal)) return refusal;
      return Reply::text(200, "OK");
    });
  }

  cloud.route("POST", "/ads/1.0/gameList", [&cloud, authorized](Request const& request) {
    Reply refusal;
    if (!authorized(request, refusal)) return refusal;
    AdsServiceState& state = adsService(cloud);
    // Covers the read of gameList while the reply is built from it.
    std::lock_guard<std::mutex> lock(state.mutex);
    return jsonReply(200, state.gameList);
  });

  // These routes ask for no access token but still refuse a User-Agent. Paths are compared whole,
  // so "/tracker/page/x" falls through to the 404. A client that follows "/tracker/moved" ends at
  // the 200 of "/tracker/page".
  cloud.route("GET", "/tracker/*", [&cloud](Request const& request) {
    if (carriesUserAgent(request)) return errorReply(400, "Unexpected User-Agent: " + request.header("User-Agent"));
    if (request.path == "/tracker/no-content") return Reply(204, "");
    if (request.path == "/tracker/moved") return Reply::redirect(302, cloud.url("/tracker/page"));
    if (request.path == "/tracker/page") return Reply::text(200, "<html></html>");
    if (request.path == "/tracker/stall") return Reply::stalled();
    return Reply::text(404, "Not found");
  });
}

}  // namespace testcloud
