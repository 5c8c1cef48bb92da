/*
 * Answers the social calls for one network: login state, sharing and app requests are settled
 * locally, while profile and friends are read over HTTP. The constructor loads the access token
 * once, and graphUrl puts it into both reads. The token path and the API base are process-wide
 * settings behind one mutex; the path matters at construction, while the base is looked up again
 * for each request. Callbacks run before the method that took them returns, and a failed read
 * reaches them as a status.
 */
#include "social/SocialImpl.h"

#include <exception>
#include <mutex>

#include "lang/Event.h"
#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "social/PrivateTextFile.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

// Held for each access to the two strings below. The getters return copies, so no reference to a
// guarded string outlives the lock.
std::mutex s_settingsLock;
std::string s_accessTokenFilePath;  // empty: the build's default
std::string s_graphApiUrl;          // empty: the build's default

// Sent in place of a token when no usable token file exists.
char const* const PLACEHOLDER_TOKEN = "...";

// Turns a failed read into an empty string, which the constructor takes as no token found. A file
// without content ends the same way.
std::string loadAccessTokenFromFile(std::string const& path) {
  try {
    return social::readPrivateTextFile(path);
  } catch (std::exception const& e) {
    // The message names the path and the reason, never the file's content.
    LANG_LOG("SOCIALNETWORK", lang::log::PRIORITY_DEBUG, "loadAccessTokenFromFile error: %s", e.what());
    return std::string();
  }
}

}  // namespace

void Social::Impl::setClientSecret(std::string const&, std::string const&) {}

void Social::Impl::setAccessTokenFilePath(std::string const& path) {
  std::lock_guard<std::mutex> lock(s_settingsLock);
  s_accessTokenFilePath = path;
}

std::string Social::Impl::getAccessTokenFilePath() {
  std::lock_guard<std::mutex> lock(s_settingsLock);
  return s_accessTokenFilePath.empty() ? std::string(VNT_SOCIAL_ACCESS_TOKEN_FILE) : s_accessTokenFilePath;
}

void Social::Impl::setGraphApiUrl(std::string const& url) {
  std::lock_guard<std::mutex> lock(s_settingsLock);
  s_graphApiUrl = url;
}

std::string Social::Impl::getGraphApiUrl() {
  std::lock_guard<std::mutex> lock(s_settingsLock);
  return s_graphApiUrl.empty() ? std::string(VNT_FACEBOOK_GRAPH_URL) : s_graphApiUrl;
}

Social::Impl::Impl() : m_loggedIn(true) {
  // The lambdas capture this, so they must not run once the object is gone; m_links keeps their
  // links for the object's lifetime.
  m_links.push_back(lang::event::listen(Cloud::CIRRANT_ACTIVATE, [this]() { onActivate(true); }));
  m_links.push_back(lang::event::listen(Cloud::CIRRANT_SUSPEND, [this]() { onActivate(false); }));
  m_accessToken = loadAccessTokenFromFile(getAccessTokenFilePath());
  // Taken before the placeholder goes in, or the log line below would report a token every time.
  bool const found = !m_accessToken.empty();
  if (!found) m_accessToken = PLACEHOLDER_TOKEN;
  LANG_LOG("SOCIAL_NETWORK", lang::log::PRIORITY_DEBUG, "%s", found ? "Test account access token loaded" : "No test account access token found");
}

Social::Impl::~Impl() = default;

void Social::Impl::configure(std::vector<std::string> const&) {}

// Must agree with the single entry of getServices; configure changes neither.
int Social::Impl::getNumOfServices() const { return 1; }

std::vector<std::string> Social::Impl::getServices() const { return std::vector<std::string>(1, FACEBOOK_SERVICE); }

void Social::Impl::login(std::string const& service, LoginCallback const& callback) {
  // One flag serves every service name, so a login or logout for one changes the answer of
  // isLoggedIn for all.
  m_loggedIn = true;
  if (callback) callback(true, service);
}

void Social::Impl::logout(std::string const&) { m_loggedIn = false; }

bool Social::Impl::isLoggedIn(std::string const&) const { return m_loggedIn; }

void Social::Impl::unregister(std::string const& service) { logout(service); }

void Social::Impl::share(SharingRequest const&, std::string const& service, SharingCallback const& callback) {
  if (!callback) return;
  SharingResponse response;
  // Nothing is posted: the login flag alone decides the status, and the post id is the same fixed
  // text even on failure.
  response.status = m_loggedIn ? Response::STATUS_SUCCESS : Response::STATUS_FAILURE;
  response.service = getServiceByName(service);
  response.sharedPostId = "123456";
  callback(response);
}

// The path is joined as it is and must not bring a query of its own, since the question mark is
// added here: "me" becomes the base, then "me?access_token=" and the token.
std::string Social::Impl::graphUrl(std::string const& path) const {
  // The token is percent-encoded: the file's content must not reshape the URL.
  return getGraphApiUrl() + path + "?access_token=" + Utils::URLEncode(m_accessToken);
}

void Social::Impl::getUserProfile(std::string const& service, UserProfileCallback const& callback) {
  if (!callback) return;
  GetUserProfileResponse response;
  response.service = getServiceByName(service);
  try {
    net::HttpRequest request;
    net::HttpResponse const reply = request.get(graphUrl("me"));
    if (reply.status == 200) {
      // Set before parsing; if the body then proves malformed, the catch below turns the status to
      // failure while accessToken stays filled.
      response.status = Response::STATUS_SUCCESS;
      response.accessToken = m_accessToken;
      util::JSON json;
      json.parse(reply.body);
      if (json.has("id")) response.user.userId = json.getString("id");
      if (json.has("username")) response.user.userName = json.getString("username");
      if (json.has("name")) response.user.name = json.getString("name");
    } else {
      response.status = Response::STATUS_FAILURE;
    }
  } catch (std::exception const&) {
    // Transport, parse and type failures all answer as a failed read.
    response.status = Response::STATUS_FAILURE;
  }
  // Called outside the try block, so an exception thrown by the callback reaches the caller and is
  // not mistaken for a failed read.
  callback(response);
}

void Social::Impl::getFriends(GetFriendsRequest const&, std::string const& service, FriendsCallback const& callback) {
  if (!callback) return;
  GetFriendsResponse response;
  response.service = getServiceByName(service);
  try {
    net::HttpRequest request;
    net::HttpResponse const reply = request.get(graphUrl("me/friends"));
    if (reply.status == 200) {
      response.status = Response::STATUS_SUCCESS;
      util::JSON json;
      json.parse(reply.body);
      for (util::JSON const& element : json.getArray("data")) {
        User user;
        user.name = element.getString("name");
        user.userId = element.getString("id");
        // Added once both fields are read. If the third of five entries throws, the response
        // carries two friends together with STATUS_FAILURE.
        response.friends.push_back(user);
      }
    } else {
      response.status = Response::STATUS_FAILURE;
    }
  } catch (std::exception const&) {
    // A list that breaks off keeps the friends read before the fault.
    response.status = Response::STATUS_FAILURE;
  }
  callback(response);
}

void Social::Impl::sendAppRequest(AppRequest const&, std::string const& service, AppRequestCallback const& callback) {
  if (!callback) return;
  Response response;
  // Logged out gives STATUS_NOT_SET here but STATUS_FAILURE in share, so a caller that tests for
  // failure alone misses this case.
  response.status = m_loggedIn ? Response::STATUS_SUCCESS : Response::STATUS_NOT_SET;
  response.service = getServiceByName(service);
  callback(response);
}

// linkData is left untouched, so the caller must not expect it to be filled.
bool Social::Impl::onOpenUrl(std::string const&, AppLinkData*) { return false; }

void Social::Impl::onActivate(bool) {}

std::map<std::string, std::string> Social::Impl::getSocialNetworkGlobalParameters() const {
  return m_globalParameters;
}

void Social::Impl::setSocialNetworkGlobalParameters(std::map<std::string, std::string> const& parameters) {
  m_globalParameters = parameters;
}

}  // namespace vnt
