#include "vnt/HttpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/ConcurrentMap.h"
#include "core/TraceMask.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/WorkerThreads.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/MainThread.h"
#include "vnt/Request.h"

namespace vnt {

namespace {

enum Operation { OPERATION_GET = 0, OPERATION_POST = 1, OPERATION_POST_QUIET = 2, OPERATION_DELETE = 3 };

// The request's own timeout when it has one, else the process default when set.
int calculateConnectionTimeout(int own) {
  if (own != 0) return own;
  int const fallback = Cloud::requestTimeout();
  return fallback > 0 ? fallback : 0;
}

void traceRequest(char const* method, Request const& request, bool withBody) {
  if (withBody) {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s Data:%s", method,
             trace::maskUrl(request.getUrl()).c_str(), trace::maskBody(request.getBody()).c_str());
  } else {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s", method, trace::maskUrl(request.getUrl()).c_str());
  }
  for (std::string const& line : request.getHeaders())
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s", method, trace::maskHeaderLine(line).c_str());
}

// One exchange through `proxy`, traced unless quiet. Transfer failures become
// vnt::Exception with status -1.
net::HttpResponse createRequest(NetworkAccessProxy& proxy, Operation operation, Request const& request,
                                HttpProgressDelegate const& progress, HttpReceiveDelegate const& receive) {
  int const timeout = calculateConnectionTimeout(request.getConnectionTimeout());
  net::HttpResponse response;
  try {
    switch (operation) {
      case OPERATION_GET:
        traceRequest("GET", request, false);
        if (!progress.empty() || !receive.empty())
          response = proxy.get(request.getUrl(), request.getHeaders(), timeout, progress, receive);
        else
          response = proxy.get(request.getUrl(), request.getHeaders(), timeout);
        break;
      case OPERATION_POST:
        traceRequest("POST", request, true);
        response = proxy.post(request.getUrl(), request.getBody(), request.getHeaders(), timeout);
        break;
      case OPERATION_POST_QUIET:
        response = proxy.post(request.getUrl(), request.getBody(), request.getHeaders(), timeout);
        break;
      case OPERATION_DELETE:
        traceRequest("DELETE", request, false);
        response = proxy.del(request.getUrl(), request.getHeaders(), timeout);
        break;
    }
  } catch (net::HttpRequestException const& e) {
    throw Exception(std::string("HTTP Exception: ") + e.what());
  } catch (std::exception const& e) {
    throw Exception(std::string("Standard exception: ") + e.what());
  } catch (...) {
    throw Exception("Unknown exception");
  }
  if (operation != OPERATION_POST_QUIET) {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Response: %d %s\n", response.status,
             trace::maskBody(response.body).c_str());
  }
  return response;
}

// Sets up the transfer library before the worker registry exists, so that its
// exit-time cleanup runs after the registry joined the workers at exit.
void setUpTransport() {
  try {
    net::HttpRequest setUp;
  } catch (net::HttpRequestException const&) {
    // Each exchange meets the same failure and reports it as its result.
  }
}

int const s_transportHook = (lang::workers::addStartupHook(&setUpTransport), 0);

}  // namespace

// State shared by the client and its asynchronous workers and deliveries; freed by
// whichever of them lets go last, so no worker ever runs against freed memory.
class HttpClient::Impl : public std::enable_shared_from_this<HttpClient::Impl> {
 public:
  Impl() : m_ownProxy(new CloudNetworkAccessProxy), m_proxy(m_ownProxy), m_counter(0), m_deleting(false) {}

  ~Impl() {
    cancelPendingCallbacks(this);
    m_deleting = true;
    m_requests.clear();
    delete m_ownProxy;
  }

  NetworkAccessProxy& proxy() { return *m_proxy.load(); }

  int start(Operation operation, Request const& request, std::function<void(net::HttpResponse)> const& callback,
            void* owner) {
    if (m_deleting) return 0;
    // Ids run 1, 2, ... and wrap to 1 after the int range; 0 is never an id.
    int const id = static_cast<int>(m_counter.fetch_add(1) % 0x7fffffffu) + 1;
    m_requests.insert(std::make_pair(id, owner));
    std::shared_ptr<Impl> self = shared_from_this();
    try {
      // The worker holds the shared state it needs; the client does not wait for it.
      lang::workers::start(nullptr, "HttpClient",
                           [self, id, operation, request, callback](std::function<void()> const& over) {
                             self->work(id, operation, request, callback, over);
                           });
    } catch (...) {
      m_requests.erase(id);
      throw;
    }
    return id;
  }

  void work(int id, Operation operation, Request const& request,
            std::function<void(net::HttpResponse)> const& callback, std::function<void()> const& exchangeOver) {
    bool const wanted = !m_deleting && m_requests.contains(id);
    net::HttpResponse response;
    if (wanted) {
      try {
        response = createRequest(proxy(), operation, request, HttpProgressDelegate(), HttpReceiveDelegate());
      } catch (Exception const& e) {
        LANG_LOG("", lang::log::PRIORITY_WARNING, "Asynchronous request %d failed: %s", id, e.what());
        response = net::HttpResponse();
        response.status = -1;
        response.body = e.what();
      }
    }
    exchangeOver();
    if (wanted) {
      if (callback && !m_deleting && m_requests.contains(id)) {
        std::shared_ptr<Impl> self = shared_from_this();
        runOnMainThread(this, [self, callback, response]() {
          if (!self->m_deleting) callback(response);
        });
      }
    }
    m_requests.erase(id);
  }

  CloudNetworkAccessProxy* const m_ownProxy;
  std::atomic<NetworkAccessProxy*> m_proxy;
  std::atomic<unsigned int> m_counter;
  std::atomic<bool> m_deleting;
  ConcurrentMap<int, void*> m_requests;
};

NetworkAccessProxy::NetworkAccessProxy() = default;
NetworkAccessProxy::~NetworkAccessProxy() = default;

CloudNetworkAccessProxy::~CloudNetworkAccessProxy() = default;

net::HttpResponse CloudNetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout) {
  return get(url, headers, connectionTimeout, HttpProgressDelegate(), HttpReceiveDelegate());
}

net::HttpResponse CloudNetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout, HttpProgressDelegate const& progress,
                                               HttpReceiveDelegate const& receive) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  if (!progress.empty()) request.setProgressFunction(progress);
  if (!receive.empty()) request.setReceiveFunction(receive);
  return request.get(url);
}

net::HttpResponse CloudNetworkAccessProxy::post(std::string const& url, std::string const& body,
                                                std::set<std::string> const& headers, int connectionTimeout) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  return request.post(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::del(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  return request.del(url);
}

void initializeHttpRequest(int connectionTimeout, std::set<std::string> const& headers, net::HttpRequest& request) {
  if (connectionTimeout > 0) request.setConnectionTimeout(connectionTimeout);
  HeaderCollector collector(request);
  for (std::string const& line : headers) collector(line);
}

HttpClient::HttpClient() : m_impl(std::make_shared<Impl>()) {}

HttpClient::~HttpClient() { deleteLater(); }

void HttpClient::deleteLater() {
  m_impl->m_deleting = true;
  m_impl->m_proxy = m_impl->m_ownProxy;
  // Deliveries already queued are dropped; running workers stop at their next check.
  cancelPendingCallbacks(m_impl.get());
  m_impl.reset();
}

net::HttpResponse HttpClient::get(Request const& request, HttpProgressDelegate const& progress,
                                  HttpReceiveDelegate const& receive) {
  return createRequest(m_impl->proxy(), OPERATION_GET, request, progress, receive);
}

net::HttpResponse HttpClient::post(Request const& request, bool quiet) {
  return createRequest(m_impl->proxy(), quiet ? OPERATION_POST_QUIET : OPERATION_POST, request,
                       HttpProgressDelegate(), HttpReceiveDelegate());
}

net::HttpResponse HttpClient::del(Request const& request) {
  return createRequest(m_impl->proxy(), OPERATION_DELETE, request, HttpProgressDelegate(), HttpReceiveDelegate());
}

int HttpClient::get(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  return m_impl->start(OPERATION_GET, request, callback, owner);
}

int HttpClient::post(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  return m_impl->start(OPERATION_POST, request, callback, owner);
}

int HttpClient::del(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  return m_impl->start(OPERATION_DELETE, request, callback, owner);
}

int HttpClient::cancel(void* owner) {
  return static_cast<int>(owner ? m_impl->m_requests.eraseValue(owner) : m_impl->m_requests.clear());
}

int HttpClient::cancel(int id) { return static_cast<int>(m_impl->m_requests.erase(id)); }

int HttpClient::cancel() { return static_cast<int>(m_impl->m_requests.clear()); }

int HttpClient::countThreads() { return static_cast<int>(m_impl->m_requests.size()); }

int HttpClient::countThreads(void* owner) {
  return static_cast<int>(owner ? m_impl->m_requests.sizeOfValue(owner) : m_impl->m_requests.size());
}

void HttpClient::setNetworkAccessProxy(NetworkAccessProxy* proxy) {
  m_impl->m_proxy = proxy ? proxy : m_impl->m_ownProxy;
}

}  // namespace vnt
