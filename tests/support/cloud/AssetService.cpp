// The asset service: "/brenlo/1/apps/<client id>/assets" and the asset files.

#include "support/cloud/AssetService.h"

#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

namespace {

std::string quoted(std::string const& text) { return util::JSON(text).toString(false); }

// Every "name" pair of the query, in order (decodeForm keeps one per name).
std::vector<std::string> requestedNames(std::string const& query) {
  std::vector<std::string> names;
  size_t start = 0;
  // Each turn takes the text up to the next & or to the end of the query, and the last turn moves
  // start past the size, which ends the loop. "name=a&x=1&name=b" gives a and b; a bare "name="
  // counts as a request for the empty name.
  while (start <= query.size() && !query.empty()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string const pair = query.substr(start, end - start);
    if (pair.compare(0, 5, "name=") == 0) names.push_back(urlDecode(pair.substr(5)));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::string AssetServiceState::filePath(std::string const& name) { return "/files/assets/" + name; }

void AssetServiceState::add(TestCloud& cloud, std::string const& name, std::string const& bytes,
                            std::string const& hash, Address address, int64_t size) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Asset& asset = m_assets[name];
    asset.hash = hash;
    // An explicit 0 is announced as 0 whatever the bytes are; only a negative size falls back to
    // the real length.
    asset.size = size >= 0 ? size : static_cast<int64_t>(bytes.size());
    asset.address = address;
    // An asset registered again under the same name gets its size member back, so dropSize() has
    // to come after add() to have an effect.
    asset.withSize = true;
    asset.url = cloud.url(filePath(name));
  }
  // The handler keeps its own copy of the bytes, so the caller's string may go away. It is
  // registered after the lock's block has ended, and it asks for no access token.
  cloud.route("GET", filePath(name), [bytes](Request const&) {
    Reply reply(200, bytes);
    reply.header("Content-Type", "application/octet-stream");
    return reply;
  });
}

void AssetServiceState::dropSize(std::string const& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_assets[name].withSize = false;
}

void AssetServiceState::answer404(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_404 = on;
}

std::pair<int, std::string> AssetServiceState::listing(std::vector<std::string> const& names) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int const status = m_404 ? 404 : 200;
  std::vector<std::string> wanted = names;
  // Without requested names the listing covers the whole map, in name order.
  if (wanted.empty())
    for (auto const& entry : m_assets) wanted.push_back(entry.first);
  std::string assets, failed;
  for (std::string const& name : wanted) {
    auto const found = m_assets.find(name);
    if (found == m_assets.end()) {
      failed += (failed.empty() ? "" : ",") + quoted(name);
      continue;
    }
    Asset const& a = found->second;
    // The object stays open here so that the optional members can be appended; its closing brace
    // comes when it joins the array. A name requested twice is listed twice.
    std::string element = "{\"name\":" + quoted(name) + ",\"hash\":" + quoted(a.hash);
    if (a.withSize) element += ",\"size\":" + std::to_string(a.size);
    // CDN_URL gives only "cdnURL", URL gives only "url", and BOTH gives the two with the working
    // address in "cdnURL".
    if (a.address != URL) element += ",\"cdnURL\":" + quoted(a.url);
    // With both, "url" names a path that serves nothing.
    if (a.address == URL) element += ",\"url\":" + quoted(a.url);
    if (a.address == BOTH) element += ",\"url\":" + quoted(a.url + ".wrong");
    assets += (assets.empty() ? "" : ",") + element + "}";
  }
  return std::make_pair(status, "{\"assets\":[" + assets + "],\"failedAssets\":[" + failed + "]}");
}

AssetServiceState& assetService(TestCloud& cloud) { return cloud.extension<AssetServiceState>(); }

void installAssetService(TestCloud& cloud) {
  cloud.route("GET", "/brenlo/1/apps/" + cloud.clientId() + "/assets", [&cloud](Request const& request) {
    if (cloud.identity().authorize(request.header("X-Access-Token")).kind != Principal::ACCOUNT)
      return errorReply(401, "Unauthorized");
    std::pair<int, std::string> const reply = assetService(cloud).listing(requestedNames(request.query));
    return jsonReply(reply.first, reply.second);
  });
}

}  // namespace testcloud
