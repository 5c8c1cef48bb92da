// Profile search and avatar images (see ProfileService.h).

#include "support/cloud/ProfileService.h"

#include <vector>

#include "support/cloud/TestCloud.h"

namespace testcloud {

namespace {

// Every value of a form field, in body order (decodeForm keeps one per name).
std::vector<std::string> formValues(std::string const& body, std::string const& name) {
  // Pairs are cut out at each '&': in "a=1&b=2" the first pass takes "a=1" and moves start to 4,
  // the second finds no '&', takes "b=2" and ends the loop.
  std::vector<std::string> values;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string const pair = body.substr(start, end - start);
    size_t const eq = pair.find('=');
    // The pair is split at its first '=' before decoding, so an encoded '=' or '&' stays part of
    // the value. A pair without '=' is skipped.
    if (eq != std::string::npos && urlDecode(pair.substr(0, eq)) == name) values.push_back(urlDecode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return values;
}

}  // namespace

ProfileServiceState& profileService(TestCloud& cloud) { return cloud.extension<ProfileServiceState>(); }

void installProfileService(TestCloud& cloud) {
  cloud.route("POST", "/identity/2.0/profile/search", [&cloud](Request const& request) {
    if (cloud.identity().authorize(request.header("X-Access-Token")).kind != Principal::ACCOUNT)
      return errorReply(401, "Account access token required");
    ProfileServiceState& state = profileService(cloud);
    // Held until the handler returns, since a test may call the setters meanwhile. They lock the
    // same mutex, so calling one from here would deadlock.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.searchReply.empty()) return jsonReply(200, state.searchReply);
    std::string body;
    // An id asked twice is answered twice; when none is known the reply is 200 with an empty body.
    for (std::string const& id : formValues(request.body, "publicAccountId")) {
      auto it = state.profiles.find(id);
      if (it != state.profiles.end()) body += it->second + "\n";
    }
    return jsonReply(200, body);
  });

  cloud.route("GET", "/avatars/*", [&cloud](Request const& request) {
    ProfileServiceState& state = profileService(cloud);
    std::lock_guard<std::mutex> lock(state.mutex);
    // "/avatars/" has 9 characters, so "/avatars/a.png" looks up "a.png".
    auto it = state.avatars.find(request.path.substr(9));
    if (it == state.avatars.end()) return errorReply(404, "No such avatar");
    Reply reply(200, it->second);
    reply.header("Content-Type", "image/png");
    return reply;
  });
}

}  // namespace testcloud
