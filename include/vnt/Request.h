#pragma once

// SDK-internal: games do not include this header.

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

class Body;
class RequestImpl;

// The base URL joined with its query pairs: "?" and the percent-encoded pairs
// joined with "&"; with no pairs, the URL unchanged. The URL is not inspected.
std::string urlFormatter(std::string const& url, std::vector<std::pair<std::string, std::string>> const& pairs);

// The description of one cloud call: URL with query pairs, header lines, body and
// connection timeout. It performs nothing; vnt::HttpClient sends it. Used by one
// thread at a time; a copy is deep.
class Request {
 public:
  explicit Request(std::string const& url);
  Request(Request const& other);
  Request& operator=(Request const& other);
  virtual ~Request();

  // Appends a query pair (repeated names are kept, in order).
  Request& operator<<(std::pair<std::string, std::string> const& queryPair);
  // Adds one complete header line, "Name: value". Identical lines are kept once;
  // lines are ordered byte-wise.
  Request& operator<<(std::string const& headerLine);
  // Adds the body's header lines and appends its bytes to the request body.
  Request& operator<<(Body const& body);

  // Replaces the base URL; the query pairs stay.
  void setUrl(std::string const& url);
  // The formatted URL, with its query.
  std::string getUrl() const;
  std::string getBody() const;
  std::set<std::string> const& getHeaders() const;

  // Milliseconds; 0 means none of its own (the process default of
  // vnt::Cloud::requestTimeout then applies). Stored as given.
  void setConnectionTimeout(int milliseconds);
  int getConnectionTimeout() const;

  // The largest reply body kept for this request, in bytes; 0 (the initial value)
  // leaves the process's limit of net::HttpRequest, which a larger value never
  // loosens. A larger reply fails the exchange like a transfer failure.
  void setReplyLimit(unsigned long bytes);
  unsigned long getReplyLimit() const;

  // The body and the reply carry the player's own content (chat messages): the
  // HTTP trace shows only their sizes. Off initially.
  void setPersonalContent(bool personal);
  bool hasPersonalContent() const;

 private:
  RequestImpl* m_impl;
};

}  // namespace vnt
