// Each handle builds its service part first, then its counted part.

#include "vnt/ServiceAds.h"
#include "vnt/ServiceAnalytics.h"
#include "vnt/ServiceAppTrack.h"
#include "vnt/ServiceAssets.h"
#include "vnt/ServiceFlow.h"
#include "vnt/ServiceFriends.h"
#include "vnt/ServiceFriendsCache.h"
#include "vnt/ServiceIdentity.h"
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

// Service cuts the qualified literal after its last colon, so getName answers "ServiceAds"; the
// literals below work the same way. Should the Ads constructor throw, the Service part is never
// built and no "created" line is logged.
ServiceAds::ServiceAds(Identity* identity, ServiceListener* listener)
    : Ads(identity), Service("vnt::ServiceAds", listener) {}
// Bases are destroyed in reverse order, so Service logs the deletion while the Ads part still
// exists. Destruction does not tell the listener; only dispose does.
ServiceAds::~ServiceAds() = default;

ServiceAnalytics::ServiceAnalytics(Identity* identity, ServiceListener* listener)
    : Analytics(identity), Service("vnt::ServiceAnalytics", listener) {}
ServiceAnalytics::~ServiceAnalytics() = default;

// AppTrack needs only the params, but the unnamed identity must stay first: ServiceManager passes
// an identity as the leading argument whenever it creates a handle.
ServiceAppTrack::ServiceAppTrack(Identity*, AppTrack::Params const& params, ServiceListener* listener)
    : AppTrack(params), Service("vnt::ServiceAppTrack", listener) {}
ServiceAppTrack::~ServiceAppTrack() = default;

ServiceAssets::ServiceAssets(Identity* identity, ServiceListener* listener)
    : Assets(identity), Service("vnt::ServiceAssets", listener) {}
ServiceAssets::~ServiceAssets() = default;

// The handler reaches Flow before the Service part exists, so code that ran it during Flow's
// construction could not rely on the handle's name or count.
ServiceFlow::ServiceFlow(Identity* identity, StateChangedHandler const& onStateChanged, ServiceListener* listener)
    : Flow(identity, onStateChanged), Service("vnt::ServiceFlow", listener) {}
ServiceFlow::~ServiceFlow() = default;

ServiceFriends::ServiceFriends(Identity* identity, std::vector<User::SocialNetwork> const& networks,
                               ServiceListener* listener)
    : Friends(identity, networks), Service("vnt::ServiceFriends", listener) {}
ServiceFriends::~ServiceFriends() = default;

// The identity is ignored; the cache is built on a Friends object instead. ServiceManager compares
// that pointer with getBackend when it looks for an existing cache.
ServiceFriendsCache::ServiceFriendsCache(Identity*, Friends* friends, std::function<void()> const& onUpdate,
                                         ServiceListener* listener)
    : FriendsCache(friends, onUpdate), Service("vnt::ServiceFriendsCache", listener) {}
ServiceFriendsCache::~ServiceFriendsCache() = default;

// This handle is itself an Identity, so it is built from params alone and takes no identity
// pointer.
ServiceIdentity::ServiceIdentity(Identity::Params const& params, ServiceListener* listener)
    : Identity(params), Service("vnt::ServiceIdentity", listener) {}
ServiceIdentity::~ServiceIdentity() = default;

ServiceLeaderboard::ServiceLeaderboard(Identity* identity, ServiceListener* listener)
    : Leaderboard(identity), Service("vnt::ServiceLeaderboard", listener) {}
ServiceLeaderboard::~ServiceLeaderboard() = default;

ServiceMailbox::ServiceMailbox(Identity* identity, ServiceListener* listener)
    : Mailbox(identity), Service("vnt::ServiceMailbox", listener) {}
ServiceMailbox::~ServiceMailbox() = default;

// serviceName is separate from the handle's own name, which is "ServiceMessaging" for each
// instance, so getName cannot tell two of them apart.
ServiceMessaging::ServiceMessaging(Identity* identity, std::string const& serviceName, ServiceListener* listener)
    : Messaging(identity, serviceName), Service("vnt::ServiceMessaging", listener) {}
ServiceMessaging::~ServiceMessaging() = default;

ServiceNotifications::ServiceNotifications(Identity* identity, std::string const& deviceToken,
                                           ServiceListener* listener)
    : Notifications(identity, deviceToken), Service("vnt::ServiceNotifications", listener) {}
ServiceNotifications::~ServiceNotifications() = default;

ServiceOfflineMatchmaker::ServiceOfflineMatchmaker(Identity* identity, ServiceListener* listener)
    : OfflineMatchmaker(identity), Service("vnt::ServiceOfflineMatchmaker", listener) {}
ServiceOfflineMatchmaker::~ServiceOfflineMatchmaker() = default;

ServiceOnlineMatchmaker::ServiceOnlineMatchmaker(Identity* identity, ServiceListener* listener)
    : OnlineMatchmaker(identity), Service("vnt::ServiceOnlineMatchmaker", listener) {}
ServiceOnlineMatchmaker::~ServiceOnlineMatchmaker() = default;

// Both strings have the same type, so a call that swaps clientId and providerName still compiles.
// The last argument of Payment is fixed to true here and callers cannot choose it.
ServicePayment::ServicePayment(Identity* identity, std::string const& clientId, std::string const& providerName,
                               ServiceListener* listener)
    : Payment(identity, clientId, providerName, true), Service("vnt::ServicePayment", listener) {}
// Needs no identity, only a catalog and a provider name. The getters in ServiceManager use the
// other constructor.
ServicePayment::ServicePayment(std::string catalog, std::string const& providerName, ServiceListener* listener)
    : Payment(catalog, providerName), Service("vnt::ServicePayment", listener) {}
ServicePayment::~ServicePayment() = default;

// Social is built without arguments; the identity is accepted only to fit the common argument
// order of the create calls.
ServiceSocial::ServiceSocial(Identity*, ServiceListener* listener) : Social(), vnt::Service("vnt::ServiceSocial", listener) {}
ServiceSocial::~ServiceSocial() = default;

ServiceStorage::ServiceStorage(Identity* identity, Scope scope, ServiceListener* listener)
    : Storage(identity, scope), Service("vnt::ServiceStorage", listener) {}
ServiceStorage::~ServiceStorage() = default;

}  // namespace vnt
