#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "lang/FastDelegate.h"
#include "net/HttpRequest.h"

namespace vnt {

class Request;

// Progress (download total, downloaded, upload total, uploaded): false aborts.
typedef lang::FastDelegate4<double, double, double, double, bool> HttpProgressDelegate;
// Body sink (data, length) -> bytes taken; taking fewer aborts.
typedef lang::FastDelegate2<char const*, unsigned long, unsigned long> HttpReceiveDelegate;

// The transport behind vnt::HttpClient: performs one exchange. Implementations
// must allow concurrent calls from several threads.
class NetworkAccessProxy {
 public:
  NetworkAccessProxy();
  virtual net::HttpResponse get(std::string const& url, std::set<std::string> const& headers,
                                int connectionTimeout) = 0;
  virtual net::HttpResponse get(std::string const& url, std::set<std::string> const& headers,
                                int connectionTimeout, HttpProgressDelegate const& progress,
                                HttpReceiveDelegate const& receive) = 0;
  virtual net::HttpResponse post(std::string const& url, std::string const& body,
                                 std::set<std::string> const& headers, int connectionTimeout) = 0;
  virtual net::HttpResponse del(std::string const& url, std::set<std::string> const& headers,
                                int connectionTimeout) = 0;
  // The exchanges of vnt::HttpClient: as above, keeping at most `replyLimit` bytes
  // of a reply body collected in memory (0: the transport's own limit). By
  // default the limit is left to the forms above.
  virtual net::HttpResponse get(std::string const& url, std::set<std::string> const& headers,
                                int connectionTimeout, HttpProgressDelegate const& progress,
                                HttpReceiveDelegate const& receive, unsigned long replyLimit);
  virtual net::HttpResponse post(std::string const& url, std::string const& body,
                                 std::set<std::string> const& headers, int connectionTimeout,
                                 unsigned long replyLimit);
  virtual net::HttpResponse del(std::string const& url, std::set<std::string> const& headers,
                                int connectionTimeout, unsigned long replyLimit);
  virtual ~NetworkAccessProxy();

 protected:
  HttpProgressDelegate m_progress;
  HttpReceiveDelegate m_receive;
};

// The default transport: a fresh net::HttpRequest for every exchange; a reply
// limit tighter than the process's body limit replaces it for the exchange. A get
// streamed into a receive delegate has the time limit of downloads into files.
class CloudNetworkAccessProxy : public NetworkAccessProxy {
 public:
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers,
                        int connectionTimeout) override;
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers, int connectionTimeout,
                        HttpProgressDelegate const& progress, HttpReceiveDelegate const& receive) override;
  net::HttpResponse post(std::string const& url, std::string const& body, std::set<std::string> const& headers,
                         int connectionTimeout) override;
  net::HttpResponse del(std::string const& url, std::set<std::string> const& headers,
                        int connectionTimeout) override;
  net::HttpResponse get(std::string const& url, std::set<std::string> const& headers, int connectionTimeout,
                        HttpProgressDelegate const& progress, HttpReceiveDelegate const& receive,
                        unsigned long replyLimit) override;
  net::HttpResponse post(std::string const& url, std::string const& body, std::set<std::string> const& headers,
                         int connectionTimeout, unsigned long replyLimit) override;
  net::HttpResponse del(std::string const& url, std::set<std::string> const& headers, int connectionTimeout,
                        unsigned long replyLimit) override;
  ~CloudNetworkAccessProxy() override;
};

// Hands header lines to a request being prepared.
class HeaderCollector {
 public:
  explicit HeaderCollector(net::HttpRequest& request) : m_request(request) {}
  void operator()(std::string const& line) { m_request.setHeader(line); }

 private:
  net::HttpRequest& m_request;
};

// Sets a connection timeout above 0 and every header line, in the set's order.
void initializeHttpRequest(int connectionTimeout, std::set<std::string> const& headers,
                           net::HttpRequest& request);

// The blocking calls of an HttpClient as an exchange started with
// HttpClient::startExchange sees them on its worker: valid during that exchange,
// also when the HttpClient object has gone meanwhile.
class HttpExchangeSender {
 public:
  virtual net::HttpResponse get(Request const& request) const = 0;
  virtual net::HttpResponse post(Request const& request, bool quiet) const = 0;
  virtual net::HttpResponse del(Request const& request) const = 0;

 protected:
  ~HttpExchangeSender() = default;
};

// Sends vnt::Request values. Blocking calls run on the caller's thread, any number
// at once; they return a response of any status and throw vnt::Exception with
// status -1 when the transfer fails (the bounds of net::HttpRequest included, and
// a reply body past the request's reply limit). Requests, replies and header lines
// are traced at DEBUG with credentials masked and bodies cut to a few KB; the
// bodies of a request with personal content show only their sizes.
//
// Asynchronous calls run each exchange on a worker thread of its own and deliver
// the response on the host's thread inside vnt::Application::update. A request
// stays registered until its response is delivered; the delivery runs only if
// it is still registered then, so cancel() and the client's destruction win
// every race with a reply, and they also abort the exchange under way. The
// workers share the client's state with it: destroying the client returns at
// once, and the state is freed by whoever holds it last. A failed asynchronous
// exchange delivers a response whose status is the vnt::Exception's (-1 for a
// transfer failure) and whose body is the failure text.
class HttpClient {
 public:
  class Impl;

  HttpClient();
  virtual ~HttpClient();
  HttpClient(HttpClient const&) = delete;
  HttpClient& operator=(HttpClient const&) = delete;

  net::HttpResponse get(Request const& request, HttpProgressDelegate const& progress = HttpProgressDelegate(),
                        HttpReceiveDelegate const& receive = HttpReceiveDelegate());
  // A quiet post writes no trace at all.
  net::HttpResponse post(Request const& request, bool quiet = false);
  net::HttpResponse del(Request const& request);

  // Asynchronous: the request id (1, 2, ... per client), or 0 while the client is
  // being destroyed. `owner` names the requester for cancel and countThreads.
  int get(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner);
  int post(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner);
  int del(Request const& request, std::function<void(net::HttpResponse)> const& callback, void* owner);
  // Runs a whole exchange on a worker (it may send several requests through the
  // sender, log in, repeat) and delivers its response like the calls above.
  int startExchange(std::function<net::HttpResponse(HttpExchangeSender const& sender)> const& exchange,
                    std::function<void(net::HttpResponse)> const& callback, void* owner);

  // Forget requests so that their callbacks are not delivered, and abort their
  // exchanges. The count of forgotten requests. Any thread; on the host's thread
  // no callback of a forgotten request runs afterwards.
  int cancel(void* owner);  // null: all
  int cancel(int id);       // 0 names no request
  int cancel();
  // Requests not yet delivered, of one owner (null: all).
  int countThreads();
  int countThreads(void* owner);

  // Replaces the transport (null restores the own one); not owned. Set-up only.
  void setNetworkAccessProxy(NetworkAccessProxy* proxy);

 private:
  void deleteLater();

  std::shared_ptr<Impl> m_impl;
};

}  // namespace vnt
