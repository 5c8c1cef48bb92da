#include <exception>
#include <memory>
#include <string>

#include "ads/AdRequester.h"
#include "ads/TrackingEventSender.h"
#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "lang/Log.h"
#include "lang/StopToken.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"

namespace vnt {
namespace ads {

namespace {
char const* const TAG = "Ads/DefaultTrackingEventSender";

// One GET of an outside address with the ads user-agent line; a status outside
// 200..299 throws vnt::Exception with its reason line.
void getTrackingUrl(std::string const& url) {
  std::unique_ptr<net::HttpRequest> request(Cloud::allocateHttpRequest());
  if (Cloud::requestTimeout() > 0) request->setConnectionTimeout(Cloud::requestTimeout());
  std::string const userAgent = AdRequester::userAgent();
  if (!userAgent.empty()) request->setHeader(userAgent);
  net::HttpResponse const response = request->get(url);
  if (response.status < 200 || response.status > 299) {
    throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
  }
}

}  // namespace

// The addresses waiting for the worker. It lives until its kit's last task ended
// after the sender let go of it.
struct DefaultTrackingEventSender::Queue {
  Queue() : workers(ServiceWorkers::RELEASED, TAG) {}

  // The worker's loop: sends until the queue is empty.
  void drain() {
    // The sender's going does not stop the addresses it queued: they go out.
    lang::StopScope keepGoing{lang::StopToken()};
    urls.drain([](std::string const& url) {
      try {
        getTrackingUrl(url);
      } catch (std::exception const& e) {
        LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Failed to send 3rd party tracking event: %s. URI: %s", e.what(),
                 url.c_str());
      }
    });
  }

  TaskQueue<std::string> urls;
  ServiceWorkers workers;  // last: its release deletes this object
};

DefaultTrackingEventSender::DefaultTrackingEventSender() : m_queue(new Queue) {}

DefaultTrackingEventSender::~DefaultTrackingEventSender() {
  Queue* const queue = m_queue;
  queue->workers.release([queue]() { delete queue; });
}

void DefaultTrackingEventSender::track3rdParty(std::string const& url) {
  Queue* const queue = m_queue;
  if (!queue->urls.push(url)) return;
  try {
    if (queue->workers.start([queue]() { queue->drain(); })) return;
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Failed to send 3rd party tracking event: %s. URI: %s", e.what(),
             url.c_str());
  }
  queue->urls.refuse();
}

}  // namespace ads
}  // namespace vnt
