// The service manager's table: creation, lookups, counting and destruction.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "vnt/Exception.h"
#include "vnt/ServiceAds.h"
#include "vnt/ServiceAnalytics.h"
#include "vnt/ServiceAppTrack.h"
#include "vnt/ServiceAssets.h"
#include "vnt/ServiceChannel.h"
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

// Exercises the table of handles behind a ServiceManager: how a handle is created or found by
// index, key or class name, how addRef() and dispose() decide when it leaves, and what copying,
// assigning and destroying the manager do to it. Handles are raw pointers that report their last
// dispose() to the manager, so a test must not touch one after that. The tests judge the order of
// events by the captured log, read as "tag|message" lines through managerLines() and countLine().
// Where just the destruction matters, forgetRecords() is the last step inside the manager's scope
// and the comparison follows after it.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using managertest::ManagerFixture;
using vnt::ServiceManager;

// One network is enough, since the tests here compare handles and look at no friends data.
std::vector<vnt::User::SocialNetwork> const NETWORKS = {vnt::User::SOCIAL_NETWORK_FACEBOOK};

// findService() reports an unlisted name by throwing, which becomes false here. An exception not
// derived from std::runtime_error passes through and fails the test.
bool listed(ServiceManager& manager, std::string const& name) {
  try {
    manager.findService(name);
    return true;
  } catch (std::runtime_error const&) {
    return false;
  }
}

using ServiceManagerTest = ManagerFixture;

// The manager lives in an inner scope so that its destructor has logged before the lines are
// compared.
TEST_F(ServiceManagerTest, ANewManagerListsItsIdentityWithOneReferenceAndLogsNoSecret) {
  {
    ServiceManager manager(params());
    vnt::ServiceIdentity* identity = manager.getServiceIdentity();
    ASSERT_NE(nullptr, identity);
    EXPECT_EQ(identity, manager.findService("ServiceIdentity"));
    // Index 5 gives the same identity: for this class the index neither picks another handle nor
    // creates one.
    EXPECT_EQ(identity, manager.getServiceIdentity(5));
    try {
      manager.findService("ServiceAds");
      ADD_FAILURE() << "no ServiceAds is listed";
    } catch (std::runtime_error const& e) {
      EXPECT_STREQ("Can't find service ServiceAds", e.what());
    }
    // The manager holds the one reference: a game's reference given back keeps it.
    identity->addRef();
    // The count goes from 1 to 2 with addRef() and back to 1 here. It does not reach 0, so the
    // identity stays listed.
    identity->dispose();
    EXPECT_EQ(identity, manager.findService("ServiceIdentity"));
    // A null service is ignored: the expected log has no "Added service" line for it.
    manager.addService(nullptr);
  }
  // The manager's whole life in order. The handle logs its creation before the manager lists it,
  // and the identity is released before the manager's closing line. The secret has no place in the
  // "Created with" record.
  std::vector<std::string> const expected = {
      "ServiceManager|Created with:\n\tserverUrl    : " + m_cloud.serverUrl() +
          "\n\tclientId     : test-client\n\tclientVersion: 1.0\n\tdistribution : store",
      "Service|ServiceIdentity created",
      "ServiceManager|Added service ServiceIdentity",
      "Manager|Disposed service ServiceIdentity",
      "Service|ServiceIdentity deleted",
      "ServiceManager|Deleted"};
  EXPECT_EQ(expected, managerLines());
  // This goes over the records of every tag, not just the manager's, so a secret logged by another
  // layer fails too. The priority is checked for the three listed tags alone.
  for (auto const& r : m_log.records()) {
    EXPECT_EQ(std::string::npos, r.message.find(m_cloud.clientSecret())) << r.message;
    if (r.tag == "ServiceManager" || r.tag == "Manager" || r.tag == "Service") {
      EXPECT_EQ(4, r.priority) << r.message;
    }
  }
}

// Ranks follow creation order within one class. An index equal to the number of live handles
// creates the next one, and a lower index finds an existing one.
TEST_F(ServiceManagerTest, AnIndexIsTheRankAmongTheLiveHandlesOfTheClass) {
  ServiceManager manager(params());
  vnt::ServiceAds* first = manager.getServiceAds(0);
  EXPECT_EQ(first, manager.getServiceAds(0));
  EXPECT_EQ(first, manager.getServiceAds());
  manager.getServiceLeaderboard(0);  // another class takes no rank
  // One ServiceAds is live, with rank 0, so index 1 finds nothing and creates. The new handle then
  // has rank 1, which the second call finds.
  vnt::ServiceAds* second = manager.getServiceAds(1);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, manager.getServiceAds(1));
  // No handle has rank -1, so both calls create. The new handles take ranks 2 and 3, as the lookup
  // with index 3 confirms.
  vnt::ServiceAds* third = manager.getServiceAds(-1);
  vnt::ServiceAds* fourth = manager.getServiceAds(-1);
  EXPECT_NE(third, fourth);
  EXPECT_NE(second, third);
  EXPECT_EQ(fourth, manager.getServiceAds(3));

  first->dispose();  // count 0: deleted at once
  // The ranks close up when a handle goes: second, third and fourth move from 1, 2 and 3 to 0, 1
  // and 2. An index is therefore no lasting name for a handle.
  EXPECT_EQ(second, manager.getServiceAds(0));
  EXPECT_EQ(third, manager.getServiceAds(1));
  EXPECT_EQ(second, manager.findService("ServiceAds"));
  EXPECT_EQ(1u, countLine("Manager|Disposed service ServiceAds"));
  // A handle found again keeps its count: one dispose still deletes it.
  for (vnt::ServiceAds* ads : {second, third, fourth}) ads->dispose();
  EXPECT_FALSE(listed(manager, "ServiceAds"));
  manager.getServiceLeaderboard()->dispose();
}

// The count runs 0, 1, 2, then 1 after the first dispose() and 0 after the second, which deletes
// the handle.
TEST_F(ServiceManagerTest, ReferencesKeepAHandleUntilTheLastIsGivenBack) {
  ServiceManager manager(params());
  vnt::ServiceMailbox* mailbox = manager.getServiceMailbox();
  mailbox->addRef();
  mailbox->addRef();
  mailbox->dispose();
  // Finding the handle adds no reference. If it did, the single dispose() below would leave the
  // count at 1 and the handle alive.
  EXPECT_EQ(mailbox, manager.getServiceMailbox(0));
  EXPECT_EQ(0u, countLine("Service|ServiceMailbox deleted"));
  mailbox->dispose();
  EXPECT_FALSE(listed(manager, "ServiceMailbox"));
  EXPECT_EQ(1u, countLine("Service|ServiceMailbox deleted"));
}

// Each class with a key has two forms: the keyed one compares that key, the indexed one compares
// the rank. The other arguments matter only when a new handle has to be made.
TEST_F(ServiceManagerTest, KeyedLookupsCompareOnlyTheirKey) {
  ServiceManager manager(params());
  vnt::ServiceMessaging* chat = manager.getServiceMessaging("chat");
  EXPECT_EQ(chat, manager.getServiceMessaging("chat"));
  vnt::ServiceMessaging* trade = manager.getServiceMessaging("trade");
  EXPECT_NE(chat, trade);
  EXPECT_EQ("trade", trade->getServiceName());
  // "trade" was created second and has rank 1, so it is returned and the name "unused" is not
  // looked at.
  EXPECT_EQ(trade, manager.getServiceMessaging(1, "unused"));

  vnt::ServiceNotifications* device = manager.getServiceNotifications("token-a");
  EXPECT_EQ(device, manager.getServiceNotifications("token-a"));
  EXPECT_NE(device, manager.getServiceNotifications("token-b"));
  // The device handle came first and has rank 0. The token "token-c" neither creates a handle nor
  // stops the match.
  EXPECT_EQ(device, manager.getServiceNotifications(0, "token-c"));

  // The keyed form compares the provider's name only, not the client id.
  vnt::ServicePayment* payment = manager.getServicePayment("Simulator", "b");
  EXPECT_EQ("Simulator", payment->getProviderName());
  EXPECT_EQ(payment, manager.getServicePayment("Simulator", "a"));
  // The argument order differs between the forms: the indexed one takes the client id before the
  // provider's name, the keyed one the provider's name first.
  EXPECT_EQ(payment, manager.getServicePayment(0, "a", "Simulator"));

  // The form without index creates on each call, so the same network list gives two backends,
  // which the cache lookups below need.
  vnt::ServiceFriends* friends = manager.getServiceFriends(NETWORKS);
  vnt::ServiceFriends* otherFriends = manager.getServiceFriends(NETWORKS);
  vnt::ServiceFriendsCache* cache = manager.getServiceFriendsCache(friends, [] {});
  EXPECT_EQ(friends, cache->getBackend());
  // The backend pointer is the key. The callback is a new lambda in each call and plays no part in
  // the match.
  EXPECT_EQ(cache, manager.getServiceFriendsCache(friends, [] {}));
  vnt::ServiceFriendsCache* otherCache = manager.getServiceFriendsCache(otherFriends, [] {});
  EXPECT_NE(cache, otherCache);
  // The rank decides against the key here: friends belongs to the first cache, yet index 1 returns
  // the second.
  EXPECT_EQ(otherCache, manager.getServiceFriendsCache(1, friends, [] {}));

  // A new flow has no id yet: it answers to the empty id, and it is not given
  // the id it was asked for.
  vnt::ServiceFlow* flow = manager.getServiceFlow("flow-7", [](vnt::Flow::ConnectionStateType) {});
  EXPECT_EQ("", flow->getFlowId());
  // The first flow still has the empty id, so "flow-7" matches nothing again and a second flow is
  // created.
  EXPECT_NE(flow, manager.getServiceFlow("flow-7", [](vnt::Flow::ConnectionStateType) {}));
  // Both flows have the empty id by now, and the one created first answers.
  EXPECT_EQ(flow, manager.getServiceFlow("", [](vnt::Flow::ConnectionStateType) {}));
}

TEST_F(ServiceManagerTest, TheFormsWithoutIndexOrKeyAlwaysCreate) {
  ServiceManager manager(params());
  // The getter returns the base pointer, so that handles of unrelated classes fit in one table of
  // cases.
  struct Case {
    char const* name;
    std::function<vnt::Service*()> get;
  };
  Case const cases[] = {
      {"ServiceStorage", [&] { return manager.getServiceStorage(vnt::Storage::SCOPE_CLIENT); }},
      {"ServiceChannel", [&] { return manager.getServiceChannel(nullptr, nullptr); }},
      {"ServiceAppTrack", [&] { return manager.getServiceAppTrack(vnt::AppTrack::Params()); }},
      {"ServiceFriends", [&] { return manager.getServiceFriends(NETWORKS); }},
      {"ServiceFlow", [&] { return manager.getServiceFlow([](vnt::Flow::ConnectionStateType) {}); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Two calls with the same arguments give two handles. findService() returns the older one, and
    // the younger one once the older is gone, so both were really listed.
    vnt::Service* first = c.get();
    vnt::Service* second = c.get();
    EXPECT_NE(first, second);
    EXPECT_EQ(first, manager.findService(c.name));
    first->dispose();
    EXPECT_EQ(second, manager.findService(c.name));
    second->dispose();
  }
}

// A constructor that throws must leave neither a table entry nor a used rank behind.
TEST_F(ServiceManagerTest, AThrowingHandleConstructorLeavesTheTableAsItWas) {
  ServiceManager manager(params());
  try {
    manager.getServiceMessaging("");
    ADD_FAILURE() << "an empty messaging service name is refused";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Messaging::Messaging: Invalid 'serviceName' argument.", e.what());
  }
  EXPECT_FALSE(listed(manager, "ServiceMessaging"));
  // The counted base logs "created" when it is built, so no such line means the name was refused
  // before that.
  EXPECT_EQ(0u, countLine("Service|ServiceMessaging created"));
  // Rank 0 is still free after the failure, so this call creates. The later call with index 0
  // finds the handle and takes no notice of "ignored".
  vnt::ServiceMessaging* chat = manager.getServiceMessaging(0, "chat");
  EXPECT_EQ(chat, manager.findService("ServiceMessaging"));
  EXPECT_EQ(chat, manager.getServiceMessaging(0, "ignored"));
}

TEST_F(ServiceManagerTest, EveryHandleClassIsCreatedNamedAndDisposedOnce) {
  ServiceManager manager(params());
  // The backend has to exist before the cache that is built on it. In the list below the cache
  // stands first, because the last loop disposes in list order.
  vnt::ServiceFriends* friends = manager.getServiceFriends(0, NETWORKS);
  std::vector<vnt::Service*> const handles = {
      manager.getServiceFriendsCache(0, friends, [] {}),  // disposed before its backend
      friends,
      manager.getServiceAds(),
      manager.getServiceAnalytics(),
      manager.getServiceAppTrack(0, vnt::AppTrack::Params()),
      manager.getServiceAssets(),
      manager.getServiceChannel(0, nullptr, nullptr),
      manager.getServiceFlow(0, [](vnt::Flow::ConnectionStateType) {}),
      manager.getServiceLeaderboard(),
      manager.getServiceMailbox(),
      manager.getServiceMessaging(0, "chat"),
      manager.getServiceNotifications(0, "token"),
      manager.getServiceOfflineMatchmaker(),
      manager.getServiceOnlineMatchmaker(),
      manager.getServicePayment(0, m_cloud.clientId(), "Simulator"),
      manager.getServiceSocial(),
      manager.getServiceStorage(0, vnt::Storage::SCOPE_RAW),
  };
  // Entry i names handle i, so a new class has to go into both lists at the same position.
  std::vector<std::string> const names = {
      "ServiceFriendsCache",  "ServiceFriends",           "ServiceAds",
      "ServiceAnalytics",     "ServiceAppTrack",          "ServiceAssets",
      "ServiceChannel",       "ServiceFlow",              "ServiceLeaderboard",
      "ServiceMailbox",       "ServiceMessaging",         "ServiceNotifications",
      "ServiceOfflineMatchmaker", "ServiceOnlineMatchmaker", "ServicePayment",
      "ServiceSocial",        "ServiceStorage"};
  // An assertion that stops the test, since the loops below index both lists with one counter.
  ASSERT_EQ(names.size(), handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(names[i], handles[i]->getName());
    EXPECT_EQ(handles[i], manager.findService(names[i]));
    EXPECT_EQ(1u, countLine("ServiceManager|Added service " + names[i]));
  }
  // A second loop, so that the names are checked while all handles are live. Each class has a
  // single handle here, so its name must vanish with its dispose().
  for (size_t i = 0; i < handles.size(); ++i) {
    SCOPED_TRACE(names[i]);
    handles[i]->dispose();
    EXPECT_FALSE(listed(manager, names[i]));
    EXPECT_EQ(1u, countLine("Manager|Disposed service " + names[i]));
    EXPECT_EQ(1u, countLine("Service|" + names[i] + " deleted"));
  }
}

// The handles were created as identity, ads, leaderboard, storage. The last three are deleted in
// the reverse order, and the identity goes after them.
TEST_F(ServiceManagerTest, DestructionDeletesListedHandlesNewestFirstThenReleasesTheIdentity) {
  {
    ServiceManager manager(params());
    manager.getServiceAds();
    manager.getServiceLeaderboard();
    manager.getServiceStorage(vnt::Storage::SCOPE_CLIENT)->addRef();  // references do not keep it
    // Drops the lines of the creation, so that only those of the destructor are compared.
    forgetRecords();
  }
  // A handle the manager must delete itself logs "was not disposed" and no "Disposed service"
  // line. For the identity it is the other way round, because the manager gives back its own
  // reference.
  std::vector<std::string> const expected = {
      "ServiceManager|Service ServiceStorage was not disposed; deleting it",
      "Service|ServiceStorage deleted",
      "ServiceManager|Service ServiceLeaderboard was not disposed; deleting it",
      "Service|ServiceLeaderboard deleted",
      "ServiceManager|Service ServiceAds was not disposed; deleting it",
      "Service|ServiceAds deleted",
      "Manager|Disposed service ServiceIdentity",
      "Service|ServiceIdentity deleted",
      "ServiceManager|Deleted"};
  EXPECT_EQ(expected, managerLines());
  // The notices about leftover handles carry priority 2, unlike the manager's ordinary lines,
  // which the first test holds to 4.
  for (auto const& r : m_log.records())
    if (r.message.find("was not disposed") != std::string::npos) {
      EXPECT_EQ(2, r.priority);
    }
}

TEST_F(ServiceManagerTest, AnIdentityDisposedThroughTheManagerIsNeverUsedAgain) {
  {
    ServiceManager manager(params());
    manager.getServiceIdentity()->dispose();  // gives back the manager's own reference
    EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
    // The manager answers null from now on and creates no replacement.
    EXPECT_EQ(nullptr, manager.getServiceIdentity());
    EXPECT_FALSE(listed(manager, "ServiceIdentity"));
    // Creating a service needs the identity, so the calls throw instead of returning a handle
    // without one. The refused class gets no table entry either.
    EXPECT_THROW(manager.getServiceAds(), vnt::Exception);
    EXPECT_THROW(manager.getServiceStorage(vnt::Storage::SCOPE_RAW), vnt::Exception);
    EXPECT_FALSE(listed(manager, "ServiceAds"));
    forgetRecords();
  }
  // The manager has no identity reference left to give back, so its own closing line is all that
  // remains.
  EXPECT_EQ(std::vector<std::string>{"ServiceManager|Deleted"}, managerLines());
}

TEST_F(ServiceManagerTest, AnIdentityTheGameStillHoldsOutlivesTheManagerDetached) {
  vnt::ServiceIdentity* identity = nullptr;
  {
    ServiceManager manager(params());
    identity = manager.getServiceIdentity();
    // This makes the count 2. The manager's destructor takes it to 1, so the identity is not
    // deleted with the table.
    identity->addRef();
  }
  EXPECT_EQ(0u, countLine("Service|ServiceIdentity deleted"));
  EXPECT_EQ(1u, countLine("ServiceManager|Deleted"));
  EXPECT_FALSE(identity->getServerUrl().empty());
  // Its listener is gone: dispose() reaches no freed manager (ASan) and deletes
  // nothing; the game deletes it.
  identity->dispose();
  // The first dispose() took the count from 1 to 0 and this one finds it at 0. Without a listener
  // neither deletes.
  identity->dispose();
  EXPECT_EQ(0u, countLine("Service|ServiceIdentity deleted"));
  delete identity;
  EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
}

// Two managers share one table, and what the table owns must go with the last of them, whichever
// that is.
TEST_F(ServiceManagerTest, CopiesShareOneTableAndReleaseTheIdentityOnceInEitherOrder) {
  for (bool copyGoesFirst : {true, false}) {
    SCOPED_TRACE(copyGoesFirst ? "copy destroyed first" : "original destroyed first");
    // The log lasts for both rounds, so without this the second round would also count the lines
    // of the first.
    forgetRecords();
    std::unique_ptr<ServiceManager> original(new ServiceManager(params()));
    std::unique_ptr<ServiceManager> copy(new ServiceManager(*original));
    EXPECT_EQ(original->getServiceIdentity(), copy->getServiceIdentity());
    vnt::ServiceAds* ads = original->getServiceAds();
    EXPECT_EQ(ads, copy->getServiceAds(0));
    (copyGoesFirst ? copy : original).reset();
    // The survivor still holds the table, so the identity must be alive.
    EXPECT_EQ(0u, countLine("Service|ServiceIdentity deleted"));
    ServiceManager& survivor = copyGoesFirst ? *original : *copy;
    EXPECT_EQ(ads, survivor.getServiceAds(0));
    ads->dispose();  // reports to the shared table
    EXPECT_FALSE(listed(survivor, "ServiceAds"));
    // One of the two pointers is already empty and resetting it does nothing, so the same two
    // lines serve both orders.
    original.reset();
    copy.reset();
    EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
    // The closing line belongs to the shared table and appears once, not once per manager object.
    EXPECT_EQ(1u, countLine("ServiceManager|Deleted"));
  }
}

TEST_F(ServiceManagerTest, AssignmentReleasesTheTableItLeaves) {
  ServiceManager first(params());
  {
    ServiceManager second(params());
    // Kept for the pointer comparison alone. The assignment deletes this identity, so it must not
    // be dereferenced afterwards.
    vnt::ServiceIdentity* secondIdentity = second.getServiceIdentity();
    // No other manager shares the second table, so it goes at the assignment and not at the end of
    // the scope.
    second = first;
    EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
    EXPECT_EQ(first.getServiceIdentity(), second.getServiceIdentity());
    EXPECT_NE(secondIdentity, second.getServiceIdentity());
  }
  // Still one: the end of the second manager gave up its share of the first one's table and
  // deleted nothing.
  EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
  EXPECT_TRUE(listed(first, "ServiceIdentity"));
}

}  // namespace
