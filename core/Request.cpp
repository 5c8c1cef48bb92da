/*
 * Gathers one HTTP request piece by piece in a RequestImpl that each Request owns alone. The <<
 * operators add query pairs, header lines and bodies; the URL and the pairs stay apart until
 * getUrl joins them, so setUrl can replace the address without losing the query. Copies are deep,
 * so changing one leaves the other as it was.
 */
#include "vnt/Request.h"

#include "vnt/Body.h"
#include "vnt/Utils.h"

namespace vnt {

class RequestImpl {
 public:
  explicit RequestImpl(std::string const& url)
      : m_url(url), m_connectionTimeout(0), m_replyLimit(0), m_personalContent(false) {}

  std::string m_url;
  std::vector<std::pair<std::string, std::string>> m_queryPairs;
  // A set drops a header line added twice, but two lines with the same name and different values
  // both stay.
  std::set<std::string> m_headers;
  std::string m_body;
  int m_connectionTimeout;
  unsigned long m_replyLimit;
  bool m_personalContent;
};

// The URL must not carry a query of its own, since "?" is added whenever there are pairs.
std::string urlFormatter(std::string const& url, std::vector<std::pair<std::string, std::string>> const& pairs) {
  if (pairs.empty()) return url;
  std::string query;
  for (auto const& pair : pairs) query = Utils::urlEncodePairs(std::move(query), pair);
  return url + "?" + query;
}

Request::Request(std::string const& url) : m_impl(new RequestImpl(url)) {}

Request::Request(Request const& other) : m_impl(new RequestImpl(*other.m_impl)) {}

Request& Request::operator=(Request const& other) {
  if (this != &other) {
    // Copied before the delete, so a throwing allocation leaves this request intact.
    RequestImpl* copy = new RequestImpl(*other.m_impl);
    delete m_impl;
    m_impl = copy;
  }
  return *this;
}

Request::~Request() { delete m_impl; }

Request& Request::operator<<(std::pair<std::string, std::string> const& queryPair) {
  m_impl->m_queryPairs.push_back(queryPair);
  return *this;
}

Request& Request::operator<<(std::string const& headerLine) {
  m_impl->m_headers.insert(headerLine);
  return *this;
}

Request& Request::operator<<(Body const& body) {
  std::set<std::string> lines = body.getHeaders();
  m_impl->m_headers.insert(lines.begin(), lines.end());
  // Appended, not replaced: streaming a second body joins its bytes to the first.
  m_impl->m_body += body.getBody();
  return *this;
}

void Request::setUrl(std::string const& url) { m_impl->m_url = url; }

std::string Request::getUrl() const { return urlFormatter(m_impl->m_url, m_impl->m_queryPairs); }

std::string Request::getBody() const { return m_impl->m_body; }

std::set<std::string> const& Request::getHeaders() const { return m_impl->m_headers; }

void Request::setConnectionTimeout(int milliseconds) { m_impl->m_connectionTimeout = milliseconds; }

int Request::getConnectionTimeout() const { return m_impl->m_connectionTimeout; }

void Request::setReplyLimit(unsigned long bytes) { m_impl->m_replyLimit = bytes; }

unsigned long Request::getReplyLimit() const { return m_impl->m_replyLimit; }

void Request::setPersonalContent(bool personal) { m_impl->m_personalContent = personal; }

bool Request::hasPersonalContent() const { return m_impl->m_personalContent; }

}  // namespace vnt
