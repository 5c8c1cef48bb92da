#pragma once

// Loopback test cloud: the cloud services' REST paths on 127.0.0.1, with in-memory
// state, a real check of the device login's client signature, faults on demand
// and every request recorded.
//
//   testcloud::TestCloud cloud;                     // listening at once
//   vnt::VelkoDeviceIdentity device(cloud.serverUrl(), cloud.clientId(), "1.0",
//                                   cloud.clientSecret(), "", "", "", "");
//   cloud.inject(testcloud::Fault("POST", "/identity/2.0/access").fail(403));  // next answer only
//   ... device.getAccessToken(...) ...
//   EXPECT_EQ(1u, cloud.requestsTo("POST", "/identity/2.0/access").size());
//
// Services live one per file: each defines an install function that adds its
// routes (and any state of its own, see extension<T>()) and is listed once in
// Services.cpp. Handlers run on the server's connection threads.

#include <atomic>
#include <chrono>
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

// An exchange that a held Fault keeps out until release(). The wait is bounded
// by Flag::wait's generous bound.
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

// A fault the test cloud applies to matching requests (method "*" and a path
// "*" or ending in "*" match as routes do), given to TestCloud::inject. The route
// runs first, so its work is done, and its answer is then replaced, damaged,
// held and delayed as asked; beforeRoute() applies the fault before it instead.
// One request by default; times(n), always() or every(n) say which.
//
//   cloud.inject(Fault("POST", "/identity/3.0/refresh").fail(403));
//   cloud.inject(Fault("GET", "/wallet/3.0/state").answer(200, "not json").times(2));
//   cloud.inject(Fault("POST", "/wallet/3.0/consume").damage(Fault::CUT_BODY));
//   cloud.inject(Fault("*", "/storage/1.0/*").delay(std::chrono::milliseconds(200)));
//   auto held = cloud.inject(Fault("GET", path).hold());   // answered after held->release()
//   cloud.inject(Fault("POST", path).fail(500).beforeRoute());  // never carried out
class Fault {
 public:
  enum Damage {
    DROP,             // the connection closes without an answer
    CUT_BODY,         // status and headers as made, the body cut to its first half
    CLOSED_MID_BODY,  // the status and the whole body's length, half the body, then the close
    STALL,            // no answer at all; the connection stays open until the cloud stops
    GARBAGE,          // status and headers as made, the body replaced by text that is no JSON
  };

  Fault(std::string method, std::string path) : m_method(std::move(method)), m_path(std::move(path)) {}

  // The answer is `status` (401, 403, 500 ...) with {"error": message}.
  Fault& fail(int status, std::string const& message = std::string()) {
    m_status = status;
    m_body = message.empty() ? "scripted failure" : message;
    m_error = true;
    return *this;
  }
  // The answer is `status` with `body` as given (JSON content type).
  Fault& answer(int status, std::string const& body) {
    m_status = status;
    m_body = body;
    m_error = false;
    return *this;
  }
  Fault& damage(Damage kind) {
    m_damaged = true;
    m_damage = kind;
    return *this;
  }
  // The answer leaves only after `delay`; before the route: the route runs only
  // after it, so a request sent later on another connection takes effect first.
  Fault& delay(std::chrono::milliseconds delay) {
    m_delay = delay;
    return *this;
  }
  // The answer leaves (before the route: the route runs) only once the hold
  // inject returns is released, or the cloud goes.
  Fault& hold() {
    m_hold = std::make_shared<Hold>();
    return *this;
  }
  // Applied before the route: with fail or answer the route never runs (the
  // server never carried the request out).
  Fault& beforeRoute() {
    m_beforeRoute = true;
    return *this;
  }
  // The next `n` matching requests.
  Fault& times(int n) {
    m_times = n;
    return *this;
  }
  // Every matching request, until clearFaults.
  Fault& always() {
    m_times = -1;
    return *this;
  }
  // Every `n`th matching request (the others pass on to later faults), until
  // clearFaults.
  Fault& every(int n) {
    m_times = -1;
    m_every = n;
    return *this;
  }

 private:
  friend class TestCloud;

  std::string m_method;
  std::string m_path;
  int m_status = 0;  // 0: the route's own answer
  std::string m_body;
  bool m_error = false;  // m_body is the message of an {"error": ...} answer
  bool m_damaged = false;
  Damage m_damage = DROP;
  std::chrono::milliseconds m_delay{0};
  std::shared_ptr<Hold> m_hold;
  bool m_beforeRoute = false;
  int m_times = 1;  // < 0: until clearFaults
  int m_every = 1;
  int m_matched = 0;  // matching requests seen, for every(n)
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

  // Applies `fault` to the requests it matches (the earliest injected fault that
  // takes a request is its only one); the hold of a held fault, else null.
  std::shared_ptr<Hold> inject(Fault const& fault);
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
  Reply dispatch(Request const& request);
  bool takeFault(Request const& request, Fault& fault);
  Reply runRoute(Request const& request);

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
