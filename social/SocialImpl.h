#pragma once

#include <map>
#include <string>
#include <vector>

#include "lang/Ptr.h"
#include "vnt/Social.h"

namespace lang {
namespace event {
class Link;
}
}  // namespace lang

namespace vnt {

// The platform part behind vnt::Social. It deals in the services' display names;
// the facade converts them. This build's implementation is the desktop
// placeholder: one network (Facebook) read through its graph API with a test
// account's access token from a local file, everything else answered locally.
// Host's thread only; its two reads block the caller for the whole exchange.
class Social::Impl {
 public:
  Impl();
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Keeps nothing in this implementation.
  static void setClientSecret(std::string const& service, std::string const& secret);

  // Read by implementations built afterwards. The token file defaults to
  // VNT_SOCIAL_ACCESS_TOKEN_FILE, the graph API base (ending in a slash) to
  // VNT_FACEBOOK_GRAPH_URL; an empty value restores the default.
  static void setAccessTokenFilePath(std::string const& path);
  static std::string getAccessTokenFilePath();
  static void setGraphApiUrl(std::string const& url);
  static std::string getGraphApiUrl();

  void configure(std::vector<std::string> const& services);
  int getNumOfServices() const;
  std::vector<std::string> getServices() const;
  void login(std::string const& service, LoginCallback const& callback);
  void logout(std::string const& service);
  bool isLoggedIn(std::string const& service) const;
  void unregister(std::string const& service);
  void share(SharingRequest const& request, std::string const& service, SharingCallback const& callback);
  void getUserProfile(std::string const& service, UserProfileCallback const& callback);
  void getFriends(GetFriendsRequest const& request, std::string const& service, FriendsCallback const& callback);
  void sendAppRequest(AppRequest const& request, std::string const& service, AppRequestCallback const& callback);
  bool onOpenUrl(std::string const& url, AppLinkData* linkData);
  void onActivate(bool active);
  std::map<std::string, std::string> getSocialNetworkGlobalParameters() const;
  void setSocialNetworkGlobalParameters(std::map<std::string, std::string> const& parameters);

 private:
  std::string graphUrl(std::string const& path) const;

  std::vector<lang::Ptr<lang::event::Link>> m_links;
  std::map<std::string, std::string> m_globalParameters;
  bool m_loggedIn;
  std::string m_accessToken;  // a secret: never logged, never part of a logged URL
};

}  // namespace vnt
