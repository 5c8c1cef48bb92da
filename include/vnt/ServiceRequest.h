#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <utility>

#include "vnt/Request.h"

namespace vnt {

class Body;
class IdentityBase;

// A call of the cloud's REST convention: service, version and method, turned into
// a vnt::Request for an identity as
//   server URL "/" service "/" version "/" method
// joined exactly so (nothing trimmed). Query pairs, header lines and bodies added
// here travel with it. Used by value, never deleted through a base pointer.
//
// Its reply limit is the build setting of the named service (identity, session,
// configuration, catalog, wallet, codes, reward, push, flowrouter, matchmaking,
// leaderboard, storage, brenlo, ads, collector); other names keep the process's
// body limit.
class ServiceRequest {
 public:
  ServiceRequest(std::string const& service, std::string const& version, std::string const& method);

  ServiceRequest& operator<<(std::pair<std::string, std::string> const& queryPair);
  ServiceRequest& operator<<(std::string const& headerLine);
  ServiceRequest& operator<<(Body const& body);

  // getRequest replaces the URL anyway.
  void setUrl(std::string const& url);
  void setVersion(std::string const& version);
  // Milliseconds; 0 or more is applied to the built request (0: the process
  // default), a negative value (the initial -1) leaves the request's own 0.
  void setConnectionTimeout(int milliseconds);
  // As vnt::Request::setReplyLimit; replaces the service's own limit.
  void setReplyLimit(unsigned long bytes);
  // As vnt::Request::setPersonalContent.
  void setPersonalContent(bool personal);

  std::string getService() const { return m_service; }
  std::string getVersion() const { return m_version; }
  std::string getMethod() const { return m_method; }

  virtual Request getRequest(IdentityBase const& identity) const;

 protected:
  // A copy of the inner request with `url` and the own timeout applied.
  Request buildRequest(std::string const& url) const;

 private:
  std::string m_service;
  std::string m_version;
  std::string m_method;
  int m_connectionTimeout;
  Request m_request;
};

// A call scoped to the application: server URL "/" service "/" version "/apps/"
// client id "/" method.
class AppRequest : public ServiceRequest {
 public:
  AppRequest(std::string const& service, std::string const& version, std::string const& method);
  Request getRequest(IdentityBase const& identity) const override;
};

// A call of the identity service: version "2.0", or "3.0" for the methods
// "mivo/login", "guest/upgrade", "profile/own" and "refresh" (compared in lower
// case; the method goes into the URL as written).
class IdentityRequest : public ServiceRequest {
 public:
  explicit IdentityRequest(std::string const& method);
};

// Cuts a trailing version and the component after it ("…/name/1.0/x" gives
// "…/name/"); other URLs are returned unchanged.
std::string removeVersionInfoFromUrl(std::string const& url);

}  // namespace vnt
