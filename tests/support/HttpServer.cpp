/*
 * Implements a scriptable HTTP server for tests on top of TcpServer, which hands each connection
 * to Impl::serve. That loop reads a request, records it, wakes any waiting test, picks a handler
 * and sends its Reply, until the connection closes or fails. Replies can be delayed, stalled,
 * chunked, trickled byte by byte or sent as raw bytes. Routes, the fallback and the recorded
 * requests are shared between serving and the test's calls, and m_mutex guards them; handlers run
 * outside that lock.
 */
#include "support/HttpServer.h"

#include <strings.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace testsupport {

namespace {

// Header names ignore case, so "content-length" finds "Content-Length". Comparing sizes first
// keeps "Content" from matching the start of "Content-Type".
bool sameName(std::string const& a, std::string const& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Removes "\r\n" as well as a lone "\n". A line that becomes empty is how the readers below
// recognise the end of headers or trailers.
std::string stripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Drops spaces and tabs at both ends: for " a b " begin is 1 and end is 3, so three characters, "a
// b", remain. Text that is all blanks gives an empty string.
std::string trim(std::string const& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end + 1 - begin);
}

// Only the value is lowered, so the token must be passed in lower case. The search is for a
// substring: "Keep-Alive, Upgrade" contains "keep-alive".
bool containsToken(std::string const& value, char const* token) {
  std::string lower;
  for (char ch : value) lower += static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
  return lower.find(token) != std::string::npos;
}

// Joins the chunks into body until the chunk of size 0, then discards trailers. The same string
// goes to readExactly for each chunk, so this relies on that call appending.
bool readChunkedBody(Connection& connection, std::string& body) {
  for (;;) {
    std::string line;
    if (!connection.readLine(line)) return false;
    // Chunk sizes are hexadecimal, and parsing stops at the first other character, so an extension
    // is ignored: "1a;x=y" gives 26.
    unsigned long size = std::strtoul(line.c_str(), nullptr, 16);
    if (size == 0) {
      // Trailer lines up to the blank line.
      for (;;) {
        std::string trailer;
        if (!connection.readLine(trailer)) return false;
        if (stripLineEnd(trailer).empty()) return true;
      }
    }
    // The line end after the chunk's data has to be consumed here. Left in place, it would be read
    // as the next size line, parse as 0 and end the body early.
    std::string crlf;
    if (!connection.readExactly(body, size) || !connection.readLine(crlf)) return false;
  }
}

// Reads one request; false when the connection ended (or sent garbage) first.
bool readRequest(Connection& connection, Request& request) {
  std::string line;
  // Blank lines before a request line are skipped, which HTTP permits between requests on one
  // connection.
  do {
    line.clear();
    if (!connection.readLine(line)) return false;
    line = stripLineEnd(line);
  } while (line.empty());

  // The method ends at the first space and the version starts after the last, so spaces inside the
  // target survive. In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving the target
  // "/a?b=1", the path "/a" and the query "b=1". A line with fewer than two spaces is rejected.
  size_t first = line.find(' ');
  size_t last = line.rfind(' ');
  if (first == std::string::npos || last == first) return false;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.version = line.substr(last + 1);
  size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);

  for (;;) {
    std::string headerLine;
    if (!connection.readLine(headerLine)) return false;
    headerLine = stripLineEnd(headerLine);
    if (headerLine.empty()) break;
    size_t colon = headerLine.find(':');
    if (colon == std::string::npos) return false;
    // Repeated headers stay separate entries in arrival order, which lets headerCount find
    // duplicates.
    request.headers.emplace_back(headerLine.substr(0, colon), trim(headerLine.substr(colon + 1)));
  }

  // This must come before the body is read: a client that sent this header may hold its body back
  // until it sees the interim reply.
  if (containsToken(request.header("Expect"), "100-continue") &&
      !connection.write("HTTP/1.1 100 Continue\r\n\r\n")) {
    return false;
  }
  // Checked before Content-Length because chunked framing takes precedence when a request carries
  // both.
  if (containsToken(request.header("Transfer-Encoding"), "chunked")) return readChunkedBody(connection, request.body);
  if (request.hasHeader("Content-Length")) {
    unsigned long length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
    return connection.readExactly(request.body, length);
  }
  // With neither header there is no body, and the next bytes belong to the next request.
  return true;
}

// Builds the whole reply as one string. close only adds the header; ending the connection is left
// to serve().
std::string formatReply(Request const& request, Reply const& reply, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    (reply.reason.empty() ? std::string(reasonPhrase(reply.status)) : reply.reason) + "\r\n";
  for (auto const& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
  // Statuses 1xx, 204 and 304 never carry a body, so a length and body are left out even when the
  // Reply has text.
  bool bodyAllowed = reply.status / 100 != 1 && reply.status != 204 && reply.status != 304;
  if (reply.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (bodyAllowed) {
    // Sent for an empty body too, since a client on a connection that stays open needs the 0 to
    // know the reply is complete.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  // A HEAD reply keeps the headers a GET would get, including the length, but stops before the
  // body.
  if (request.method == "HEAD" || !bodyAllowed) return out;
  if (!reply.chunked) return out + reply.body;
  // A chunkSize of 0 falls back to 7. A 10-byte body then goes out as chunks of 7 and 3 and the
  // closing 0 chunk; an empty body sends the closing chunk alone.
  size_t step = reply.chunkSize > 0 ? reply.chunkSize : 7;
  char size[32];
  for (size_t at = 0; at < reply.body.size(); at += step) {
    std::string piece = reply.body.substr(at, step);
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The path is compared exactly and without the query; the method "*" accepts any method.
struct Route {
  std::string method;
  std::string path;
  HttpServer::Handler handler;
};

}  // namespace

// ---------------------------------------------------------------------------

std::string Request::header(std::string const& name) const {
  // The first match wins. A missing header and an empty one both give "", so hasHeader is needed
  // to tell them apart.
  for (auto const& h : headers) {
    if (sameName(h.first, name)) return h.second;
  }
  return std::string();
}

bool Request::hasHeader(std::string const& name) const { return headerCount(name) > 0; }

int Request::headerCount(std::string const& name) const {
  int count = 0;
  for (auto const& h : headers) count += sameName(h.first, name) ? 1 : 0;
  return count;
}

Reply Reply::text(int status, std::string body) {
  Reply reply(status, std::move(body));
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}

Reply Reply::json(int status, std::string body) {
  Reply reply(status, std::move(body));
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

Reply Reply::redirect(int status, std::string const& location) {
  Reply reply(status, "redirecting");
  reply.headers.emplace_back("Location", location);
  return reply;
}

// The other fields do not matter, because serve() checks stall before it would format anything;
// only a delay set with after() still applies.
Reply Reply::stalled() {
  Reply reply;
  reply.stall = true;
  return reply;
}

// The bytes bypass formatReply, so a test can send malformed or cut-off replies; status and
// headers set on this Reply are ignored.
Reply Reply::rawBytes(std::string bytes) {
  Reply reply;
  reply.raw = std::move(bytes);
  reply.useRaw = true;
  return reply;
}

// Appends without replacing, so using a name twice sends two header lines. Like the modifiers
// below, it returns the same Reply for chaining.
Reply& Reply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

Reply& Reply::inChunks(size_t size) {
  chunked = true;
  chunkSize = size;
  return *this;
}

Reply& Reply::trickled(std::chrono::milliseconds every) {
  trickle = every;
  return *this;
}

// ---------------------------------------------------------------------------

class HttpServer::Impl {
 public:
  explicit Impl(Transport transport) : m_transport(transport) {}

  void serve(Connection& connection);
  Handler handlerFor(Request const& request) const;

  Transport m_transport;
  std::unique_ptr<TcpServer> m_server;

  // Mutable so that the const readers, such as requestCount() and waitForRequests(), can lock and
  // wait.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_recorded;
  std::vector<Route> m_routes;
  Handler m_fallback;
  std::vector<Request> m_requests;
};

// Tries the request's own method over all routes before "*", so a GET route beats a "*" route for
// the same path whichever was added first. The handler is returned as a copy, so it runs after the
// lock is released and may itself call the server's locking methods.
HttpServer::Handler HttpServer::Impl::handlerFor(Request const& request) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (char const* method : {request.method.c_str(), "*"}) {
    for (auto const& route : m_routes) {
      if (route.method == method && route.path == request.path) return route.handler;
    }
  }
  return m_fallback;
}

void HttpServer::Impl::serve(Connection& connection) {
  for (;;) {
    Request request;
    if (!readRequest(connection, request)) return;
    request.connection = connection.number();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Recorded before the handler runs, so waitForRequests can return before the reply is sent,
      // and stalled requests are counted as well.
      m_requests.push_back(request);
    }
    m_recorded.notify_all();

    Handler handler = handlerFor(request);
    Reply reply = handler ? handler(request) : Reply::text(404, "No route for " + request.method + " " + request.path);
    // The delay comes before the choice of reply kind, so it also holds back stalled, raw and
    // trickled replies.
    if (reply.delay.count() > 0 && !connection.pause(reply.delay)) return;
    if (reply.stall) {
      connection.stall();
      return;
    }
    // Returns without reading another request, since raw bytes need not form a complete reply that
    // another could follow.
    if (reply.useRaw) {
      connection.write(reply.raw);
      return;
    }
    if (reply.trickle.count() > 0) {
      // The reply is formatted with "Connection: close" because serving ends after it. The pause
      // follows each byte, headers included: 200 bytes at 10 ms take about two seconds.
      for (char const byte : formatReply(request, reply, true))
        if (!connection.write(std::string(1, byte)) || !connection.pause(reply.trickle)) return;
      return;
    }
    // HTTP/1.1 connections stay open unless either side asks for a close, while HTTP/1.0 ones
    // close unless the client asked for keep-alive. The same result is announced in the headers
    // and then acted on.
    bool close = reply.close || containsToken(request.header("Connection"), "close") ||
                 (request.version == "HTTP/1.0" && !containsToken(request.header("Connection"), "keep-alive"));
    if (!connection.write(formatReply(request, reply, close)) || close) return;
  }
}

HttpServer::HttpServer(Transport transport) : m_impl(std::make_unique<Impl>(transport)) {
  // The callback holds a plain pointer to the heap-allocated Impl, whose address does not change.
  // serve() does not touch m_server, so a connection may arrive before the assignment below
  // finishes.
  Impl* impl = m_impl.get();
  m_impl->m_server = std::make_unique<TcpServer>([impl](Connection& c) { impl->serve(c); }, transport);
}

// Stops first because m_server is the last of these members to be destroyed; a connection still in
// serve() would otherwise use a mutex and lists that are already gone.
HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::port() const { return m_impl->m_server->port(); }

std::string HttpServer::baseUrl() const {
  return std::string(m_impl->m_transport == Transport::Tls ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port());
}

std::string HttpServer::url(std::string const& target) const { return baseUrl() + target; }

void HttpServer::route(std::string const& method, std::string const& path, Handler handler) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  // Replaces an existing handler in place. A second entry would have no effect, as handlerFor
  // takes the first match.
  for (auto& route : m_impl->m_routes) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  m_impl->m_routes.push_back(Route{method, path, std::move(handler)});
}

void HttpServer::route(std::string const& method, std::string const& path, Reply reply) {
  route(method, path, [reply](Request const&) { return reply; });
}

void HttpServer::routeSequence(std::string const& method, std::string const& path, std::vector<Reply> replies) {
  struct Sequence {
    std::mutex mutex;
    std::vector<Reply> replies;
    size_t next = 0;
  };
  // Shared because handlerFor copies the handler for each request; a counter held by value would
  // start again at 0 in each copy. It has its own mutex since handlers run without m_mutex.
  auto sequence = std::make_shared<Sequence>();
  sequence->replies = std::move(replies);
  route(method, path, [sequence](Request const&) {
    std::lock_guard<std::mutex> lock(sequence->mutex);
    if (sequence->replies.empty()) return Reply::text(404, "empty sequence");
    // The last reply repeats once the list is used up: with two replies, three requests get
    // indexes 0, 1 and 1. The empty check above keeps size() - 1 from wrapping around.
    Reply reply = sequence->replies[std::min(sequence->next, sequence->replies.size() - 1)];
    ++sequence->next;
    return reply;
  });
}

// The fallback and the recorded requests stay as they are.
void HttpServer::removeRoutes() {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_routes.clear();
}

// An empty handler brings back the 404 that serve() sends when nothing matches.
void HttpServer::setFallback(Handler handler) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_fallback = std::move(handler);
}

std::vector<Request> HttpServer::requests() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_requests;
}

size_t HttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_requests.size();
}

Request HttpServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_requests.empty() ? Request() : m_impl->m_requests.back();
}

bool HttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_impl->m_mutex);
  // count is the total since the start or the last clearRequests(), not the number of new
  // arrivals. The condition is tested before waiting, so requests already recorded return true at
  // once; a timeout gives false.
  return m_impl->m_recorded.wait_for(lock, timeout, [&] { return m_impl->m_requests.size() >= count; });
}

void HttpServer::clearRequests() {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_requests.clear();
}

int HttpServer::connectionCount() const { return m_impl->m_server->connectionCount(); }

// The destructor calls this again after an explicit stop, so TcpServer::stop has to tolerate a
// second call.
void HttpServer::stop() { m_impl->m_server->stop(); }

// Used by formatReply only when the Reply has no reason of its own; unlisted statuses are still
// sent, with "Unknown".
char const* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

}  // namespace testsupport
