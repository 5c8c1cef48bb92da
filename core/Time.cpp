#include "vnt/Time.h"

#include <exception>

#include "core/ServiceWorkers.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

class Time::Impl {
 public:
  explicit Impl(IdentityBase* identity) : m_identity(identity), m_workers(ServiceWorkers::JOINED, "Time") {}

  IdentityBase* m_identity;
  ServiceWorkers m_workers;
};

namespace {

long parseTime(std::string const& body) {
  util::JSON reply;
  try {
    reply.parse(body);
  } catch (util::JSON::ParseError const&) {
    // A body that is not JSON counts as time 0; callers treat only negative
    // values as unusable.
    return 0;
  }
  return static_cast<long>(reply.getInt64("time"));
}

}  // namespace

Time::Time(IdentityBase* identity) : m_impl(new Impl(identity)) {}

Time::~Time() {
  m_impl->m_workers.stop();
  delete m_impl;
}

long Time::get() {
  IdentityRequest request("time");
  HttpCloudClient client;
  net::HttpResponse const response =
      client.get(*m_impl->m_identity, request, IdentityBase::TOKEN_MODE_DEVICE_FALLBACK);
  return parseTime(response.body);
}

void Time::get(std::function<void(long)> const& onSuccess,
               std::function<void(int status, std::string const& message)> const& onFailure) {
  if (!onSuccess || !onFailure) return;
  m_impl->m_workers.start([this, onSuccess, onFailure] {
    int status = -1;
    std::string message;
    try {
      long const time = get();
      m_impl->m_workers.post([time, onSuccess] { onSuccess(time); });
      return;
    } catch (Exception const& e) {
      status = e.getStatus();
      message = e.what();
    } catch (std::exception const& e) {
      // A reply without a numeric "time" (the JSON exceptions) and anything else
      // that fails the exchange: reported, never left to end the process.
      message = e.what();
    }
    m_impl->m_workers.post([status, message, onFailure] { onFailure(status, message); });
  });
}

}  // namespace vnt
