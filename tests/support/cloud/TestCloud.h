#pragma once

// Loopback test cloud: the cloud services' REST paths on 127.0.0.1, with in-memory
// state, a real check of the device login's client signature, faults on demand
// and every request recorded.
//
//   testcloud::TestCloud cloud;                     // listening at once
//   vnt::VelkoDeviceIdentity device(cloud.serverUrl(), cloud.clientId(), "1.0",
//                                   cloud.clientSecret(), "", "", "", "");
//   cloud.failNext("POST", "/identity/2.0/access", 403);    // next answer only
//   ... device.getAccessToken(...) ...
//   EXPECT_EQ(1u, cloud.requestsTo("POST", "/identity/2.0/access").size());
//
// Services live one per file: each defines an install function that adds its
// routes (and any state of its own, see extension<T>()) and is listed once in
// Services.cpp. Handlers run on the server's connection threads.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "support/Flag.h"
#include "support/HttpServer.h"
#include "support/cloud/IdentityState.h"

namespace testcloud {

using testsupport::Reply;
using testsupport::Request;

struct Config {
  std::string clientId = "test-client";
  std::string clientSecret = "test-client-secret";
  // SHA-1 rounds of the signature key; the SDK's build setting by default.
  int signatureIterations;
  // Lifetime in seconds announced as "expiresIn" for every access token (and
  // enforced by the cloud); 0 or less: tokens never expire.
  int accessTokenLifetime = 3600;
  // The "segment" of device access replies ("" sends none).
  std::string deviceSegment;

  Config();
};

// The form fields of an application/x-www-form-urlencoded body (or query), decoded.
std::map<std::string, std::string> decodeForm(std::string const& text);
std::string urlDecode(std::string const& text);
// A JSON reply; `body` is sent as given.
Reply jsonReply(int status, std::string const& body);
// {"error": message} with the status.
Reply errorReply(int status, std::string const& message);

class TestCloud;
// The caller's public account id from its account token, or a 401 in `failure`.
bool authorizePublicAccount(TestCloud& cloud, Request const& request, std::string& publicId, Reply& failure);

// An exchange that TestCloud::holdNext keeps out until release(). The wait is
// bounded by Flag::wait's generous bound.
class Hold {
 public:
  // True once a matching request is held: the hold is that request's from then on.
  bool taken() const { return m_taken; }
  void release() { m_release.set(); }

 private:
  friend class TestCloud;
  std::atomic<bool> m_taken{false};
  testsupport::Flag m_release;
};

class TestCloud {
 public:
  using Handler = std::function<Reply(Request const&)>;

  explicit TestCloud(Config config = Config());
  ~TestCloud();
  TestCloud(TestCloud const&) = delete;
  TestCloud& operator=(TestCloud const&) = delete;

  Config const& config() const { return m_config; }
  std::string const& clientId() const { return m_config.clientId; }
  std::string const& clientSecret() const { return m_config.clientSecret; }

  // "http://127.0.0.1:PORT": the server URL for identities.
  std::string serverUrl() const;
  std::string url(std::string const& path) const;
  unsigned short port() const;

  // Adds a route for `method` ("*": any) and `path`; a path ending in "*" matches
  // every path with that prefix. Exact paths win over prefixes, longer prefixes
  // over shorter ones. Replaces an earlier route of the same method and path.
  void route(std::string const& method, std::string const& path, Handler handler);

  // Faults on demand, checked before any route (method "*" and path "*" match
  // everything): the next `times` matching requests get `status` (401, 403, 412,
  // 500 ...) with `body` as an error message; failAlways until clearFaults.
  void failNext(std::string const& method, std::string const& path, int status, int times = 1,
                std::string const& body = std::string());
  void failAlways(std::string const& method, std::string const& path, int status,
                  std::string const& body = std::string());
  // The next matching request gets `status` only after `delay`: a failure the
  // test acts within (a 401 whose repeat meets what the test changed meanwhile).
  void failNextAfter(std::string const& method, std::string const& path, int status, std::chrono::milliseconds delay);
  // The next `times` matching requests are answered only after `delay`.
  void delayNext(std::string const& method, std::string const& path, std::chrono::milliseconds delay,
                 int times = 1);
  // The next `times` matching requests reach their route only after `delay`, so
  // a request sent later on another connection takes effect first.
  void delayHandlingNext(std::string const& method, std::string const& path, std::chrono::milliseconds delay,
                         int times = 1);
  // The next matching request is answered (by its route, or with `status` when
  // not 0) only once the returned hold is released, or the cloud goes: the test
  // acts while the exchange is out and ends it after the event it waits for.
  std::shared_ptr<Hold> holdNext(std::string const& method, std::string const& path, int status = 0);
  void clearFaults();

  // Every request received, in order, and those of one method and path.
  std::vector<Request> requests() const;
  std::vector<Request> requestsTo(std::string const& method, std::string const& path) const;
  void clearRequests();
  bool waitForRequests(size_t count) const;

  // The identity service's state: devices, accounts, tokens.
  IdentityState& identity() { return m_identity; }

  // Files served by GET under "/files/" (avatar images and other downloads);
  // the URL of a stored file.
  std::string putFile(std::string const& name, std::string const& bytes);
  bool getFile(std::string const& name, std::string& bytes) const;

  // State of a later service, made on first use and kept for the cloud's life.
  // Guard its fields with a mutex of its own: handlers run on several threads.
  template <class T>
  T& extension() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<void>& slot = m_extensions[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  testsupport::HttpServer& server() { return m_server; }

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  struct Fault {
    std::string method;
    std::string path;
    int status;
    std::string body;
    int times;  // < 0: always
    std::chrono::milliseconds delay;
    bool beforeHandling = false;  // the delay comes before the route runs
    std::shared_ptr<Hold> hold = nullptr;  // when set: the answer waits for its release
  };

  Reply dispatch(Request const& request);
  bool takeFault(Request const& request, Fault& fault);

  Config m_config;
  IdentityState m_identity;
  mutable std::mutex m_mutex;
  std::vector<Route> m_routes;
  std::vector<Fault> m_faults;
  std::vector<std::shared_ptr<Hold>> m_holds;  // every hold given out, released when the cloud goes
  std::map<std::string, std::string> m_files;
  std::map<std::type_index, std::shared_ptr<void>> m_extensions;
  testsupport::HttpServer m_server;  // last: stops before the state goes
};

// Adds every service of Services.cpp to a cloud (called by its constructor).
void installServices(TestCloud& cloud);

}  // namespace testcloud
