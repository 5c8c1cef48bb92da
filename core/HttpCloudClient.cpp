#include "vnt/HttpCloudClient.h"

#include <memory>

#include "core/ServiceStatusException.h"
#include "vnt/Cloud.h"
#include "vnt/HttpClient.h"
#include "vnt/Request.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

ServiceStatusException::~ServiceStatusException() = default;

namespace {

// The token is asked for first: a login it triggers renews the segment too.
Request decorate(Request const& request, IdentityBase& identity, IdentityBase::AccessTokenRetrievalMode mode) {
  Request decorated(request);
  std::string const accessToken = identity.getAccessToken(mode);
  decorated << ("X-Access-Token: " + accessToken);
  decorated << ("Velko-Sgs: " + identity.getSegment());
  return decorated;
}

net::HttpResponse send(HttpClient& client, HttpCloudClient::Operation operation, Request const& request, bool quiet) {
  switch (operation) {
    case HttpCloudClient::OPERATION_GET:
      return client.get(request, HttpProgressDelegate(), HttpReceiveDelegate());
    case HttpCloudClient::OPERATION_POST:
      return client.post(request, quiet);
    case HttpCloudClient::OPERATION_DELETE:
    default:
      return client.del(request);
  }
}

int sendAsync(HttpClient& client, HttpCloudClient::Operation operation, Request const& request,
              std::function<void(net::HttpResponse)> const& handler, void* owner) {
  switch (operation) {
    case HttpCloudClient::OPERATION_GET:
      return client.get(request, handler, owner);
    case HttpCloudClient::OPERATION_POST:
      return client.post(request, handler, owner);
    case HttpCloudClient::OPERATION_DELETE:
    default:
      return client.del(request, handler, owner);
  }
}

void checkStatus(net::HttpResponse const& response) {
  if (response.status < 200 || response.status > 299) throw ServiceStatusException(response.body, response.status);
}

void deliver(net::HttpResponse const& response, HttpCloudClient::Callback const& callback) {
  checkStatus(response);
  if (callback) callback(response);
}

}  // namespace

HttpCloudClient::HttpCloudClient() : m_client(Cloud::getClientInstance()) {}

HttpCloudClient::HttpCloudClient(HttpClient& client) : m_client(&client) {}

HttpCloudClient::~HttpCloudClient() { m_client->cancel(static_cast<void*>(this)); }

net::HttpResponse HttpCloudClient::exchange(Operation operation, IdentityBase& identity,
                                            ServiceRequest const& serviceRequest, Mode mode, bool quiet) {
  Request const request = serviceRequest.getRequest(identity);
  net::HttpResponse response = send(*m_client, operation, decorate(request, identity, mode), quiet);
  if (response.status == 401) {
    identity.resetAccessToken();
    identity.login();
    response = send(*m_client, operation, decorate(request, identity, mode), quiet);
  }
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

int HttpCloudClient::start(Operation operation, IdentityBase& identity, ServiceRequest const& serviceRequest,
                           Callback const& callback, Mode mode) {
  Request const request = serviceRequest.getRequest(identity);
  HttpClient* const client = m_client;
  void* const owner = this;
  // Runs on the host's thread; the HTTP client drops it when this object cancels
  // its requests, so `owner` is alive whenever it runs.
  auto const firstHandler = [client, owner, &identity, request, mode, operation,
                             callback](net::HttpResponse response) {
    if (response.status != 401) {
      deliver(response, callback);
      return;
    }
    identity.resetAccessToken();
    identity.login();
    sendAsync(*client, operation, decorate(request, identity, mode),
              [callback](net::HttpResponse repeated) { deliver(repeated, callback); }, owner);
  };
  return sendAsync(*m_client, operation, decorate(request, identity, mode), firstHandler, owner);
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
