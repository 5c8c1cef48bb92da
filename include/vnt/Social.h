#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vnt {

// Display names of the social services.
static std::string const FACEBOOK_SERVICE = "Facebook";
static std::string const SINA_WEIBO_SERVICE = "Weibo";
static std::string const TWITTER_SERVICE = "Twitter";
static std::string const OTHER_SERVICE = "Others";
static std::string const PLATFORM_SERVICE = "Platform";
static std::string const KAKAO_TALK_SERVICE = "KakaoTalk";

// The library's door to the social networks: network logins, the player's network
// profile and friends, sharing, app requests and URLs opened for the application.
//
// Host's thread only, like every caller (identity, friends, URL hook). Callbacks may
// run before the operation returns, on the calling thread, or later on a thread the
// platform implementation chooses. The desktop build's implementation answers
// everything at once on the calling thread; its two network reads block it.
class Social {
 public:
  enum Service {
    SERVICE_UNKNOWN = 0,
    SERVICE_FACEBOOK = 1,
    SERVICE_SINA_WEIBO = 2,
    SERVICE_TWITTER = 3,
    SERVICE_OTHER = 4,
    SERVICE_PLATFORM = 5,
    SERVICE_KAKAO_TALK = 6
  };

  // The base of every answer. status 1 is the only success.
  struct Response {
    enum { STATUS_NOT_SET = 0, STATUS_SUCCESS = 1, STATUS_FAILURE = 2 };

    virtual std::string toString() const;

    int status = STATUS_NOT_SET;
    Service service = SERVICE_UNKNOWN;
    int code = -32767;
    std::string message;
  };

  // A player as a network sees him.
  struct User {
    virtual std::string toString() const;

    std::string userId;
    std::string userName;
    std::string name;
    std::string profileImageURL;
    std::map<std::string, std::string> customParams;
  };

  struct GetUserProfileResponse : Response {
    // Never includes the access token.
    std::string toString() const override;

    User user;
    // The network token that served the request: a secret, never logged.
    std::string accessToken;
    std::string appId;
  };

  struct GetFriendsResponse : Response {
    std::string toString() const override;

    std::vector<User> friends;  // in the network's order
    std::string nextPage;
  };

  struct SharingResponse : Response {
    std::string toString() const override;

    std::string sharedPostId;
  };

  struct GetFriendsRequest {
    int type = 0;
    std::string page;
  };

  struct SharingRequest {
    virtual ~SharingRequest();

    int type = 0;
    std::string title;
    std::string message;
    std::string imageUrl;
    std::string link;
    std::string extra;
    std::string mention;
  };

  struct AppRequest {
    int type = 0;
    std::vector<std::string> recipients;
    std::string title;
    std::string message;
    std::map<std::string, std::string> data;
  };

  // Filled by onOpenUrl: type 1 means the URL was an app link to targetUrl.
  struct AppLinkData {
    int type = 0;
    std::string targetUrl;
  };

  typedef std::function<void(bool ok, std::string const& message)> LoginCallback;
  typedef std::function<void(SharingResponse const&)> SharingCallback;
  typedef std::function<void(GetUserProfileResponse const&)> UserProfileCallback;
  typedef std::function<void(GetFriendsResponse const&)> FriendsCallback;
  typedef std::function<void(Response const&)> AppRequestCallback;

  class Impl;

  Social();
  virtual ~Social();
  Social(Social const&) = delete;
  Social& operator=(Social const&) = delete;

  // The process-wide instance, built on the first call and never deleted.
  static Social* getInstance();
  // The display name of a service; "" for any value outside 1 to 6.
  static std::string getServiceName(Service service);
  // Exact, case-sensitive match of a display name; SERVICE_UNKNOWN otherwise.
  static Service getServiceByName(std::string const& name);
  // Hands a network's client secret to the platform implementation.
  static void setClientSecret(Service service, std::string const& secret);

  // The services the game enables.
  virtual void configure(std::vector<Service> const& services);
  virtual int getNumOfServices() const;
  virtual std::vector<Service> getServices() const;
  // An empty callback still logs in.
  virtual void login(Service service, LoginCallback const& callback);
  virtual void logout(Service service);
  virtual bool isLoggedIn(Service service) const;
  virtual void unregister(Service service);
  // With an empty callback these four return at once and send nothing.
  virtual void share(SharingRequest const& request, Service service, SharingCallback const& callback);
  virtual void getUserProfile(Service service, UserProfileCallback const& callback);
  virtual void getFriends(GetFriendsRequest const& request, Service service, FriendsCallback const& callback);
  virtual void sendAppRequest(AppRequest const& request, Service service, AppRequestCallback const& callback);
  // True when the URL was a network's app link; then `linkData` is filled.
  virtual bool onOpenUrl(std::string const& url, AppLinkData* linkData);
  virtual void onActivate(bool active);
  virtual std::map<std::string, std::string> getSocialNetworkGlobalParameters() const;
  virtual void setSocialNetworkGlobalParameters(std::map<std::string, std::string> const& parameters);

 private:
  static Social* sm_instance;

  Impl* m_impl;
};

}  // namespace vnt
