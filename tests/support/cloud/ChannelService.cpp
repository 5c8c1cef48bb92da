// The channel service: "/channel/1.2/" content and analytics.

#include "support/cloud/ChannelService.h"

#include "support/cloud/ConfigurationService.h"
#include "support/cloud/TestCloud.h"

namespace testcloud {

namespace {

char const* const ROOT = "/channel/1.2/";

// The group prefix keeps equal ids apart: id 7 is "gaming/7" in one group and "content/7" in the
// other. An empty id leaves just the prefix, which is the key of the group's list.
std::string keyOf(bool gaming, std::string const& id) { return (gaming ? "gaming/" : "content/") + id; }

}  // namespace

void ChannelServiceState::setNewItems(int count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_newItems = count;
}

int ChannelServiceState::newItems() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_newItems;
}

void ChannelServiceState::setList(bool gaming, std::string const& document) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_documents[keyOf(gaming, "")] = document;
}

void ChannelServiceState::setVideo(bool gaming, std::string const& id, std::string const& document) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The id must not be empty here, since that key holds the group's list and the list would be
  // replaced.
  m_documents[keyOf(gaming, id)] = document;
}

bool ChannelServiceState::find(bool gaming, std::string const& id, std::string& document) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_documents.find(keyOf(gaming, id));
  if (found != m_documents.end()) {
    document = found->second;
    return true;
  }
  // Only a list has a fallback. For an unknown video the caller's document is left untouched.
  if (!id.empty()) return false;
  document = "[]";
  return true;
}

ChannelServiceState& channelService(TestCloud& cloud) { return cloud.extension<ChannelServiceState>(); }

void installChannelService(TestCloud& cloud) {
  ConfigurationServiceState& configuration = configurationService(cloud);
  configuration.setDefault("channel.base_url", cloud.url(ROOT));
  configuration.setDefault("channel.front_url", cloud.url("/channelfront/1.2/cinemaPanel"));
  configuration.setDefault("channel.sharing_url", cloud.url("/channel/1.2/social/metadata/"));

  // Checks the token, then answers with the test's override or `answer`.
  auto const serve = [&cloud](std::function<Reply(Request const&)> answer) {
    // The wrapper owns a copy of the answer but refers to the cloud, so the cloud must outlive the
    // routes.
    return [&cloud, answer](Request const& request) {
      // Any principal that authorize accepts will do here; the kind is not compared with ACCOUNT.
      if (!cloud.identity().authorize(decodeForm(request.query)["accessToken"]))
        return errorReply(401, "Access token required");
      return answer(request);
    };
  };
  auto const empty = [](Request const&) { return jsonReply(200, "{}"); };

  // This path also fits the wildcard pattern registered below, where "new" would be looked up as a
  // video id.
  cloud.route("GET", std::string(ROOT) + "content/videos/new", serve([&cloud](Request const&) {
                return jsonReply(200, "{\"newItems\":" + std::to_string(channelService(cloud).newItems()) + "}");
              }));
  for (bool const gaming : {false, true}) {
    std::string const path = std::string(ROOT) + (gaming ? "gaming/videos" : "content/videos");
    cloud.route("GET", path, serve([&cloud, gaming](Request const&) {
                  std::string list;
                  // The result can be ignored because a lookup with an empty id succeeds in every
                  // case.
                  channelService(cloud).find(gaming, "", list);
                  return jsonReply(200, list);
                }));
    cloud.route("GET", path + "/*", serve([&cloud, gaming, path](Request const& request) {
                  // The extra 1 skips the slash after the group path:
                  // "/channel/1.2/gaming/videos/a%2Fb" leaves "a%2Fb".
                  std::string const segment = request.path.substr(path.size() + 1);
                  std::string document;
                  // The slash test runs before decoding, so "a%2Fb" can name the video "a/b" while
                  // a literal second segment is refused. An empty segment must be refused as well,
                  // or find() would return the list as if it were a video.
                  if (segment.empty() || segment.find('/') != std::string::npos ||
                      !channelService(cloud).find(gaming, urlDecode(segment), document))
                    return errorReply(404, "No such video");
                  return jsonReply(200, document);
                }));
  }
  cloud.route("GET", std::string(ROOT) + "analytics/videoPlaybackStarted", serve(empty));
  cloud.route("GET", std::string(ROOT) + "analytics/trackingEvent", serve(empty));
}

}  // namespace testcloud
