/*
 * Links social networks to the signed-in account, unlinks them and reads the account's friends,
 * with the social facade on one side and the account service on the other. A connect runs from
 * facade login through the facade's profile and friend list to an upload on a worker, and its
 * record in m_socialNetworkInfos decides whether a step's answer still counts. Uploads and
 * disconnects share one queue, while friend list requests start workers of their own. Worker
 * bodies post their results through m_workers instead of calling the game directly. After login or
 * activation each configured network is checked, and a matching one goes through the same connect.
 * Work bound for the server carries the account read at the call, so a later switch of accounts
 * cannot redirect it.
 */
#include "identity/FriendsImpl.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "core/AnswerOnThrow.h"
#include "identity/FriendsBaseImpl.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "identity/JsonFriendListParser.h"
#include "lang/Assert.h"
#include "lang/Log.h"
#include "vnt/Body.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/IdentityUtils.h"
#include "vnt/ServiceRequest.h"
#include "vnt/SocialNetworkUser.h"
#include "vnt/UserProfile.h"
#include "vnt/UserProfileRequest.h"

namespace vnt {
namespace friends {

namespace {

char const* const TAG = "CirrantFriends";
char const* const REFUSED = "the call's account is not signed in";

// Runs before the target constructor is entered, so a null Identity has to be caught here, ahead
// of the call through it.
IdentityLevel2* level2Of(Identity* identity) {
  if (!identity) throw Exception("CirrantFriendsImpl::CirrantFriendsImpl: Invalid 'identity' argument.");
  return identity->getIdentityLevel2();
}

std::string serviceName(Social::Service service) { return Social::getServiceName(service); }

// Raised as the last step of construction: a constructor that throws never counts, and its
// destructor does not run to lower the number.
std::atomic<int> s_instances(0);

// The account profile is replaced whole by a refresh: the workers of every
// friends service refresh it one at a time. Its purpose is the list of connected
// networks: an avatar image that cannot be fetched is logged, and does not fail
// a connect or a disconnect that the server has made.
std::mutex s_profileRefresh;

// Only `account`'s own profile: after a switch the next account's stays as it is.
void refreshProfile(IdentityLevel2* identity, std::string const& account) {
  std::lock_guard<std::mutex> lock(s_profileRefresh);
  // A false return is only logged, so the caller goes on to report its own request as successful.
  if (!identity->refreshUserProfile(account))
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Profile refresh dropped: another account is signed in");
}

}  // namespace

lang::event::Event<void(User::SocialNetwork)> FriendsImpl::SOCIAL_NETWORK_CONNECTED;

FriendsImpl::FriendsImpl(Identity* identity, Social* socialManager, std::vector<User::SocialNetwork> const& networks)
    : FriendsImpl(level2Of(identity), socialManager, networks) {}

FriendsImpl::FriendsImpl(IdentityLevel2* identity, Social* socialManager,
                         std::vector<User::SocialNetwork> const& networks)
    : m_level2Identity(identity),
      m_socialManager(nullptr),
      m_numOfUninitSocialNetworks(0),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  // Needed besides the check in level2Of: this constructor is public too, and getIdentityLevel2()
  // may have handed over a null.
  if (!identity) throw Exception("CirrantFriendsImpl::CirrantFriendsImpl: Invalid 'identity' argument.");
  initialize(socialManager, networks);
  ++s_instances;
}

FriendsImpl::~FriendsImpl() { --s_instances; }

int FriendsImpl::instanceCount() { return s_instances.load(); }

// The count and the network list are set before the listeners and before
// configureSocialNetworks(), because both can start the connection check that uses them.
void FriendsImpl::initialize(Social* socialManager, std::vector<User::SocialNetwork> const& networks) {
  if (!socialManager) throw Exception("CirrantFriendsImpl::CirrantFriendsImpl: Invalid 'socialManager' argument.");
  m_socialManager = socialManager;
  m_userProfileRequest.reset(new UserProfileRequest(m_level2Identity));
  m_socialNetworks = networks;
  // One unit per network, taken off when its check ends. With two networks, one not connected and
  // one that connects, it goes 2, 1, 0, and then isInitialized() is true. An empty list is
  // initialized at once; without a signed-in account the count waits for the login event.
  m_numOfUninitSocialNetworks = networks.size();

  // The listeners capture this, so the links must be dropped before the object goes; release()
  // does that first.
  m_links.push_back(lang::event::listen(identity::Events::CIRRANT_LOGIN, [this]() { updateSocialNetworks(); }));
  m_links.push_back(lang::event::listen(Cloud::CIRRANT_ACTIVATE, [this]() {
    // Activation also happens with nobody signed in, when there is no account profile to compare
    // with; the login event then starts the check later.
    if (m_level2Identity->isLoggedIn()) updateSocialNetworks();
  }));
  configureSocialNetworks();
}

void FriendsImpl::release() {
  // Nothing reaches the object from the host's thread any more; its workers may
  // still run to their end.
  m_links.clear();
  // Exchanges still queued are dropped without an answer: neither their run nor their refused
  // function is called from here.
  m_exchanges.clear();
  // Must stay the last statement: the kit may call the delete at once when no worker runs, and no
  // member may be touched after that.
  m_workers.release([this]() { delete this; });
}

void FriendsImpl::configureSocialNetworks() {
  std::vector<Social::Service> services;
  for (User::SocialNetwork network : m_socialNetworks) services.push_back(socialNetworkToSocialService(network));
  // The facade has to know the services before the check below asks it about their logins.
  m_socialManager->configure(services);
  // Covers construction with an account already signed in, for which no login event may follow.
  if (m_level2Identity->isLoggedIn()) updateSocialNetworks();
}

// --- the connection check after login and activation

void FriendsImpl::updateSocialNetworks() {
  for (User::SocialNetwork network : std::vector<User::SocialNetwork>(m_socialNetworks)) {
    // Several failures are answered inside this call, so the count can already fall while the loop
    // runs. A success does not lower it yet: that is left to the connect started by
    // isConnectedInternally().
    isConnected(
        network,
        [this](User::SocialNetwork n, User::SocialNetworkProfile const& account, User::SocialNetworkProfile const& social) {
          isConnectedInternally(n, account, social);
        },
        [this](User::SocialNetwork, User::SocialNetworkProfile const&, User::SocialNetworkProfile const&,
               Friends::IsConnectedError) { decreaseNumOfUninitSocialNetworks(); });
  }
}

// The account and the facade agree on the user, yet a full connect still follows: it fills the
// local record, moves the state to connected and uploads the current friends.
void FriendsImpl::isConnectedInternally(User::SocialNetwork network, User::SocialNetworkProfile const&,
                                        User::SocialNetworkProfile const& socialProfile) {
  std::string const name = socialNetworkToSocialServiceName(network);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "updateSocialNetwork %s isConnected for user %s", name.c_str(),
           socialProfile.name.c_str());
  // Both callbacks lower the count, so a connect that is refused, for example because the game's
  // own connect is in progress, also ends this network's check.
  connect(
      network,
      [this, name](User::SocialNetwork, User::SocialNetworkProfile const& connected) {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "updateSocialNetwork %s connected for user %s", name.c_str(),
                 connected.name.c_str());
        decreaseNumOfUninitSocialNetworks();
      },
      [this, name](User::SocialNetwork, Friends::ConnectError error) {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "updateSocialNetwork %s, error: %u", name.c_str(),
                 static_cast<unsigned>(error));
        decreaseNumOfUninitSocialNetworks();
      });
}

void FriendsImpl::decreaseNumOfUninitSocialNetworks() {
  // The check runs again at every login and activation, while the count is set once. Without the
  // test an unsigned 0 would wrap to a huge number and isInitialized() would turn false again.
  if (m_numOfUninitSocialNetworks > 0) --m_numOfUninitSocialNetworks;
}

// --- isConnected

User::SocialNetworkProfile FriendsImpl::socialNetworkProfileFromUserProfile(User::SocialNetwork network) const {
  // A copy: workers (logins, the refreshes after connect and disconnect) replace
  // the held profile meanwhile.
  for (User::SocialNetworkProfile const& profile : m_level2Identity->copyUserProfile().getConnectedSocialNetworks())
    if (profile.socialNetwork == network) return profile;
  // No entry for the network: the caller sees an empty uid and reports not connected.
  return User::SocialNetworkProfile();
}

// Goes from local checks to the facade: supported, linked in the account profile, logged in at the
// facade, same user on both sides. The first three failures are answered before the method
// returns, the comparison in the facade's answer. The state kept for connect is neither read nor
// changed.
void FriendsImpl::isConnected(User::SocialNetwork network, Friends::IsConnectedSuccess const& onSuccess,
                              Friends::IsConnectedFailure const& onError) {
  LANG_ASSERT(onSuccess && onError);
  User::SocialNetworkProfile accountProfile;
  accountProfile.socialNetwork = network;
  User::SocialNetworkProfile socialProfile;
  socialProfile.socialNetwork = network;
  if (!isSocialNetworkSupported(network)) {
    onError(network, accountProfile, socialProfile, Friends::IS_CONNECTED_ERROR_NOT_SUPPORTED);
    return;
  }
  User::SocialNetworkProfile const found = socialNetworkProfileFromUserProfile(network);
  // Stops an empty uid here, which the comparison below relies on: a failed facade read also has
  // an empty uid and would otherwise pass as a match.
  if (found.uid.empty()) {
    onError(network, accountProfile, socialProfile, Friends::IS_CONNECTED_ERROR_NOT_CONNECTED);
    return;
  }
  // From here on the failures also carry the account's linked profile; the earlier ones pass only
  // the network.
  accountProfile = found;
  Social::Service const service = socialNetworkToSocialService(network);
  if (!m_socialManager->isLoggedIn(service)) {
    onError(network, accountProfile, socialProfile, Friends::IS_CONNECTED_ERROR_NOT_LOGGED_IN);
    return;
  }
  // The lambda holds copies of the profiles and callbacks, since the locals are gone if the answer
  // comes after this method returns.
  m_socialManager->getUserProfile(service, [network, accountProfile, socialProfile, onSuccess,
                                            onError](Social::GetUserProfileResponse const& response) {
    // The answer's status is not read: a failed read has no user id and ends as
    // a mismatch.
    User::SocialNetworkProfile social = socialProfile;
    social.socialNetwork = network;
    social.uid = response.user.userId;
    social.name = response.user.name;
    social.avatarUrl = response.user.profileImageURL;
    // Only the ids decide. With "42" in the account, a facade answer of "42" succeeds, while "17"
    // or an empty id is a mismatch; a different name or avatar does not matter.
    if (social.uid == accountProfile.uid)
      onSuccess(network, accountProfile, social);
    else
      onError(network, accountProfile, social, Friends::IS_CONNECTED_ERROR_USER_MISMATCH);
  });
}

// --- the connect road

void FriendsImpl::connect(User::SocialNetwork network, Friends::ConnectSuccess const& onSuccess,
                          Friends::ConnectFailure const& onError) {
  LANG_ASSERT(onSuccess && onError);
  if (!isSocialNetworkSupported(network)) {
    onError(network, Friends::CONNECT_ERROR_NOT_SUPPORTED);
    return;
  }
  Social::Service const service = socialNetworkToSocialService(network);
  // No facade service answers for such a value: its road could never end.
  if (service == Social::SERVICE_UNKNOWN) {
    onError(network, Friends::CONNECT_ERROR_FAILED);
    return;
  }
  // Only a running connect blocks a new one. A network already connected may go through again,
  // which uploads its friends anew.
  if (getSocialNetworkState(network) == SOCIAL_NETWORK_STATE_CONNECTING) {
    onError(network, Friends::CONNECT_ERROR_IN_PROGRESS);
    return;
  }
  // State, callbacks, number and account are all recorded before the facade is called: an answer
  // given inside that call would otherwise fail isConnecting() and be dropped.
  setSocialNetworkState(network, SOCIAL_NETWORK_STATE_CONNECTING);
  setSocialNetworkConnectCallback(network, onSuccess, onError);
  // Tells this connect from earlier ones on the same network. If connect 1 failed and connect 2 is
  // running, a late answer carrying 1 no longer matches and is ignored.
  unsigned const number = ++m_socialNetworkInfos[network].connect;
  // Read now and not at the upload, because the facade's login and reads may take long enough for
  // the account to change.
  m_socialNetworkInfos[network].account = signedInAccount(*m_level2Identity);

  if (m_socialManager->isLoggedIn(service)) {
    connectSocialNetworkToIdentity(network, number);
    return;
  }
  // A failed login ends the connect through invokeConnectCallback(), which also takes the state
  // out of connecting; otherwise each later connect would be refused as in progress.
  m_socialManager->login(service, [this, network, number](bool ok, std::string const& message) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "connect: login : %s, %s", ok ? "yes" : "no", message.c_str());
    if (ok)
      connectSocialNetworkToIdentity(network, number);
    else
      invokeConnectCallback(false, network, number);
  });
}

// State and number must both match. The number alone would let a second answer of the same connect
// through, and the state alone an answer of an older connect. The lookup uses find(), so asking
// creates no record.
bool FriendsImpl::isConnecting(User::SocialNetwork network, unsigned connect) const {
  auto const it = m_socialNetworkInfos.find(network);
  return it != m_socialNetworkInfos.end() && it->second.state == SOCIAL_NETWORK_STATE_CONNECTING &&
         it->second.connect == connect;
}

void FriendsImpl::connectSocialNetworkToIdentity(User::SocialNetwork network, unsigned connect) {
  // The number travels with the request, so the handler can tell whether the answer belongs to the
  // connect still running.
  m_socialManager->getUserProfile(socialNetworkToSocialService(network),
                                  [this, network, connect](Social::GetUserProfileResponse const& response) {
                                    onGetUserProfileFromSocialNetwork(network, connect, response);
                                  });
}

void FriendsImpl::onGetUserProfileFromSocialNetwork(User::SocialNetwork network, unsigned connect,
                                                    Social::GetUserProfileResponse const& response) {
  // An answer of an ended road must not replace the recorded user of a newer one.
  if (!isConnecting(network, connect)) return;
  std::string const name = serviceName(response.service);
  if (response.status != Social::Response::STATUS_SUCCESS) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "connectSocialNetworkToIdentity: getUserProfile failed for %s",
             name.c_str());
    invokeConnectCallback(false, network, connect);
    return;
  }
  // The user's text only: the answer's access token never reaches a log record.
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "connectSocialNetworkToIdentity: %s, user profile: %s", name.c_str(),
           response.user.toString().c_str());
  // Has to come before the friends request: the next step takes the recorded user for the upload,
  // and the success callback gets the recorded profile.
  setSocialNetworkUser(network, response);
  Social::GetFriendsRequest request;
  request.type = 0;
  m_socialManager->getFriends(request, response.service,
                              [this, network, connect](Social::GetFriendsResponse const& friends) {
                                onGetFriendsFromSocialNetwork(network, connect, friends);
                              });
}

void FriendsImpl::onGetFriendsFromSocialNetwork(User::SocialNetwork network, unsigned connect,
                                                Social::GetFriendsResponse const& response) {
  // Checked again because the connect may have ended between the two facade answers.
  if (!isConnecting(network, connect)) return;
  if (response.status != Social::Response::STATUS_SUCCESS) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "connectSocialNetworkToIdentity: getFriends failed for %s",
             serviceName(response.service).c_str());
    invokeConnectCallback(false, network, connect);
    return;
  }
  // Each id goes to the front: the upload lists the friends in reverse order.
  std::vector<std::string> ids;
  for (Social::User const& user : response.friends) ids.insert(ids.begin(), user.userId);
  // The user and the account are taken out of the record here, on the host's thread. The map has
  // no lock, so the worker must not read it; the shared pointer keeps the user alive until the
  // upload ends.
  std::shared_ptr<SocialNetworkUser const> const user = m_socialNetworkInfos[network].user;
  std::string const account = m_socialNetworkInfos[network].account;
  // Either function ends in invokeConnectCallback(), so the connect is answered whether the upload
  // ran or no worker could start. An empty friend list is uploaded as well.
  startExchange(Exchange{[this, network, connect, user, ids, account]() {
                           sendFriends(network, connect, user, ids, account);
                         },
                         [this, network, connect]() { invokeConnectCallback(false, network, connect); }});
}

void FriendsImpl::sendFriends(User::SocialNetwork network, unsigned connect,
                              std::shared_ptr<SocialNetworkUser const> const& user,
                              std::vector<std::string> const& ids, std::string const& account) {
  // This connect's own answer, once on every path: anything leaving the body (a
  // game's log listener may throw anything, from the failure's record too) fails
  // the connect and still reaches the kit's log.
  auto const answer = [this, network, connect](bool sent) {
    // Posted, not called: the callback and the record it changes belong to the host's thread.
    m_workers.post([this, sent, network, connect]() { invokeConnectCallback(sent, network, connect); });
  };
  bool const sent = answerOnThrow([&answer] { answer(false); }, [&](CallAnswered& answered) {
    try {
      // Thrown inside the try, so a missing user fails the connect like a failed request.
      if (!user) throw Exception("no social identity recorded");
      // After a switch the network would be linked to the other account.
      AccountBoundIdentity bound(*m_level2Identity, account, REFUSED);
      FriendsBaseImpl(&bound).sendFriends(*user, ids);
      // Comes after the upload, so that the list of connected networks is read once the server has
      // the new link, and before the success answer, so that the game's callback finds the
      // refreshed profile.
      refreshProfile(m_level2Identity, account);
    } catch (std::exception const& e) {
      answer(false);
      // Marks the call as answered, so a throw from the log record below does not produce a second
      // answer.
      answered();
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "sendFriends failed: %s", e.what());
      return false;
    }
    return true;
  });
  // Only a body that ran to its end returns true; the failure answers are given inside the
  // wrapper.
  if (sent) answer(true);
}

void FriendsImpl::invokeConnectCallback(bool sent, User::SocialNetwork network, unsigned connect) {
  // Also keeps late answers away from a newer connect's callbacks, since the record holds just one
  // pair per network.
  if (!isConnecting(network, connect)) return;
  SocialNetworkInfo& info = m_socialNetworkInfos[network];
  // Copies: the game's callback may destroy this object.
  Friends::ConnectSuccess const onSuccess = info.onConnectSuccess;
  Friends::ConnectFailure const onError = info.onConnectError;
  User::SocialNetworkProfile const profile = info.profile;
  if (!sent) {
    // Set before the callback, so the game can call connect() again from inside it without being
    // refused as in progress.
    info.state = SOCIAL_NETWORK_STATE_NOT_CONNECTED;
    if (onError) onError(network, Friends::CONNECT_ERROR_FAILED);
    return;
  }
  info.state = SOCIAL_NETWORK_STATE_CONNECTED;
  if (onSuccess) onSuccess(network, profile);
  // The event is static and the network a local value, so this line works even if the success
  // callback has released the object.
  lang::event::post(SOCIAL_NETWORK_CONNECTED, network);
}

// --- disconnect and the friend list

void FriendsImpl::disconnect(User::SocialNetwork network, Friends::DisconnectSuccess const& onSuccess,
                             Friends::DisconnectFailure const& onError) {
  LANG_ASSERT(onSuccess && onError);
  // Logs out of the facade at once, before the server is asked; a request that fails later does
  // not restore the login.
  m_socialManager->logout(socialNetworkToSocialService(network));
  // The request may wait in the queue behind others, so the account is fixed at the call and not
  // when the worker reaches it.
  std::string const account = signedInAccount(*m_level2Identity);
  startExchange(Exchange{[this, network, account, onSuccess, onError]() {
                           disconnectRequest(network, account, onSuccess, onError);
                         },
                         [network, onError]() { onError(network); }});
}

void FriendsImpl::disconnectRequest(User::SocialNetwork network, std::string const& account,
                                    Friends::DisconnectSuccess const& onSuccess,
                                    Friends::DisconnectFailure const& onError) {
  // Posts the failure so that the game hears it on the host's thread, and keeps its own copy of
  // the callback for that.
  auto const failed = [this, network, onError] { m_workers.post([network, onError]() { onError(network); }); };
  // Anything else (a game's log listener may throw anything, from the failure's
  // record too) is answered alike; the kit logs it.
  bool const done = answerOnThrow(failed, [&] {
    try {
      FormData form;
      form.append("provider", socialNetworkToProvider(network));
      IdentityRequest request("external/disconnect");
      request << FormDataBody(form);
      AccountBoundIdentity bound(*m_level2Identity, account, REFUSED);
      HttpCloudClient client;
      net::HttpResponse const response = client.post(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
      // Any other status leaves the try without a throw and returns false, just as a caught
      // exception does.
      if (response.status == 200) {
        // Refreshed before the success is posted, so the game's callback no longer works with the
        // profile from before the disconnect.
        refreshProfile(m_level2Identity, account);
        m_workers.post([network, onSuccess]() { onSuccess(network); });
        return true;
      }
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "disconnect error: %s", e.what());
    }
    return false;
  });
  // Answers the two quiet failures, an unexpected status and a std::exception caught in the body.
  if (!done) failed();
}

// Changes nothing on the server, so it bypasses the exchange queue and may run beside an upload or
// a disconnect.
void FriendsImpl::getFriends(Friends::GetFriendsSuccess const& onSuccess, Friends::GetFriendsFailure const& onError) {
  LANG_ASSERT(onSuccess && onError);
  // Stays false both when the worker is refused and when starting it throws, so one line at the
  // end answers either case.
  bool started = false;
  try {
    std::string const account = signedInAccount(*m_level2Identity);
    started = startWorker([this, account, onSuccess, onError]() { getFriendsRequest(account, onSuccess, onError); });
    if (!started) LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "getFriends error: the identity is gone");
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "getFriends error: %s", e.what());
  }
  // Posted even though this is the host's thread: the game gets its error after getFriends() has
  // returned, as with a failure found by the worker.
  if (!started) m_workers.post([onError]() { onError(Friends::GET_FRIENDS_ERROR_REQUEST_FAILED); });
}

bool FriendsImpl::startWorker(std::function<void()> const& task) {
  return startWithIdentity(m_workers, m_level2Identity, task);
}

void FriendsImpl::startExchange(Exchange const& exchange) {
  // Behind a running drain the exchange waits its turn.
  if (!m_exchanges.push(exchange)) return;
  bool started = false;
  try {
    // One worker drains the whole queue. A disconnect called while an upload runs is pushed behind
    // it and handled by the same drain, so the two requests cannot overtake each other.
    started = startWorker([this]() {
      m_exchanges.drain([](Exchange const& queued) { queued.run(); });
    });
    if (!started) LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "request not sent: the identity is gone");
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "request not sent: %s", e.what());
  }
  // Nothing was sent: each queued exchange answers as failed in a later update pass.
  if (!started)
    for (Exchange const& refused : m_exchanges.refuse()) m_workers.post(refused.refused);
}

void FriendsImpl::getFriendsRequest(std::string const& account, Friends::GetFriendsSuccess const& onSuccess,
                                    Friends::GetFriendsFailure const& onError) {
  auto const failed = [this, onError] {
    m_workers.post([onError]() { onError(Friends::GET_FRIENDS_ERROR_REQUEST_FAILED); });
  };
  answerOnThrow(failed, [&](CallAnswered& answered) {
    try {
      // After a switch the other account's friends would answer the call.
      AccountBoundIdentity bound(*m_level2Identity, account, REFUSED);
      HttpCloudClient client;
      net::HttpResponse const response =
          client.get(bound, IdentityRequest("friends"), IdentityBase::TOKEN_MODE_ACCOUNT);
      // A reply with another status gets its own error code, apart from the one for requests that
      // failed with an exception.
      if (response.status != 200) {
        m_workers.post([onError]() { onError(Friends::GET_FRIENDS_ERROR_UNEXPECTED_STATUS); });
        return;
      }
      std::vector<User> users = JsonFriendListParser::parseUsers(response.body);
      // An empty friend list is a success: the profile search is skipped and the empty list is
      // delivered.
      if (!users.empty()) {
        std::vector<std::string> ids;
        for (User const& user : users) ids.push_back(user.getAccountId());
        // The friend list supplies the account ids; names and avatar assets are then looked up for
        // all of them in one call.
        std::vector<User> const found = m_userProfileRequest->getUserProfiles(ids);
        // Matched by account id, not by position, so the search may return fewer profiles or
        // another order. If friends A and B are asked for and only B is found, A keeps what the
        // parser gave it and stays in the list.
        for (User& user : users) {
          for (User const& match : found) {
            if (match.getAccountId() != user.getAccountId()) continue;
            user.setGlobalAvatarAssets(match.getGlobalAvatarAssets());
            user.m_name = match.m_name;
            break;
          }
        }
      }
      m_workers.post([onSuccess, users]() { onSuccess(users); });
    } catch (std::exception const& e) {
      // Every failure ends in the one error callback, not only vnt::Exception;
      // answered first: a game's log listener may throw.
      failed();
      // Keeps a throw from the log record below from answering the call twice.
      answered();
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "getFriends error: %s", e.what());
    }
  });
}

// --- per-network records

SocialNetworkState FriendsImpl::getSocialNetworkState(User::SocialNetwork network) const {
  // Uses find() because operator[] would add a record for each network merely asked about.
  auto const it = m_socialNetworkInfos.find(network);
  return it == m_socialNetworkInfos.end() ? SOCIAL_NETWORK_STATE_NOT_CONNECTED : it->second.state;
}

void FriendsImpl::setSocialNetworkState(User::SocialNetwork network, SocialNetworkState state) {
  // Creates the record on a network's first connect, with connect number 0, which connect() then
  // raises to 1.
  m_socialNetworkInfos[network].state = state;
}

void FriendsImpl::setSocialNetworkConnectCallback(User::SocialNetwork network, Friends::ConnectSuccess const& onSuccess,
                                                  Friends::ConnectFailure const& onError) {
  // Overwrites the previous pair. connect() gets here only when no connect of this network is
  // running, so no callback still waiting for its answer is lost.
  SocialNetworkInfo& info = m_socialNetworkInfos[network];
  info.onConnectSuccess = onSuccess;
  info.onConnectError = onError;
}

void FriendsImpl::setSocialNetworkUser(User::SocialNetwork network, Social::GetUserProfileResponse const& response) {
  SocialNetworkInfo& info = m_socialNetworkInfos[network];
  // A new const object each time, never a change in place: a worker may still be reading the
  // earlier one through its own pointer.
  info.user = std::make_shared<SocialNetworkConnectUser const>(network, response);
  // Starts from an empty profile, so nothing from an earlier user of this network remains in it.
  info.profile = User::SocialNetworkProfile();
  info.profile.socialNetwork = network;
  info.profile.uid = response.user.userId;
  info.profile.name = response.user.name;
  info.profile.avatarUrl = response.user.profileImageURL;
}

}  // namespace friends
}  // namespace vnt
