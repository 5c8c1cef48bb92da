/*
 * Hands out service handles through typed getters, over one Impl that copies of the manager share.
 * Each getter except the identity's calls requireIdentity before it searches or creates. The
 * search goes by index or by a property such as the flow id, and a handle found that way is
 * returned as it is: the getter's other arguments count only when a new handle is made. Overloads
 * with neither an index nor such a property skip the search and ask for a new handle on each call.
 */
#include "vnt/ServiceManager.h"

#include "ServiceManagerImpl.h"
#include "vnt/Exception.h"
#include "vnt/ServiceAds.h"
#include "vnt/ServiceAnalytics.h"
#include "vnt/ServiceAppTrack.h"
#include "vnt/ServiceAssets.h"
#include "vnt/ServiceChannel.h"
#include "vnt/ServiceFlow.h"
#include "vnt/ServiceFriends.h"
#include "vnt/ServiceFriendsCache.h"
#include "vnt/ServiceLeaderboard.h"
#include "vnt/ServiceMailbox.h"
#include "vnt/ServiceMessaging.h"
#include "vnt/ServiceNotifications.h"
#include "vnt/ServiceOfflineMatchmaker.h"
#include "vnt/ServiceOnlineMatchmaker.h"
#include "vnt/ServicePayment.h"
#include "vnt/ServiceSocial.h"
#include "vnt/ServiceStorage.h"

namespace vnt {

ServiceManager::ServiceManager(Params const& params) : m_impl(std::make_shared<Impl>(params)) {}
// The copy shares the Impl, so a service created through one manager can be found through the
// other.
ServiceManager::ServiceManager(ServiceManager const& other) = default;

// The argument is taken by value, so the copy is complete before the swap and self-assignment
// changes nothing. The former Impl leaves with the parameter and is destroyed then if no other
// manager holds it.
ServiceManager& ServiceManager::operator=(ServiceManager other) {
  m_impl.swap(other.m_impl);
  return *this;
}

ServiceManager::~ServiceManager() = default;

// After this, dispose still counts down but no longer reports the handle to anyone. The handle
// must not be null.
void ServiceManager::detach(Service* service) { service->m_listener = nullptr; }

void ServiceManager::addService(Service* service) { m_impl->addService(service); }

Service* ServiceManager::findService(std::string const& name) { return m_impl->findService(name); }

// The index is ignored and requireIdentity is not called, unlike in the getters below.
ServiceIdentity* ServiceManager::getServiceIdentity(int) { return m_impl->identity(); }

ServiceAds* ServiceManager::getServiceAds(int index) {
  // Comes before the search, so the identity is required even when the handle already exists.
  Identity* identity = m_impl->requireIdentity();
  if (ServiceAds* found = m_impl->atIndex<ServiceAds>(index)) return found;
  // The index is not passed on: if nothing is found at 5, one handle is created and it is not told
  // about the 5.
  return m_impl->create<ServiceAds>(identity);
}

ServiceAnalytics* ServiceManager::getServiceAnalytics(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceAnalytics* found = m_impl->atIndex<ServiceAnalytics>(index)) return found;
  return m_impl->create<ServiceAnalytics>(identity);
}

ServiceAppTrack* ServiceManager::getServiceAppTrack(int index, AppTrack::Params const& params) {
  // Required here too, although ServiceAppTrack itself makes no use of the identity.
  Identity* identity = m_impl->requireIdentity();
  if (ServiceAppTrack* found = m_impl->atIndex<ServiceAppTrack>(index)) return found;
  return m_impl->create<ServiceAppTrack>(identity, params);
}

// Makes another handle on each call, even for params that an earlier one was built with.
ServiceAppTrack* ServiceManager::getServiceAppTrack(AppTrack::Params const& params) {
  return m_impl->create<ServiceAppTrack>(m_impl->requireIdentity(), params);
}

ServiceAssets* ServiceManager::getServiceAssets(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceAssets* found = m_impl->atIndex<ServiceAssets>(index)) return found;
  return m_impl->create<ServiceAssets>(identity);
}

ServiceChannel* ServiceManager::getServiceChannel(int index, Channel::Listener* channelListener,
                                                  Channel::AudioEngine* audioEngine) {
  // Must be asked before the engine is wrapped: a kept engine already has an owner, and wrapping
  // it as well would delete it twice.
  bool const kept = ServiceChannel::isKept(audioEngine);
  // Wrapped before anything below can throw or return early. If a channel is found at the index,
  // the caller's new engine is deleted on return and channelListener goes unused.
  std::unique_ptr<Channel::AudioEngine> engine(kept ? nullptr : audioEngine);  // ours unless a handle keeps it
  Identity* identity = m_impl->requireIdentity();
  if (ServiceChannel* found = m_impl->atIndex<ServiceChannel>(index)) return found;
  // Reached only when a new handle is needed. Passing a kept engine together with the index of an
  // existing channel is therefore accepted, and that channel is returned.
  if (kept) throw Exception("ServiceManager: the audio engine belongs to another channel handle.");
  // Ownership passes to the new handle. A null engine stays null up to ChannelAudioEngineOwner,
  // which replaces it with a default one.
  return m_impl->create<ServiceChannel>(identity, channelListener, engine.release());
}

ServiceChannel* ServiceManager::getServiceChannel(Channel::Listener* channelListener,
                                                  Channel::AudioEngine* audioEngine) {
  bool const kept = ServiceChannel::isKept(audioEngine);
  std::unique_ptr<Channel::AudioEngine> engine(kept ? nullptr : audioEngine);
  Identity* identity = m_impl->requireIdentity();
  // With no index to search, a kept engine cannot be used at all, so it is refused whatever
  // channels exist.
  if (kept) throw Exception("ServiceManager: the audio engine belongs to another channel handle.");
  return m_impl->create<ServiceChannel>(identity, channelListener, engine.release());
}

ServiceFlow* ServiceManager::getServiceFlow(int index, Flow::StateChangedHandler const& onStateChanged) {
  Identity* identity = m_impl->requireIdentity();
  // A flow found here keeps its own handler; onStateChanged is dropped.
  if (ServiceFlow* found = m_impl->atIndex<ServiceFlow>(index)) return found;
  return m_impl->create<ServiceFlow>(identity, onStateChanged);
}

ServiceFlow* ServiceManager::getServiceFlow(std::string const& flowId, Flow::StateChangedHandler const& onStateChanged) {
  Identity* identity = m_impl->requireIdentity();
  // flowId serves the search alone. When no flow has it, the new one is built from the identity
  // and the handler, without the id.
  if (ServiceFlow* found =
          m_impl->firstWhere<ServiceFlow>([&flowId](ServiceFlow const& flow) { return flow.getFlowId() == flowId; }))
    return found;
  return m_impl->create<ServiceFlow>(identity, onStateChanged);
}

ServiceFlow* ServiceManager::getServiceFlow(Flow::StateChangedHandler const& onStateChanged) {
  return m_impl->create<ServiceFlow>(m_impl->requireIdentity(), onStateChanged);
}

ServiceFriends* ServiceManager::getServiceFriends(int index, std::vector<User::SocialNetwork> const& networks) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceFriends* found = m_impl->atIndex<ServiceFriends>(index)) return found;
  return m_impl->create<ServiceFriends>(identity, networks);
}

// Does not look for a handle with the same networks, so two equal calls ask for two handles.
ServiceFriends* ServiceManager::getServiceFriends(std::vector<User::SocialNetwork> const& networks) {
  return m_impl->create<ServiceFriends>(m_impl->requireIdentity(), networks);
}

ServiceFriendsCache* ServiceManager::getServiceFriendsCache(int index, Friends* friends,
                                                            std::function<void()> const& onUpdate) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceFriendsCache* found = m_impl->atIndex<ServiceFriendsCache>(index)) return found;
  return m_impl->create<ServiceFriendsCache>(identity, friends, onUpdate);
}

ServiceFriendsCache* ServiceManager::getServiceFriendsCache(Friends* friends, std::function<void()> const& onUpdate) {
  Identity* identity = m_impl->requireIdentity();
  // Compares addresses, not contents: two Friends objects with equal data get a cache each. A
  // repeated call with the same pointer returns the first cache, and the new onUpdate is dropped.
  if (ServiceFriendsCache* found = m_impl->firstWhere<ServiceFriendsCache>(
          [friends](ServiceFriendsCache const& cache) { return cache.getBackend() == friends; }))
    return found;
  return m_impl->create<ServiceFriendsCache>(identity, friends, onUpdate);
}

ServiceLeaderboard* ServiceManager::getServiceLeaderboard(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceLeaderboard* found = m_impl->atIndex<ServiceLeaderboard>(index)) return found;
  return m_impl->create<ServiceLeaderboard>(identity);
}

ServiceMailbox* ServiceManager::getServiceMailbox(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceMailbox* found = m_impl->atIndex<ServiceMailbox>(index)) return found;
  return m_impl->create<ServiceMailbox>(identity);
}

ServiceMessaging* ServiceManager::getServiceMessaging(int index, std::string const& serviceName) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceMessaging* found = m_impl->atIndex<ServiceMessaging>(index)) return found;
  return m_impl->create<ServiceMessaging>(identity, serviceName);
}

ServiceMessaging* ServiceManager::getServiceMessaging(std::string const& serviceName) {
  Identity* identity = m_impl->requireIdentity();
  // Matches the exact service name. The new handle below is built with that same name, which lets
  // later calls share it.
  if (ServiceMessaging* found = m_impl->firstWhere<ServiceMessaging>(
          [&serviceName](ServiceMessaging const& messaging) { return messaging.getServiceName() == serviceName; }))
    return found;
  return m_impl->create<ServiceMessaging>(identity, serviceName);
}

ServiceNotifications* ServiceManager::getServiceNotifications(int index, std::string const& deviceToken) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceNotifications* found = m_impl->atIndex<ServiceNotifications>(index)) return found;
  return m_impl->create<ServiceNotifications>(identity, deviceToken);
}

ServiceNotifications* ServiceManager::getServiceNotifications(std::string const& deviceToken) {
  Identity* identity = m_impl->requireIdentity();
  // A changed device token matches no earlier handle, so it leads to a second one; the handle for
  // the old token is left as it was.
  if (ServiceNotifications* found = m_impl->firstWhere<ServiceNotifications>(
          [&deviceToken](ServiceNotifications const& n) { return n.getDeviceToken() == deviceToken; }))
    return found;
  return m_impl->create<ServiceNotifications>(identity, deviceToken);
}

ServiceOfflineMatchmaker* ServiceManager::getServiceOfflineMatchmaker(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceOfflineMatchmaker* found = m_impl->atIndex<ServiceOfflineMatchmaker>(index)) return found;
  return m_impl->create<ServiceOfflineMatchmaker>(identity);
}

ServiceOnlineMatchmaker* ServiceManager::getServiceOnlineMatchmaker(int index) {
  Identity* identity = m_impl->requireIdentity();
  if (ServiceOnlineMatchmaker* found = m_impl->atIndex<ServiceOnlineMatchmaker>(index)) return found;
  return m_impl->create<ServiceOnlineMatchmaker>(identity);
}

ServicePayment* ServiceManager::getServicePayment(int index, std::string clientId, std::string providerName) {
  Identity* identity = m_impl->requireIdentity();
  if (ServicePayment* found = m_impl->atIndex<ServicePayment>(index)) return found;
  return m_impl->create<ServicePayment>(identity, clientId, providerName);
}

// Takes the provider first, while the indexed getter and ServicePayment's constructor take the
// client id first; the create call below puts them back in that order.
ServicePayment* ServiceManager::getServicePayment(std::string const& providerName, std::string const& clientId) {
  Identity* identity = m_impl->requireIdentity();
  // Only the provider name is compared. After a call with provider "p" and client "a", one with
  // "p" and "b" gets the handle made for "a".
  if (ServicePayment* found = m_impl->firstWhere<ServicePayment>(
          [&providerName](ServicePayment& payment) { return payment.getProviderName() == providerName; }))
    return found;
  return m_impl->create<ServicePayment>(identity, clientId, providerName);
}

ServiceSocial* ServiceManager::getServiceSocial(int index) {
  // The identity is required although ServiceSocial ignores it.
  Identity* identity = m_impl->requireIdentity();
  if (ServiceSocial* found = m_impl->atIndex<ServiceSocial>(index)) return found;
  return m_impl->create<ServiceSocial>(identity);
}

ServiceStorage* ServiceManager::getServiceStorage(int index, Storage::Scope scope) {
  Identity* identity = m_impl->requireIdentity();
  // The scope is not compared: a storage found at this index is returned even if it was created
  // with another scope.
  if (ServiceStorage* found = m_impl->atIndex<ServiceStorage>(index)) return found;
  return m_impl->create<ServiceStorage>(identity, scope);
}

// Use of this overload gives a handle with exactly the requested scope, at the price of a new one
// per call.
ServiceStorage* ServiceManager::getServiceStorage(Storage::Scope scope) {
  return m_impl->create<ServiceStorage>(m_impl->requireIdentity(), scope);
}

}  // namespace vnt
