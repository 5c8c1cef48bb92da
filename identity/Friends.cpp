/*
 * Public face of the friends service: each call goes straight to the shared Impl type, which is
 * built with the identity, the process-wide Social instance and the networks to use. Results of
 * the asynchronous calls come back through the success and error callbacks passed in.
 */
#include "vnt/Friends.h"

#include "identity/FriendsImpl.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"

namespace vnt {

Friends::Friends(Identity* identity, std::vector<User::SocialNetwork> const& networks)
    : m_impl(new Impl(identity, Social::getInstance(), networks)) {}

// Ends this object's use of the Impl through release() rather than delete.
Friends::~Friends() { m_impl->release(); }

bool Friends::isInitialized() const { return m_impl->isInitialized(); }

void Friends::isConnected(User::SocialNetwork network, IsConnectedSuccess const& onSuccess,
                          IsConnectedFailure const& onError) {
  m_impl->isConnected(network, onSuccess, onError);
}

void Friends::connect(User::SocialNetwork network, ConnectSuccess const& onSuccess, ConnectFailure const& onError) {
  m_impl->connect(network, onSuccess, onError);
}

void Friends::disconnect(User::SocialNetwork network, DisconnectSuccess const& onSuccess,
                         DisconnectFailure const& onError) {
  m_impl->disconnect(network, onSuccess, onError);
}

void Friends::getFriends(GetFriendsSuccess const& onSuccess, GetFriendsFailure const& onError) {
  m_impl->getFriends(onSuccess, onError);
}

// FriendsCache asks each network in this list when it refreshes all of them.
std::vector<User::SocialNetwork> Friends::getSocialNetworks() const { return m_impl->socialNetworks(); }

IdentityLevel2* Friends::getIdentityLevel2() const { return m_impl->getIdentity(); }

}  // namespace vnt
