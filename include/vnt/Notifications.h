#pragma once

#include <functional>
#include <string>

namespace vnt {

class Identity;

// Registers the device's push token with the cloud's "push" service so that
// remote notifications reach this player, and withdraws it; reads the service id
// and content of a remote notification's payload.
//
// Threads: the blocking forms run their request on the caller's thread. The
// asynchronous forms run one at a time, in call order, on workers of the kit's
// RELEASED policy and report on the host's thread inside
// vnt::Application::update; the destructor never waits for a request in flight,
// drops its report and sends none of those still queued. The identity must
// outlive this object; a request still running holds the identity, so the
// service and then its identity may go at once.
class Notifications {
 public:
  struct Info {
    std::string id;       // the service the notification belongs to
    std::string content;
  };

  typedef std::function<void()> Success;
  // (status, message): the HTTP status and reply body, or -1 without a reply.
  typedef std::function<void(int status, std::string const& message)> Failure;

  // Throws vnt::Exception "Notifications: Identity is null." for a null identity.
  Notifications(Identity* identity, std::string const& deviceToken);
  ~Notifications();
  Notifications(Notifications const&) = delete;
  Notifications& operator=(Notifications const&) = delete;

  // Blocking forms: throw the request's vnt::Exception.
  void registerDevice();
  void unregisterDevice();
  // 0 once started; -1, with nothing sent or reported, when a callback is empty.
  // A request that cannot be sent at all (no worker, the identity going) reports
  // -1 to onError.
  int registerDevice(Success const& onSuccess, Failure const& onError);
  int unregisterDevice(Success const& onSuccess, Failure const& onError);

  // The payload's "service"."id", or "" (a payload that does not read is logged).
  static std::string serviceIdFromRemoteNotification(std::string const& payload);
  // The payload's "service" "id" and "content", as far as they read.
  static Info serviceInfoFromRemoteNotification(std::string const& payload);

  std::string getDeviceToken() const;

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
