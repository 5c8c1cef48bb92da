/*
 * Public front of the social services: a single shared object that passes its calls on to the Impl
 * it owns. Callers name a service by enum value while Impl works with names, so each call for a
 * service converts the value first, and getServices() converts back. The response types also get
 * their text forms here.
 */
#include "vnt/Social.h"

#include "social/SocialImpl.h"
#include "util/JSON.h"

namespace vnt {

// Null until the first getInstance() call.
Social* Social::sm_instance = nullptr;

namespace {

// Keeps the order and any duplicates of the input.
std::vector<std::string> namesOf(std::vector<Social::Service> const& services) {
  std::vector<std::string> names;
  names.reserve(services.size());
  for (Social::Service service : services) names.push_back(Social::getServiceName(service));
  return names;
}

}  // namespace

std::string Social::Response::toString() const { return std::string(); }

// The custom parameters are added as JSON only when there are some, so a user without them ends at
// the image URL.
std::string Social::User::toString() const {
  std::string text = "userId: " + userId + ", userName: " + userName + ", name: " + name +
                     ", profileImageURL: " + profileImageURL;
  if (!customParams.empty()) text += ", customParams: " + util::toJSON(customParams).toString(false);
  return text;
}

std::string Social::GetUserProfileResponse::toString() const { return user.toString() + ", appId: " + appId; }

// Each friend is put in braces followed by a space. With no friends and next page "p2" the text is
// "friends: . Next page: p2".
std::string Social::GetFriendsResponse::toString() const {
  std::string text = "friends: ";
  for (User const& f : friends) text += "{" + f.toString() + "} ";
  return text + ". Next page: " + nextPage;
}

std::string Social::SharingResponse::toString() const { return "sharedPostId: " + sharedPostId; }

Social::SharingRequest::~SharingRequest() = default;

// Owned through a raw pointer; the destructor deletes it.
Social::Social() : m_impl(new Impl) {}

Social::~Social() { delete m_impl; }

// Created on first use, and later calls return the same object. The check takes no lock, so the
// first call must not run on two threads at once.
Social* Social::getInstance() {
  if (!sm_instance) sm_instance = new Social;
  return sm_instance;
}

// Calls a static function of Impl, so the secret does not pass through m_impl as the other
// settings do.
void Social::setClientSecret(Service service, std::string const& secret) {
  Impl::setClientSecret(getServiceName(service), secret);
}

void Social::configure(std::vector<Service> const& services) { m_impl->configure(namesOf(services)); }

int Social::getNumOfServices() const { return m_impl->getNumOfServices(); }

// Gives the services in the order in which Impl lists their names.
std::vector<Social::Service> Social::getServices() const {
  std::vector<Service> services;
  for (std::string const& name : m_impl->getServices()) services.push_back(getServiceByName(name));
  return services;
}

void Social::login(Service service, LoginCallback const& callback) {
  m_impl->login(getServiceName(service), callback);
}

void Social::logout(Service service) { m_impl->logout(getServiceName(service)); }

bool Social::isLoggedIn(Service service) const { return m_impl->isLoggedIn(getServiceName(service)); }

void Social::unregister(Service service) { m_impl->unregister(getServiceName(service)); }

void Social::share(SharingRequest const& request, Service service, SharingCallback const& callback) {
  m_impl->share(request, getServiceName(service), callback);
}

void Social::getUserProfile(Service service, UserProfileCallback const& callback) {
  m_impl->getUserProfile(getServiceName(service), callback);
}

void Social::getFriends(GetFriendsRequest const& request, Service service, FriendsCallback const& callback) {
  m_impl->getFriends(request, getServiceName(service), callback);
}

void Social::sendAppRequest(AppRequest const& request, Service service, AppRequestCallback const& callback) {
  m_impl->sendAppRequest(request, getServiceName(service), callback);
}

bool Social::onOpenUrl(std::string const& url, AppLinkData* linkData) { return m_impl->onOpenUrl(url, linkData); }

void Social::onActivate(bool active) { m_impl->onActivate(active); }

std::map<std::string, std::string> Social::getSocialNetworkGlobalParameters() const {
  return m_impl->getSocialNetworkGlobalParameters();
}

void Social::setSocialNetworkGlobalParameters(std::map<std::string, std::string> const& parameters) {
  m_impl->setSocialNetworkGlobalParameters(parameters);
}

}  // namespace vnt
