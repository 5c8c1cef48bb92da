#pragma once

// Scripted HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS.
//
//   testsupport::HttpServer server;                        // listening at once
//   server.route("GET", "/hello", testsupport::Reply::text(200, "hi"));
//   server.routeSequence("POST", "/login", {Reply::text(401, ""), Reply::text(200, "{}")});
//   server.route("GET", "/go", Reply::redirect(302, server.url("/hello")));
//   ... run the client against server.url("/hello") ...
//   ASSERT_TRUE(server.waitForRequests(1));
//   EXPECT_EQ("GET", server.lastRequest().method);
//
// Every request is recorded (method, target, headers in arrival order, body) before
// it is answered. Routes match the method ("*" for any) and the exact path (the
// target without its query); a request without a route gets the fallback, by
// default a 404. Handlers run on the server's connection threads, one thread per
// connection; routes may be changed while the server runs.
//
// Connections are kept alive between requests unless the client or a Reply asks
// to close. stop() (or destruction) ends every connection, delays and stalls
// included, and returns once all server threads have ended.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/TcpServer.h"

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct Request {
  std::string method;
  std::string target;  // as on the request line: path plus "?query"
  std::string path;    // target up to the "?"
  std::string query;   // after the "?", undecoded; empty when none
  std::string version; // "HTTP/1.1"
  HeaderList headers;  // names and values as sent, in arrival order
  std::string body;    // decoded from chunked transfer coding when the client used it
  int connection = 0;  // number of the connection that carried it (1 = first accepted)

  // Value of the first header with that name (any case), "" when absent.
  std::string header(std::string const& name) const;
  bool hasHeader(std::string const& name) const;
  // How many headers carry that name (any case).
  int headerCount(std::string const& name) const;
};

// One scripted answer.
struct Reply {
  int status = 200;
  std::string reason;     // empty: the usual text for the status
  HeaderList headers;     // sent as given, in order (Set-Cookie, Location, ...)
  std::string body;
  bool chunked = false;   // send the body in chunked transfer coding ...
  size_t chunkSize = 7;   // ... in pieces of at most this many bytes
  std::chrono::milliseconds delay{0};  // wait before answering; cut short by stop()
  bool stall = false;     // never answer; the connection stays open until stop()
  // When set, the answer goes out one byte at a time, this long apart, and the
  // connection closes after it: a peer that is never silent long enough to stall.
  std::chrono::milliseconds trickle{0};
  bool close = false;     // close the connection after this answer
  // When set, these bytes are written instead of a well-formed answer and the
  // connection is closed: malformed status lines, broken chunking, early ends.
  std::string raw;
  bool useRaw = false;

  Reply() = default;
  Reply(int status, std::string body) : status(status), body(std::move(body)) {}

  static Reply text(int status, std::string body);
  static Reply json(int status, std::string body);
  static Reply redirect(int status, std::string const& location);
  static Reply stalled();
  static Reply rawBytes(std::string bytes);

  // Adds a header line; returns *this for chaining.
  Reply& header(std::string name, std::string value);
  Reply& after(std::chrono::milliseconds wait);
  Reply& inChunks(size_t size = 7);
  Reply& trickled(std::chrono::milliseconds every);
};

class HttpServer {
 public:
  using Handler = std::function<Reply(Request const&)>;

  explicit HttpServer(Transport transport = Transport::Plain);
  ~HttpServer();
  HttpServer(HttpServer const&) = delete;
  HttpServer& operator=(HttpServer const&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string baseUrl() const;
  // baseUrl() followed by `target`, which starts with "/".
  std::string url(std::string const& target) const;

  // Adds a route, replacing an earlier one with the same method and path.
  void route(std::string const& method, std::string const& path, Handler handler);
  // The same reply to every request.
  void route(std::string const& method, std::string const& path, Reply reply);
  // The replies in order, one per request; the last one repeats.
  void routeSequence(std::string const& method, std::string const& path, std::vector<Reply> replies);
  void removeRoutes();
  // Answers requests that match no route (by default 404 "No route for METHOD PATH").
  void setFallback(Handler handler);

  std::vector<Request> requests() const;
  size_t requestCount() const;
  // The most recent request; an empty Request when there was none.
  Request lastRequest() const;
  // Waits until at least `count` requests were recorded; false on timeout.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clearRequests();
  // Connections accepted so far.
  int connectionCount() const;

  void stop();

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

// The usual reason phrase of a status ("OK", "Not Found"), "Unknown" otherwise.
char const* reasonPhrase(int status);

}  // namespace testsupport
