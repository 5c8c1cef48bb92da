#pragma once

// SDK-internal: games do not include this header.

#include <functional>

#include "net/HttpResponse.h"
#include "vnt/IdentityBase.h"

namespace vnt {

class HttpClient;
class ServiceRequest;

// Performs service requests under an identity's authority: every send carries
// "X-Access-Token: " (asked of the identity first, which may log in) and
// "Velko-Sgs: " with the segment. A 401 answer resets the access token, logs in
// afresh and repeats the request once. Any final status outside 200..299 throws
// vnt::Exception with the reply body as message and the status.
//
// The blocking forms run the whole exchange, logins included, on the calling
// thread: call them on worker threads only. The asynchronous forms run it, token
// renewal and the repeat included, on a worker of the HTTP client and deliver on
// the host's thread inside vnt::Application::update; destroying the client
// cancels those not yet delivered and aborts their exchanges. The identity must
// outlive every request made with it, the worker of a cancelled one included
// (it lets go of the identity within a fraction of a second, or once a login
// that another thread runs on the identity has ended). Error bodies longer than
// a few KB reach the exception cut.
class HttpCloudClient {
 public:
  typedef IdentityBase::AccessTokenRetrievalMode Mode;
  typedef std::function<void(net::HttpResponse)> Callback;

  // Uses the shared client of vnt::Cloud::getClientInstance().
  HttpCloudClient();
  // Uses `client`, which must outlive this object.
  explicit HttpCloudClient(HttpClient& client);
  ~HttpCloudClient();
  HttpCloudClient(HttpCloudClient const&) = delete;
  HttpCloudClient& operator=(HttpCloudClient const&) = delete;

  net::HttpResponse get(IdentityBase& identity, ServiceRequest const& request, Mode mode);
  // `quiet` keeps the request and its reply out of the HTTP trace.
  net::HttpResponse post(IdentityBase& identity, ServiceRequest const& request, Mode mode, bool quiet);
  net::HttpResponse del(IdentityBase& identity, ServiceRequest const& request, Mode mode);

  // Asynchronous forms: the HTTP client's request number. A final status outside
  // 200..299, or a failure of the exchange or of a login on the way (its status,
  // -1 for a transfer failure), throws from the completion handler (out of
  // update); otherwise the callback, when not empty, gets the response.
  int get(IdentityBase& identity, ServiceRequest const& request, Callback const& callback, Mode mode);
  int post(IdentityBase& identity, ServiceRequest const& request, Callback const& callback, Mode mode);
  int del(IdentityBase& identity, ServiceRequest const& request, Callback const& callback, Mode mode);

  void cancel(int requestNumber);

  enum Operation { OPERATION_GET, OPERATION_POST, OPERATION_DELETE };

 private:
  net::HttpResponse exchange(Operation operation, IdentityBase& identity, ServiceRequest const& request, Mode mode,
                             bool quiet);
  int start(Operation operation, IdentityBase& identity, ServiceRequest const& request, Callback const& callback,
            Mode mode);

  HttpClient* m_client;
};

}  // namespace vnt
