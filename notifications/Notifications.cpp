#include "vnt/Notifications.h"

#include <atomic>
#include <exception>

#include "core/AnswerOnThrow.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "notifications/NotificationRequest.h"
#include "notifications/NotificationsImpl.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

char const* const TAG = "Notifications";
char const* const PAYLOAD_ERROR = "Can't parse the JSON layload of a remote notification";

std::atomic<int> s_instances(0);

}  // namespace

Notifications::Impl::Impl(IdentityBase* identity, std::string const& deviceToken)
    : m_identity(identity), m_deviceToken(deviceToken), m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
}

Notifications::Impl::~Impl() { --s_instances; }

int Notifications::Impl::instances() { return s_instances.load(); }

void Notifications::Impl::registerDevice() { registerWith(*m_identity); }

void Notifications::Impl::unregisterDevice() { unregisterWith(*m_identity); }

void Notifications::Impl::registerWith(IdentityBase& identity) {
  FormData form;
  form.append("messageToken", m_deviceToken);
  form.append("utcOffset", Utils::getOffsetFromUTC());
  form.append("serviceIds", "channel");
  NotificationRequest request("register");
  request << FormDataBody(form);
  HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
}

void Notifications::Impl::unregisterWith(IdentityBase& identity) {
  NotificationRequest const request("unregister");
  HttpCloudClient().post(identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
}

int Notifications::Impl::start(Exchange exchange, Success const& onSuccess, Failure const& onError) {
  if (!onSuccess || !onError) return -1;
  // The account signed in now is the one the call registers or withdraws the
  // device for, however long it waits behind the calls before it.
  std::string const account = m_identity ? signedInAccount(*m_identity) : std::string();
  // Behind a running drain the call waits its turn.
  if (!m_calls.push(Call{exchange, account, onSuccess, onError})) return 0;
  bool started = false;
  std::string reason = "The identity is gone";
  try {
    started = startWithIdentity(m_workers, m_identity, [this]() { drain(); });
  } catch (std::exception const& e) {
    // No worker: nothing was sent, and nothing else would answer the calls.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Push request not sent: %s", e.what());
    reason = e.what();
  }
  // Answered as exchanges that got no reply, in a later update pass.
  if (!started) {
    for (Call const& call : m_calls.refuse()) {
      Failure const failed = call.onError;
      m_workers.post([failed, reason]() { failed(-1, reason); });
    }
  }
  return 0;
}

void Notifications::Impl::drain() {
  m_calls.drain([this](Call const& call) {
    Success const onSuccess = call.onSuccess;
    Failure const onError = call.onError;
    // Whatever leaves the handlers below, the call has answered; the queue runs
    // the calls behind it and hands the exception on once it is empty. One of no
    // std type is answered alike.
    auto const unknown = [this, onError] { m_workers.post([onError]() { onError(-1, "Unknown exception"); }); };
    answerOnThrow(unknown, [&](CallAnswered& answered) {
      try {
        // Every exchange, the repeat after a 401 included, goes out under the
        // account of the call; after a switch it fails as a failed exchange.
        AccountBoundIdentity bound(*m_identity, call.account, "the call's account is not signed in");
        (this->*call.exchange)(bound);
        m_workers.post(onSuccess);
      } catch (Exception const& e) {
        int const status = e.getStatus();
        std::string const message = e.what();
        m_workers.post([onError, status, message]() { onError(status, message); });
      } catch (std::exception const& e) {
        // Any other failure answers the call too, and the calls behind it go on.
        // Answered first: a game's log listener may throw.
        std::string const message = e.what();
        m_workers.post([onError, message]() { onError(-1, message); });
        answered();
        LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Push request failed: %s", message.c_str());
      }
    });
  });
}

void Notifications::Impl::release() {
  m_calls.clear();
  Impl* const self = this;
  m_workers.release([self]() { delete self; });
}

Notifications::Notifications(Identity* identity, std::string const& deviceToken) : m_impl(nullptr) {
  if (!identity) throw Exception("Notifications: Identity is null.", -1);
  m_impl = new Impl(identity->getIdentityBase(), deviceToken);
}

Notifications::~Notifications() { m_impl->release(); }

void Notifications::registerDevice() { m_impl->registerDevice(); }

void Notifications::unregisterDevice() { m_impl->unregisterDevice(); }

int Notifications::registerDevice(Success const& onSuccess, Failure const& onError) {
  return m_impl->start(&Impl::registerWith, onSuccess, onError);
}

int Notifications::unregisterDevice(Success const& onSuccess, Failure const& onError) {
  return m_impl->start(&Impl::unregisterWith, onSuccess, onError);
}

std::string Notifications::getDeviceToken() const { return m_impl->m_deviceToken; }

std::string Notifications::serviceIdFromRemoteNotification(std::string const& payload) {
  try {
    util::JSON json;
    json.parse(payload);
    if (json.hasObject("service") && json.get("service").has("id")) return json.get("service").getString("id");
  } catch (lang::Exception const&) {
    LANG_LOG("", lang::log::PRIORITY_ERROR, "%s", PAYLOAD_ERROR);
  }
  return std::string();
}

Notifications::Info Notifications::serviceInfoFromRemoteNotification(std::string const& payload) {
  Info info;
  if (payload.empty()) return info;
  try {
    util::JSON json;
    json.parse(payload);
    if (json.hasObject("service")) {
      util::JSON const& service = json.get("service");
      if (service.has("id")) info.id = service.getString("id");
      if (service.has("content")) info.content = service.getString("content");
    }
  } catch (lang::Exception const&) {
    LANG_LOG("", lang::log::PRIORITY_ERROR, "%s", PAYLOAD_ERROR);
  }
  return info;
}

}  // namespace vnt
