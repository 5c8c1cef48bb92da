// The identity's account requests: unregister, other players' profiles, the
// nickname check and a valid access token. Each runs on a counted worker of the
// implementation and reports on the host's thread.

#include <exception>

#include "core/AnswerOnThrow.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "identity/IdentityImpl.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityUtils.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Social.h"
#include "vnt/User.h"
#include "vnt/UserProfile.h"
#include "vnt/UserProfileRequest.h"

namespace vnt {

namespace {

char const* const TAG = "Identity";

Identity::ErrorCode mapErrorCode(int status) {
  switch (status) {
    case 401:
    case 403: return Identity::ERROR_ACCOUNT_INVALID;
    case 412: return Identity::ERROR_ACCOUNT_NOT_CONFIRMED;
    default: return Identity::ERROR_OTHER;
  }
}

char const* const UNKNOWN_EXCEPTION = "Unknown exception";

// The HTTP status of a failed request; -1 for every other failure (workers catch
// them all: nothing may escape a worker thread).
int statusOf(std::exception const& e) {
  Exception const* failure = dynamic_cast<Exception const*>(&e);
  return failure ? failure->getStatus() : -1;
}

void postForm(IdentityBase& identity, std::string const& method, FormData const& form) {
  IdentityRequest request(method);
  request << FormDataBody(form);
  HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
}

void unregisterRequest(identity::IdentityImpl* impl, std::string const& account,
                       Identity::UnregisterSuccess const& onSuccess, Identity::UnregisterFailure const& onError) {
  // One of no std type (a game's log listener may throw anything): answered as
  // any other failure; the kit logs it.
  auto const unknown = [impl, onError] {
    impl->post([onError]() {
      if (onError) onError(Identity::ERROR_OTHER, UNKNOWN_EXCEPTION);
    });
  };
  bool const failed = answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      // Only the account of the call is unlinked: after a switch the exchanges, the
      // repeat after a 401 included, fail, and the report logs nobody out.
      char const* const refused = "the call's account is not signed in";
      AccountBoundIdentity bound(*impl, account, refused);
      UserProfile const profile = impl->copyUserProfile();
      if (profile.getAccountId() != account) throw Exception(refused, -1);
      User::SocialNetwork const network = profile.getLoggedInSocialNetwork().socialNetwork;
      if (network != User::SOCIAL_NETWORK_UNKNOWN) {
        FormData form;
        form.append("provider", socialNetworkToProvider(network));
        postForm(bound, "external/remove", form);
        postForm(bound, "external/disconnect", form);
      }
    } catch (std::exception const& e) {
      int const code = mapErrorCode(statusOf(e));
      std::string const message = e.what();
      impl->post([onError, code, message]() {
        if (onError) onError(code, message);
      });
      answered();
      // After the answer: a game's log listener that throws from this record skips nothing.
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "unregisterRequest error: %s", message.c_str());
      return true;
    }
    return false;
  });
  if (failed) return;
  impl->post([impl, account, onSuccess]() {
    // Another account signed in since the exchanges is not the one unregistered:
    // it keeps its session and its network.
    UserProfile const profile = impl->copyUserProfile();
    if (profile.getAccountId() == account) {
      User::SocialNetwork const network = profile.getLoggedInSocialNetwork().socialNetwork;
      if (network != User::SOCIAL_NETWORK_UNKNOWN)
        impl->getSocial()->unregister(socialNetworkToSocialService(network));
      impl->logout();
    }
    if (onSuccess) onSuccess();
  });
}

void getUserProfilesRequest(identity::IdentityImpl* impl, UserProfileRequest* search, std::vector<std::string> const& ids,
                            Identity::UserProfilesSuccess const& onSuccess,
                            Identity::UserProfilesFailure const& onError) {
  std::vector<User> users;
  auto const unknown = [impl, onError] { impl->post([onError]() { onError(-1, UNKNOWN_EXCEPTION); }); };
  bool const failed = answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      users = search->getUserProfiles(ids);
    } catch (std::exception const& e) {
      int const status = statusOf(e);
      std::string const message = e.what();
      impl->post([onError, status, message]() { onError(status, message); });
      answered();
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "getUserProfiles error: %s", message.c_str());
      return true;
    }
    return false;
  });
  if (failed) return;
  impl->post([onSuccess, users]() { onSuccess(users); });
}

void validateNicknameRequest(identity::IdentityImpl* impl, std::string const& nickname, bool checkUnique,
                             Identity::NicknameSuccess const& onSuccess, Identity::NicknameFailure const& onError) {
  bool valid = false;
  std::string validationMessage;
  std::string failure;
  bool refused = false;  // by the service or the exchange
  answerOnThrow([impl, onError] { impl->post([onError]() { onError(UNKNOWN_EXCEPTION); }); }, [&] {
    try {
      FormData form;
      form.append("nickname", nickname);
      form.append("checkUnique", checkUnique ? "true" : "false");
      IdentityRequest request("profile/nickname/validate");
      request << FormDataBody(form);
      net::HttpResponse const response =
          HttpCloudClient().post(*impl, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
      if (response.status != 200) throw Exception(response.body, response.status);
      util::JSON reply;
      reply.parse(response.body);
      valid = reply.hasBool("isValid") && reply.getBool("isValid");
      if (reply.hasString("validationMsg")) validationMessage = reply.getString("validationMsg");
    } catch (Exception const& e) {
      failure = e.what();
      refused = true;
    } catch (std::exception const& e) {
      // A reply that is not JSON, say.
      failure = e.what();
    }
  });
  if (!failure.empty()) {
    impl->post([onError, failure]() { onError(failure); });
  } else {
    impl->post([onSuccess, valid, validationMessage]() { onSuccess(valid, validationMessage); });
  }
  // After the answer: a game's log listener that throws from this record skips nothing.
  if (refused) LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "validateNicknameRequest error: %s", failure.c_str());
}

void fetchAccessTokenRequest(identity::IdentityImpl* impl, Identity::AccessTokenSuccess const& onSuccess,
                             Identity::AccessTokenFailure const& onError) {
  std::string token;
  auto const unknown = [impl, onError] {
    if (onError) impl->post([onError]() { onError(Identity::ERROR_OTHER, UNKNOWN_EXCEPTION); });
  };
  bool const failed = answerOnThrow(unknown, [&](CallAnswered& answered) {
    try {
      token = impl->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    } catch (std::exception const& e) {
      std::string const message = e.what();
      if (onError) {
        Identity::ErrorCode const code = mapErrorCode(statusOf(e));
        impl->post([onError, code, message]() { onError(code, message); });
      }
      answered();
      // After the answer: a game's log listener that throws from this record skips nothing.
      LANG_LOG("CirrantManager", lang::log::PRIORITY_DEBUG, "Exception on identity getAccessToken: %s",
               message.c_str());
      return true;
    }
    return false;
  });
  if (failed) return;
  impl->post([onSuccess, token]() { onSuccess(token); });
}

// Starts `task` on a counted worker; a worker that cannot be started is reported
// through `onFailure` on the host's thread.
void startRequest(identity::IdentityImpl* impl, std::function<void()> const& task,
                  std::function<void()> const& onFailure) {
  if (!impl->startWorker(task) && onFailure) impl->post(onFailure);
}

char const* const NOT_STARTED = "Unable to start the request";

}  // namespace

void Identity::unregister(UnregisterSuccess const& onSuccess, UnregisterFailure const& onError) {
  Impl* const impl = m_impl;
  std::string const account = signedInAccount(*impl);
  startRequest(
      impl, [impl, account, onSuccess, onError]() { unregisterRequest(impl, account, onSuccess, onError); },
      [onError]() {
        if (onError) onError(ERROR_OTHER, NOT_STARTED);
      });
}

void Identity::getUserProfiles(std::vector<std::string> const& accountIds, UserProfilesSuccess const& onSuccess,
                               UserProfilesFailure const& onError) {
  if (!onSuccess || !onError) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "getUserProfiles needs both callbacks; the call is ignored");
    return;
  }
  Impl* const impl = m_impl;
  UserProfileRequest* const search = &impl->getUserProfileRequest();
  startRequest(
      impl,
      [impl, search, accountIds, onSuccess, onError]() {
        getUserProfilesRequest(impl, search, accountIds, onSuccess, onError);
      },
      [onError]() { onError(-1, NOT_STARTED); });
}

void Identity::validateNickname(std::string const& nickname, bool checkUnique, NicknameSuccess const& onSuccess,
                                NicknameFailure const& onError) {
  if (!onSuccess || !onError) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "validateNickname needs both callbacks; the call is ignored");
    return;
  }
  Impl* const impl = m_impl;
  startRequest(
      impl,
      [impl, nickname, checkUnique, onSuccess, onError]() {
        validateNicknameRequest(impl, nickname, checkUnique, onSuccess, onError);
      },
      [onError]() { onError(NOT_STARTED); });
}

void Identity::fetchAccessToken(AccessTokenSuccess const& onSuccess, AccessTokenFailure const& onError) {
  if (!onSuccess) return;
  Impl* const impl = m_impl;
  startRequest(
      impl, [impl, onSuccess, onError]() { fetchAccessTokenRequest(impl, onSuccess, onError); },
      [onError]() {
        if (onError) onError(ERROR_OTHER, NOT_STARTED);
      });
}

}  // namespace vnt
