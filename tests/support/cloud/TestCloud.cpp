/*
 * Routes each request that reaches the server's fallback through one path: dispatch looks for a
 * matching injected fault, runs the best matching route and then alters, holds or delays the
 * answer as the fault says. Routes, faults, holds, files and service extensions share one mutex,
 * which is held for lookups and updates but not while a handler runs or a hold is waited on.
 * Handlers rely on that, since they call back into the cloud. The free functions at the top decode
 * forms and build the JSON replies that the services use.
 */
#include "support/cloud/TestCloud.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include "vnt/BuildSettings.h"

namespace testcloud {

Config::Config() : signatureIterations(VNT_CLIENT_SIGNATURE_ITERATIONS) {}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string jsonQuote(std::string const& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool matches(std::string const& pattern, std::string const& value) {
  if (pattern == "*" || pattern == value) return true;
  return !pattern.empty() && pattern.back() == '*' && value.compare(0, pattern.size() - 1, pattern, 0,
                                                                   pattern.size() - 1) == 0;
}

}  // namespace

std::string urlDecode(std::string const& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits on "&" and the first "=" before decoding, so an encoded "%26" or "%3D" stays inside its
// field. "a=1&&b" gives a = "1" and b = "": empty pairs are dropped, and a name without "=" gets
// an empty value. A repeated name keeps its last value.
std::map<std::string, std::string> decodeForm(std::string const& text) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string const pair = text.substr(start, end - start);
    size_t const eq = pair.find('=');
    if (!pair.empty()) {
      if (eq == std::string::npos)
        fields[urlDecode(pair)] = "";
      else
        fields[urlDecode(pair.substr(0, eq))] = urlDecode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return fields;
}

Reply jsonReply(int status, std::string const& body) { return Reply::json(status, body); }

Reply errorReply(int status, std::string const& message) {
  return Reply::json(status, "{\"error\":" + jsonQuote(message) + "}");
}

// Sets `publicId` only on success and `failure` only on refusal, so the caller must look at the
// result before using either.
bool authorizePublicAccount(TestCloud& cloud, Request const& request, std::string& publicId, Reply& failure) {
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  AccountRecord record;
  if (principal.kind != Principal::ACCOUNT || !cloud.identity().account(principal.id, record)) {
    failure = errorReply(401, "An account token is required");
    return false;
  }
  publicId = record.publicAccountId;
  return true;
}

TestCloud::TestCloud(Config config) : m_config(std::move(config)) {
  m_server.setFallback([this](Request const& request) { return dispatch(request); });
  installServices(*this);
}

TestCloud::~TestCloud() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A handler may be blocked in dispatch on one of these holds, so they are released before the
    // server is stopped. The inner scope gives the mutex back first, because handlers still
    // finishing may need it.
    for (std::shared_ptr<Hold> const& hold : m_holds) hold->release();
  }
  m_server.stop();
}

std::string TestCloud::serverUrl() const { return m_server.baseUrl(); }

std::string TestCloud::url(std::string const& path) const { return m_server.url(path); }

unsigned short TestCloud::port() const { return m_server.port(); }

void TestCloud::route(std::string const& method, std::string const& path, Handler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Route& route : m_routes) {
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  m_routes.push_back(Route{method, path, std::move(handler)});
}

std::shared_ptr<Hold> TestCloud::inject(Fault const& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The hold is also kept here because its fault may be used up and erased while a request is
  // still waiting on it; the destructor could not reach it otherwise.
  if (fault.m_hold) m_holds.push_back(fault.m_hold);
  m_faults.push_back(fault);
  return fault.m_hold;
}

// Faults already taken are not affected: a request being held stays held until its hold is
// released.
void TestCloud::clearFaults() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.clear();
}

bool TestCloud::takeFault(Request const& request, Fault& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (!matches(it->m_method, request.method) || !matches(it->m_path, request.path)) continue;
    // With every(3) the counter goes 1, 2, 3 and only the third match is taken; the first two go
    // on to later faults. The counter is touched only when m_every is above 1.
    if (it->m_every > 1 && ++it->m_matched % it->m_every != 0) continue;
    // Copied before the count is lowered, since the erase below destroys the stored fault. A
    // negative m_times fails the test there and so stays in the list.
    fault = *it;
    if (it->m_hold) it->m_hold->m_taken = true;
    if (it->m_times > 0 && --it->m_times == 0) m_faults.erase(it);
    return true;
  }
  return false;
}

Reply TestCloud::runRoute(Request const& request) {
  // The handler is copied out and called after the lock is gone. Calling it under the lock would
  // deadlock as soon as it used extension() or getFile(), which take the same non-recursive mutex.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t best = 0;
    for (Route const& route : m_routes) {
      if (!matches(route.method, request.method) || !matches(route.path, request.path)) continue;
      // Exact paths first, then the longest prefix.
      size_t const score = route.path == request.path ? std::string::npos : route.path.size();
      if (!handler || score > best) {
        handler = route.handler;
        best = score;
      }
    }
  }
  return handler ? handler(request) : errorReply(404, "No route for " + request.method + " " + request.path);
}

Reply TestCloud::dispatch(Request const& request) {
  Fault fault("", "");
  if (!takeFault(request, fault)) return runRoute(request);
  Reply reply;
  if (fault.m_beforeRoute && fault.m_status == 0) {
    // Keeps the request from its route; its answer leaves as soon as made.
    if (fault.m_hold) fault.m_hold->m_release.wait();
    std::this_thread::sleep_for(fault.m_delay);
    // Hold and delay have been served, so both are cleared; otherwise the end of this function
    // would apply them to the answer a second time.
    fault.m_hold.reset();
    fault.m_delay = std::chrono::milliseconds(0);
  }
  // The route is skipped only when a status is set together with beforeRoute. Without beforeRoute
  // it runs for its effects even though its reply is replaced next.
  if (fault.m_status == 0 || !fault.m_beforeRoute) reply = runRoute(request);
  if (fault.m_status != 0)
    reply = fault.m_error ? errorReply(fault.m_status, fault.m_body) : jsonReply(fault.m_status, fault.m_body);
  if (fault.m_damaged) {
    switch (fault.m_damage) {
      case Fault::DROP:
        reply.useRaw = true;
        reply.raw.clear();
        break;
      case Fault::CUT_BODY:
        // Integer division rounds down: a body of 5 bytes keeps 2.
        reply.body.resize(reply.body.size() / 2);
        break;
      case Fault::CLOSED_MID_BODY:
        // Sent as raw bytes so that the announced length can differ from what follows: a 10-byte
        // body is declared as 10 but only 5 bytes are sent.
        reply = Reply::rawBytes("HTTP/1.1 " + std::to_string(reply.status) +
                                " Partial\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                                reply.body.substr(0, reply.body.size() / 2));
        break;
      case Fault::STALL:
        reply.stall = true;
        break;
      case Fault::GARBAGE:
        reply.body = "<html>gateway says hello</html>";
        break;
    }
  }
  // The route's work is already done here, so a test can see its effects while the client still
  // waits for the answer.
  if (fault.m_hold) fault.m_hold->m_release.wait();
  return fault.m_delay.count() > 0 ? reply.after(fault.m_delay) : reply;
}

std::vector<Request> TestCloud::requests() const { return m_server.requests(); }

// Compares method and path exactly; "*" has no special meaning here, unlike in routes and faults.
std::vector<Request> TestCloud::requestsTo(std::string const& method, std::string const& path) const {
  std::vector<Request> out;
  for (Request const& request : m_server.requests())
    if (request.method == method && request.path == path) out.push_back(request);
  return out;
}

void TestCloud::clearRequests() { m_server.clearRequests(); }

bool TestCloud::waitForRequests(size_t count) const { return m_server.waitForRequests(count); }

// Storing under a name already in use replaces its bytes, and the URL stays the same.
std::string TestCloud::putFile(std::string const& name, std::string const& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_files[name] = bytes;
  return m_server.url("/files/" + name);
}

bool TestCloud::getFile(std::string const& name, std::string& bytes) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const it = m_files.find(name);
  if (it == m_files.end()) return false;
  bytes = it->second;
  return true;
}

}  // namespace testcloud
