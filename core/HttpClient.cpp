/*
 * Sends HTTP exchanges through a replaceable NetworkAccessProxy, either on the caller's thread or
 * on a worker whose result is delivered on the main thread. An asynchronous request is registered
 * under an id with a stop source, runs under that source's token and stays registered until its
 * delivery or a cancel removes it; that removal decides whether the callback runs. Synchronous
 * calls are not registered, so cancel does not reach them and their failures are thrown, while
 * asynchronous failures arrive as responses. Workers share ownership of the client's state, so the
 * client can go away without waiting for them.
 */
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

#include "core/TraceMask.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/StopToken.h"
#include "lang/WorkerThreads.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/MainThread.h"
#include "vnt/Request.h"

namespace vnt {

namespace {

// The quiet post sends the same request as the plain one but leaves request, reply and failure out
// of the trace.
enum Operation { OPERATION_GET = 0, OPERATION_POST = 1, OPERATION_POST_QUIET = 2, OPERATION_DELETE = 3 };

// The request's own timeout when it has one, else the process default when set.
int calculateConnectionTimeout(int own) {
  // A negative value also counts as the request's own: with -1 and a process default of 5000 the
  // result is -1, which initializeHttpRequest ignores, so the transfer keeps its built-in timeout.
  if (own != 0) return own;
  int const fallback = Cloud::requestTimeout();
  return fallback > 0 ? fallback : 0;
}

// A body as the trace shows it.
std::string shownBody(Request const& request, std::string const& body) {
  // The request's mark covers the reply as well, since createRequest passes the response body
  // through here with the same request.
  if (request.hasPersonalContent()) return trace::personal(body);
  return trace::cut(trace::maskBody(body));
}

void traceRequest(char const* method, Request const& request, bool withBody) {
  if (withBody) {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s Data:%s", method,
             trace::maskUrl(request.getUrl()).c_str(), shownBody(request, request.getBody()).c_str());
  } else {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s", method, trace::maskUrl(request.getUrl()).c_str());
  }
  // One trace line per header, each masked on its own.
  for (std::string const& line : request.getHeaders())
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Request: %s %s", method, trace::maskHeaderLine(line).c_str());
}

// One exchange through `proxy`, traced unless quiet. Transfer failures become
// vnt::Exception with status -1.
net::HttpResponse createRequest(NetworkAccessProxy& proxy, Operation operation, Request const& request,
                                HttpProgressDelegate const& progress, HttpReceiveDelegate const& receive) {
  int const timeout = calculateConnectionTimeout(request.getConnectionTimeout());
  unsigned long const limit = request.getReplyLimit();
  net::HttpResponse response;
  try {
    switch (operation) {
      case OPERATION_GET:
        traceRequest("GET", request, false);
        response = proxy.get(request.getUrl(), request.getHeaders(), timeout, progress, receive, limit);
        break;
      case OPERATION_POST:
        traceRequest("POST", request, true);
        response = proxy.post(request.getUrl(), request.getBody(), request.getHeaders(), timeout, limit);
        break;
      case OPERATION_POST_QUIET:
        response = proxy.post(request.getUrl(), request.getBody(), request.getHeaders(), timeout, limit);
        break;
      case OPERATION_DELETE:
        traceRequest("DELETE", request, false);
        response = proxy.del(request.getUrl(), request.getHeaders(), timeout, limit);
        break;
    }
  } catch (net::HttpRequestException const& e) {
    // The trace says why an exchange ended without a response (a bound reached).
    if (operation != OPERATION_POST_QUIET) LANG_LOG("", lang::log::PRIORITY_DEBUG, "Response: failed: %s", e.what());
    throw Exception(std::string("HTTP Exception: ") + e.what());
  } catch (std::exception const& e) {
    throw Exception(std::string("Standard exception: ") + e.what());
  } catch (...) {
    throw Exception("Unknown exception");
  }
  // Reached for any status the server sent: an error status such as 404 is returned as a response
  // here, not thrown.
  if (operation != OPERATION_POST_QUIET) {
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Response: %d %s\n", response.status,
             shownBody(request, response.body).c_str());
  }
  return response;
}

// Sets up the transfer library before the worker registry exists, so that its
// exit-time cleanup runs after the registry joined the workers at exit.
void setUpTransport() {
  try {
    // Constructed only for the set-up its constructor performs; the object itself is dropped at
    // once.
    net::HttpRequest setUp;
  } catch (net::HttpRequestException const&) {
    // Each exchange meets the same failure and reports it as its result.
  }
}

// The comma expression makes the call part of a static's initialiser, which registers the hook at
// load time. The value 0 is not used.
int const s_transportHook = (lang::workers::addStartupHook(&setUpTransport), 0);

}  // namespace

// State shared by the client and its asynchronous workers and deliveries; freed by
// whichever of them lets go last, so no worker ever runs against freed memory.
class HttpClient::Impl : public std::enable_shared_from_this<HttpClient::Impl>, public HttpExchangeSender {
 public:
  typedef std::function<net::HttpResponse(HttpExchangeSender const&)> Exchange;
  typedef std::function<void(net::HttpResponse)> Callback;

  // m_ownProxy is declared before m_proxy, so it is already set when m_proxy is initialised from
  // it.
  Impl() : m_ownProxy(new CloudNetworkAccessProxy), m_proxy(m_ownProxy), m_counter(0), m_deleting(false) {}

  ~Impl() {
    cancelPendingCallbacks(this);
    m_deleting = true;
    cancel(nullptr);
    // Deleted here and not in deleteLater, because a worker still holding this state may be in the
    // middle of an exchange through it.
    delete m_ownProxy;
  }

  // Read afresh for each send, so a proxy set while an exchange is under way serves the exchange's
  // next send.
  NetworkAccessProxy& proxy() const { return *m_proxy.load(); }

  net::HttpResponse get(Request const& request) const override {
    return createRequest(proxy(), OPERATION_GET, request, HttpProgressDelegate(), HttpReceiveDelegate());
  }
  net::HttpResponse post(Request const& request, bool quiet) const override {
    return createRequest(proxy(), quiet ? OPERATION_POST_QUIET : OPERATION_POST, request, HttpProgressDelegate(),
                         HttpReceiveDelegate());
  }
  net::HttpResponse del(Request const& request) const override {
    return createRequest(proxy(), OPERATION_DELETE, request, HttpProgressDelegate(), HttpReceiveDelegate());
  }

  int start(Exchange const& exchange, Callback const& callback, void* owner) {
    // A return of 0 tells the caller that nothing was started and the callback will not run.
    if (m_deleting) return 0;
    // Ids run 1, 2, ... and wrap to 1 after the int range; 0 is never an id.
    int const id = static_cast<int>(m_counter.fetch_add(1) % 0x7fffffffu) + 1;
    // Copies of a stop source share one state: the copy in the registry raises the token the
    // worker observes. Registration must come before the worker starts, as work takes a missing id
    // for a cancelled request and would skip the exchange.
    lang::StopSource const stop;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests[id] = Pending{owner, stop};
    }
    // Needs the object to be owned by a shared_ptr, which HttpClient's constructor provides with
    // make_shared.
    std::shared_ptr<Impl> self = shared_from_this();
    lang::StopToken const token = stop.token();
    try {
      // The worker holds the shared state it needs; the client does not wait for it.
      lang::workers::start(nullptr, "HttpClient", [self, id, token, exchange, callback](std::function<void()> const& over) {
        self->work(id, token, exchange, callback, over);
      });
    } catch (...) {
      // No worker will ever remove this id, so without this countThreads would report the request
      // until somebody cancelled it.
      take(id);
      throw;
    }
    return id;
  }

  void work(int id, lang::StopToken const& stop, Exchange const& exchange, Callback const& callback,
            std::function<void()> const& exchangeOver) {
    net::HttpResponse response;
    // Remembered for the check after the exchange: a request cancelled before its worker got going
    // sends nothing and delivers nothing.
    bool const wanted = !m_deleting && isPending(id);
    if (wanted) {
      // A cancel raises the token: the exchange, logins made on the way
      // included, aborts.
      lang::StopScope scope(stop);
      try {
        // Given this object as the sender, through which the exchange may send several requests
        // under the one token.
        response = exchange(*this);
      } catch (Exception const& e) {
        response = failure(id, e.getStatus(), e.what());
      } catch (std::exception const& e) {
        // Failures become ordinary responses, so the callback is the one place an asynchronous
        // caller has to look: status -1 and the message as the body here, the exception's own
        // status above.
        response = failure(id, -1, e.what());
      }
    }
    // Called whether or not the exchange ran, and before the delivery is queued.
    exchangeOver();
    // Asked again because a cancel or the client's end may have come during the exchange; the
    // aborted exchange's failure response is then dropped.
    if (wanted && callback && !m_deleting && isPending(id)) {
      // The delivery takes the request out of the registry: whoever removes it
      // first, the delivery or a cancel, decides whether the callback runs.
      std::shared_ptr<Impl> self = shared_from_this();
      // Queued under `this` as its key, by which cancelPendingCallbacks finds it. The captured
      // self keeps the state alive until the delivery has run or been dropped.
      runOnMainThread(this, [self, id, callback, response]() {
        if (self->take(id) && !self->m_deleting) callback(response);
      });
      // The id stays registered until the delivery runs, so a cancel made in between still
      // prevents the callback, and countThreads still counts the request.
      return;
    }
    // Nothing will be delivered: there is no callback, or the request was cancelled or the client
    // is going. Taking an id that is already gone does nothing.
    take(id);
  }

  static net::HttpResponse failure(int id, int status, char const* text) {
    LANG_LOG("", lang::log::PRIORITY_WARNING, "Asynchronous request %d failed: %s", id, trace::cut(text).c_str());
    net::HttpResponse response;
    response.status = status;
    response.body = text;
    return response;
  }

  bool isPending(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.count(id) != 0;
  }

  // Removes the request; true when it was registered.
  bool take(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Erasing under the lock lets exactly one caller see true for an id, which settles a race
    // between the delivery and a cancel.
    return m_requests.erase(id) != 0;
  }

  // Forgets the requests of `owner` (null: all) and aborts their exchanges.
  int cancel(void* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
      if (owner == nullptr || it->second.owner == owner) {
        // The stop is requested before the entry goes, as erasing it destroys the registry's copy
        // of the source. With two requests of one owner and one of another, cancelling the first
        // owner returns 2 and leaves the third running.
        it->second.stop.requestStop();
        it = m_requests.erase(it);
        ++count;
      } else {
        ++it;
      }
    }
    return count;
  }

  int cancelId(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_requests.find(id);
    // Also the answer for an id already delivered, or whose callback is running now: it left the
    // registry first.
    if (it == m_requests.end()) return 0;
    it->second.stop.requestStop();
    m_requests.erase(it);
    return 1;
  }

  int count(void* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (owner == nullptr) return static_cast<int>(m_requests.size());
    int n = 0;
    for (auto const& entry : m_requests)
      if (entry.second.owner == owner) ++n;
    return n;
  }

  struct Pending {
    // Only compared, never dereferenced, so any address can serve as the tag of a group of
    // requests. A request started with null is reached by its id or by cancelling all.
    void* owner;
    lang::StopSource stop;
  };

  CloudNetworkAccessProxy* const m_ownProxy;
  // Atomic because workers read it while setNetworkAccessProxy or deleteLater may replace it.
  std::atomic<NetworkAccessProxy*> m_proxy;
  std::atomic<unsigned int> m_counter;
  // Goes from false to true once and never back; workers and deliveries check it without taking
  // the lock.
  std::atomic<bool> m_deleting;
  std::mutex m_mutex;
  // Registered asynchronous requests: started and not yet delivered or cancelled.
  std::map<int, Pending> m_requests;  // guarded by m_mutex
};

NetworkAccessProxy::NetworkAccessProxy() = default;
NetworkAccessProxy::~NetworkAccessProxy() = default;

// The overloads with a reply limit are the ones createRequest calls. These defaults drop the limit
// and forward to the older overloads, so a proxy that overrides only those keeps working, but has
// to bound its replies itself.
net::HttpResponse NetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                          int connectionTimeout, HttpProgressDelegate const& progress,
                                          HttpReceiveDelegate const& receive, unsigned long) {
  // Either delegate alone is enough to choose the longer overload; the other is then passed on
  // empty.
  if (!progress.empty() || !receive.empty()) return get(url, headers, connectionTimeout, progress, receive);
  return get(url, headers, connectionTimeout);
}

net::HttpResponse NetworkAccessProxy::post(std::string const& url, std::string const& body,
                                           std::set<std::string> const& headers, int connectionTimeout,
                                           unsigned long) {
  return post(url, body, headers, connectionTimeout);
}

net::HttpResponse NetworkAccessProxy::del(std::string const& url, std::set<std::string> const& headers,
                                          int connectionTimeout, unsigned long) {
  return del(url, headers, connectionTimeout);
}

namespace {

// A reply limit tighter than the request's own (the process's) replaces it.
void applyReplyLimit(unsigned long replyLimit, net::HttpRequest& request) {
  unsigned long const own = net::HttpRequest::getDefaultLimits().bodyBytes;
  // An `own` of 0 counts as unlimited. A reply limit of 1000 replaces an own limit of 4000 or 0
  // but not one of 500, so a request can tighten the process's bound and never loosen it.
  if (replyLimit > 0 && (own == 0 || replyLimit < own)) request.setBodyLimit(replyLimit);
}

}  // namespace

CloudNetworkAccessProxy::~CloudNetworkAccessProxy() = default;

net::HttpResponse CloudNetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout) {
  // The shorter overloads all end in the ones with a reply limit; 0 leaves the process's limit in
  // force.
  return get(url, headers, connectionTimeout, HttpProgressDelegate(), HttpReceiveDelegate(), 0);
}

net::HttpResponse CloudNetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout, HttpProgressDelegate const& progress,
                                               HttpReceiveDelegate const& receive) {
  return get(url, headers, connectionTimeout, progress, receive, 0);
}

net::HttpResponse CloudNetworkAccessProxy::post(std::string const& url, std::string const& body,
                                                std::set<std::string> const& headers, int connectionTimeout) {
  return post(url, body, headers, connectionTimeout, 0);
}

net::HttpResponse CloudNetworkAccessProxy::del(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout) {
  return del(url, headers, connectionTimeout, 0);
}

net::HttpResponse CloudNetworkAccessProxy::get(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout, HttpProgressDelegate const& progress,
                                               HttpReceiveDelegate const& receive, unsigned long replyLimit) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  applyReplyLimit(replyLimit, request);
  if (!progress.empty()) request.setProgressFunction(progress);
  // A receive function alone changes the time limit; the stall limit stays at the process default,
  // so a stalled download still ends as early as any other transfer.
  if (!receive.empty()) {
    request.setReceiveFunction(receive);
    // Streamed into the caller's sink (a file), not kept: the longer time limit of downloads.
    request.setTransferLimits(net::HttpRequest::getDefaultLimits().stallMilliseconds, VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS);
  }
  return request.get(url);
}

net::HttpResponse CloudNetworkAccessProxy::post(std::string const& url, std::string const& body,
                                                std::set<std::string> const& headers, int connectionTimeout,
                                                unsigned long replyLimit) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  applyReplyLimit(replyLimit, request);
  return request.post(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::del(std::string const& url, std::set<std::string> const& headers,
                                               int connectionTimeout, unsigned long replyLimit) {
  net::HttpRequest request;
  initializeHttpRequest(connectionTimeout, headers, request);
  applyReplyLimit(replyLimit, request);
  return request.del(url);
}

void initializeHttpRequest(int connectionTimeout, std::set<std::string> const& headers, net::HttpRequest& request) {
  // Zero or a negative value leaves the timeout the request was constructed with.
  if (connectionTimeout > 0) request.setConnectionTimeout(connectionTimeout);
  HeaderCollector collector(request);
  // The set yields its lines sorted and without exact repeats, so the order in which the caller
  // added them is lost.
  for (std::string const& line : headers) collector(line);
}

HttpClient::HttpClient() : m_impl(std::make_shared<Impl>()) {}

HttpClient::~HttpClient() { deleteLater(); }

// m_deleting is raised first, so that no new request starts and no worker queues a delivery on
// seeing it. The own proxy is put back because one set by the caller is not owned here and may go
// away after the client.
void HttpClient::deleteLater() {
  m_impl->m_deleting = true;
  m_impl->m_proxy = m_impl->m_ownProxy;
  // Deliveries already queued are dropped; running exchanges are aborted.
  cancelPendingCallbacks(m_impl.get());
  m_impl->cancel(nullptr);
  // Lets go of the client's share only: a worker still unwinding its aborted exchange holds
  // another, and the last holder frees the state.
  m_impl.reset();
}

net::HttpResponse HttpClient::get(Request const& request, HttpProgressDelegate const& progress,
                                  HttpReceiveDelegate const& receive) {
  // Runs on the caller's thread and blocks until the exchange ends. This is the one path that
  // hands progress and receive delegates to the proxy.
  return createRequest(m_impl->proxy(), OPERATION_GET, request, progress, receive);
}

net::HttpResponse HttpClient::post(Request const& request, bool quiet) { return m_impl->post(request, quiet); }

net::HttpResponse HttpClient::del(Request const& request) { return m_impl->del(request); }

int HttpClient::get(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  // The request is captured by copy, since the caller's object may be gone before the worker sends
  // it.
  return m_impl->start([request](HttpExchangeSender const& sender) { return sender.get(request); }, callback, owner);
}

int HttpClient::post(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  // Asynchronous posts are never quiet.
  return m_impl->start([request](HttpExchangeSender const& sender) { return sender.post(request, false); }, callback,
                       owner);
}

int HttpClient::del(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner) {
  return m_impl->start([request](HttpExchangeSender const& sender) { return sender.del(request); }, callback, owner);
}

int HttpClient::startExchange(std::function<net::HttpResponse(HttpExchangeSender const& sender)> const& exchange,
                              std::function<void(net::HttpResponse)> const& callback, void* owner) {
  // For work that takes several sends, such as a login before the request proper: all of it shares
  // one id, one cancel and one callback.
  return m_impl->start(exchange, callback, owner);
}

int HttpClient::cancel(void* owner) { return m_impl->cancel(owner); }

int HttpClient::cancel(int id) { return m_impl->cancelId(id); }

// The same as cancelling a null owner: everything registered goes, whoever started it.
int HttpClient::cancel() { return m_impl->cancel(nullptr); }

// Counts registered requests, not threads: one whose exchange is over but whose callback has not
// run yet is included, and a cancelled one is not, even while its worker is still ending.
int HttpClient::countThreads() { return m_impl->count(nullptr); }

int HttpClient::countThreads(void* owner) { return m_impl->count(owner); }

void HttpClient::setNetworkAccessProxy(NetworkAccessProxy* proxy) {
  // Null brings back the built-in proxy. The pointer is not owned, so the caller's proxy must
  // outlive the exchanges that use it.
  m_impl->m_proxy = proxy ? proxy : m_impl->m_ownProxy;
}

}  // namespace vnt
