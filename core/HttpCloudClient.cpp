/*
 * Sends service requests on behalf of an identity, either blocking or on a worker that ends in a
 * callback. Both routes build the plain request once, then share one exchange that adds the access
 * token and segment headers and repeats once after a 401. The final reply passes through
 * checkStatus, so a blocking caller gets a ServiceStatusException for a failing status, while a
 * started exchange raises it in its delivery step instead of running the callback.
 */
#include "vnt/HttpCloudClient.h"

#include <memory>

#include "core/ServiceStatusException.h"
#include "core/TraceMask.h"
#include "vnt/Cloud.h"
#include "vnt/HttpClient.h"
#include "vnt/Request.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

ServiceStatusException::~ServiceStatusException() = default;

namespace {

// The token is asked for first: a login it triggers renews the segment too.
Request decorate(Request const& request, IdentityBase& identity, IdentityBase::AccessTokenRetrievalMode mode) {
  // Headers go onto a copy: the caller's request stays undecorated, so the repeat after a 401
  // carries only the new token and segment, not the rejected ones beside them.
  Request decorated(request);
  std::string const accessToken = identity.getAccessToken(mode);
  decorated << ("X-Access-Token: " + accessToken);
  decorated << ("Velko-Sgs: " + identity.getSegment());
  return decorated;
}

// HttpClient and HttpExchangeSender have the same blocking calls.
template <class Sender>
net::HttpResponse send(Sender const& sender, HttpCloudClient::Operation operation, Request const& request,
                       bool quiet) {
  // The quiet flag reaches only post; the other two calls take no such argument.
  switch (operation) {
    case HttpCloudClient::OPERATION_GET:
      return sender.get(request);
    case HttpCloudClient::OPERATION_POST:
      return sender.post(request, quiet);
    case HttpCloudClient::OPERATION_DELETE:
    default:
      return sender.del(request);
  }
}

// The blocking calls of an HttpClient in the shape of a sender.
class ClientSender {
 public:
  explicit ClientSender(HttpClient& client) : m_client(client) {}
  net::HttpResponse get(Request const& request) const { return m_client.get(request); }
  net::HttpResponse post(Request const& request, bool quiet) const { return m_client.post(request, quiet); }
  net::HttpResponse del(Request const& request) const { return m_client.del(request); }

 private:
  HttpClient& m_client;
};

// Sends the decorated request; a 401 resets the access token, logs in afresh and
// repeats it once with the new token and segment.
template <class Sender>
net::HttpResponse exchangeWithRepeat(Sender const& sender, HttpCloudClient::Operation operation,
                                     IdentityBase& identity, Request const& request,
                                     IdentityBase::AccessTokenRetrievalMode mode, bool quiet) {
  net::HttpResponse response = send(sender, operation, decorate(request, identity, mode), quiet);
  if (response.status == 401) {
    // decorate() already renews a token that has expired by the identity's own reckoning; this
    // branch handles one the server rejects earlier. A first 401 leads to reset, login and a
    // second send; if that also answers 401, it is returned as it is and checkStatus throws, so a
    // persistent refusal cannot loop.
    identity.resetAccessToken();
    identity.login();
    response = send(sender, operation, decorate(request, identity, mode), quiet);
  }
  return response;
}

// 200 and 299 pass, 199 and 302 throw. The message carries the cut body, while the exception also
// takes the whole one for callers that need to read it.
void checkStatus(net::HttpResponse const& response) {
  if (response.status < 200 || response.status > 299)
    throw ServiceStatusException(trace::cut(response.body), response.status, response.body);
}

void deliver(net::HttpResponse const& response, HttpCloudClient::Callback const& callback) {
  checkStatus(response);
  // An empty callback is allowed: the reply is still checked, then dropped.
  if (callback) callback(response);
}

}  // namespace

HttpCloudClient::HttpCloudClient() : m_client(Cloud::getClientInstance()) {}

// The client is borrowed and not deleted here. It must outlive this object, whose destructor still
// calls it.
HttpCloudClient::HttpCloudClient(HttpClient& client) : m_client(&client) {}

// The tag is the same pointer that start() hands to startExchange, which ties the cancel to this
// object's own exchanges.
HttpCloudClient::~HttpCloudClient() { m_client->cancel(static_cast<void*>(this)); }

net::HttpResponse HttpCloudClient::exchange(Operation operation, IdentityBase& identity,
                                            ServiceRequest const& serviceRequest, Mode mode, bool quiet) {
  Request const request = serviceRequest.getRequest(identity);
  net::HttpResponse response =
      exchangeWithRepeat(ClientSender(*m_client), operation, identity, request, mode, quiet);
  checkStatus(response);
  return response;
}

net::HttpResponse HttpCloudClient::get(IdentityBase& identity, ServiceRequest const& request, Mode mode) {
  return exchange(OPERATION_GET, identity, request, mode, false);
}

net::HttpResponse HttpCloudClient::post(IdentityBase& identity, ServiceRequest const& request, Mode mode,
                                        bool quiet) {
  return exchange(OPERATION_POST, identity, request, mode, quiet);
}

net::HttpResponse HttpCloudClient::del(IdentityBase& identity, ServiceRequest const& request, Mode mode) {
  return exchange(OPERATION_DELETE, identity, request, mode, false);
}

// The returned number is the one cancel(int) takes. Request and callback are captured by value
// because the worker uses them after this call has returned; the identity is captured as a bare
// pointer, so it must stay alive until the exchange has ended. getRequest runs before the start,
// so its exceptions reach the caller directly.
int HttpCloudClient::start(Operation operation, IdentityBase& identity, ServiceRequest const& serviceRequest,
                           Callback const& callback, Mode mode) {
  Request const request = serviceRequest.getRequest(identity);
  IdentityBase* const authority = &identity;
  // The whole exchange runs on the request's worker, token renewal and the
  // repeat after a 401 included: nothing here waits on the host's thread. A
  // cancel (this object's destruction among them) aborts it, and its delivery
  // then never runs.
  auto const exchange = [authority, request, mode, operation](HttpExchangeSender const& sender) {
    return exchangeWithRepeat(sender, operation, *authority, request, mode, false);
  };
  return m_client->startExchange(exchange, [callback](net::HttpResponse response) { deliver(response, callback); },
                                 this);
}

int HttpCloudClient::get(IdentityBase& identity, ServiceRequest const& request, Callback const& callback,
                         Mode mode) {
  return start(OPERATION_GET, identity, request, callback, mode);
}

int HttpCloudClient::post(IdentityBase& identity, ServiceRequest const& request, Callback const& callback,
                          Mode mode) {
  return start(OPERATION_POST, identity, request, callback, mode);
}

int HttpCloudClient::del(IdentityBase& identity, ServiceRequest const& request, Callback const& callback,
                         Mode mode) {
  return start(OPERATION_DELETE, identity, request, callback, mode);
}

void HttpCloudClient::cancel(int requestNumber) { m_client->cancel(requestNumber); }

}  // namespace vnt
