#pragma once

#include <string>

#include "lang/FastDelegate.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "net/HttpRequestException.h"
#include "net/HttpResponse.h"

namespace net {

// One blocking HTTP or HTTPS exchange at a time, on the calling thread, over its
// own libcurl easy handle. Any HTTP status is an ordinary result; only a failed
// transfer throws net::HttpRequestException (with libcurl's text).
//
// Only http and https URLs are fetched, first and after a redirect. Redirects are
// followed (at most 10, never from https to anything else), and the credential
// headers ("X-Access-Token", "Authorization", "Proxy-Authorization") are not sent
// to an origin other than the first one.
// TLS peers and host names are always verified.
//
// Every exchange is bounded besides the connection timeout: it fails when no
// byte has moved for the stall limit (connecting and waiting for the reply
// included) or when it has run for the time limit, and a reply body collected
// into `body` may not pass the body limit. An exchange on a thread whose
// lang::StopToken::current() is raised (a stopping service's worker) is aborted
// within a few tens of milliseconds. Each of these fails like any transfer.
//
// A URL holding a NUL byte is refused (HttpRequestException) before anything is
// sent.
//
// An object is used by one thread at a time; different objects may run on
// different threads at once. What is set on an object (headers, cookies,
// timeout, limits, delegates) stays for its later exchanges.
class HttpRequest : private lang::Object {
 public:
  // (total to download, downloaded, total to upload, uploaded) → false aborts.
  typedef lang::FastDelegate4<double, double, double, double, bool> ProgressFunction;
  // (data, length) → bytes taken; taking fewer aborts the transfer.
  typedef lang::FastDelegate2<char const*, unsigned long, unsigned long> ReceiveFunction;
  // (header line without its line end, length) → bytes taken; anything but all aborts.
  typedef lang::FastDelegate2<char const*, unsigned long, unsigned long> WriteHeaderFunction;
  // (buffer, capacity) → bytes written into the buffer; 0 ends the body.
  typedef lang::FastDelegate2<char*, unsigned long, unsigned long> SendFunction;

  class Impl;

  // Throws HttpRequestException "Creating HttpRequest failed" without a handle.
  HttpRequest();
  ~HttpRequest() override;
  HttpRequest(HttpRequest const&) = delete;
  HttpRequest& operator=(HttpRequest const&) = delete;

  HttpResponse get(std::string const& url);
  // The body must stay alive for the call (it is not copied).
  HttpResponse post(std::string const& url, std::string const& body);
  // Posts `size` bytes pulled from `send`.
  HttpResponse post(std::string const& url, unsigned long size, SendFunction const& send);
  HttpResponse put(std::string const& url, std::string const& body);
  HttpResponse put(std::string const& url, unsigned long size, SendFunction const& send);
  HttpResponse del(std::string const& url);

  // Time limit for establishing the connection, for all later exchanges.
  void setConnectionTimeout(int milliseconds);
  // Stall and overall time limits in milliseconds (0 lifts one); new objects
  // take the process defaults.
  void setTransferLimits(int stallMilliseconds, int totalMilliseconds);
  // Largest body the default collector keeps (0: no limit); a receive delegate
  // is not limited.
  void setBodyLimit(unsigned long bytes);
  // Adds "Name: value", replacing an earlier line whose name, without blanks
  // around it, matches in any case. Lines go out sorted by that name. A line
  // without ':' throws HttpRequestException "Malformed header {0}"; one holding
  // CR, LF or NUL throws too.
  void setHeader(std::string const& line);
  void resetHeaders();
  // Stores a cookie as if received in a "Set-Cookie: " header.
  void addCookie(std::string const& cookie);
  void resetCookies();

  // An empty delegate switches the feature back to its default.
  void setProgressFunction(ProgressFunction const& progress);
  void setReceiveFunction(ReceiveFunction const& receive);
  void setWriteHeaderFunction(WriteHeaderFunction const& header);

  // Process-wide file of CA certificates that verifies TLS peers of requests
  // created afterwards, in place of the system's; empty restores the system's.
  static void setCertificateAuthorityFile(std::string const& path);
  static std::string getCertificateAuthorityFile();

  // Process defaults of the limits above for objects created afterwards; at
  // start the build settings VNT_HTTP_STALL_LIMIT_MS, VNT_HTTP_TIME_LIMIT_MS and
  // VNT_HTTP_BODY_LIMIT_BYTES. Set-up and tests.
  static void setDefaultTransferLimits(int stallMilliseconds, int totalMilliseconds);
  static void setDefaultBodyLimit(unsigned long bytes);
  struct Limits {
    int stallMilliseconds;
    int totalMilliseconds;
    unsigned long bodyBytes;
  };
  static Limits getDefaultLimits();

  // While it lives, exchanges that this thread starts end after at most
  // `totalMilliseconds` (0: no change), or their own time limit when shorter;
  // scopes nest, the innermost one holds. With `heldReply` the server holds its
  // answer by design (a long poll): no byte moves while it waits, so the stall
  // limit gives way to this time limit.
  class TimeLimitScope {
   public:
    explicit TimeLimitScope(int totalMilliseconds, bool heldReply = false);
    ~TimeLimitScope();
    TimeLimitScope(TimeLimitScope const&) = delete;
    TimeLimitScope& operator=(TimeLimitScope const&) = delete;

   private:
    int m_previous;
  };

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace net
