/*
 * Drives net::HttpRequest through real exchanges with local servers and checks both ends: the
 * response or exception the caller gets, and the requests the server recorded. Source and Sink
 * stand in for the caller's streaming delegates, while failureOf turns an expected
 * HttpRequestException into its message. Many tests reuse one request object on purpose, because
 * headers, cookies and delegates persist between exchanges while method and body must not. The
 * certificate authority setting is shared by all request objects, so the HTTPS fixture resets it
 * after each test.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/HttpRequest.h"
#include "support/HttpServer.h"
#include "support/TestCertificates.h"

using testsupport::HttpServer;
using testsupport::Reply;
using testsupport::Request;

namespace {

// Expected texts come from the linked libcurl itself, so the comparisons hold even if its wording
// changes.
std::string curlText(CURLcode code) { return curl_easy_strerror(code); }

// Runs `call` and returns the message of the HttpRequestException it throws.
template <class F>
std::string failureOf(F&& call) {
  try {
    call();
  } catch (net::HttpRequestException const& e) {
    return e.what();
  }
  // Records the failure without ending the test; the empty string then lets the caller's own
  // comparison run.
  ADD_FAILURE() << "no HttpRequestException";
  return std::string();
}

// Hands out the bytes of a text in pieces no larger than the buffer libcurl offers.
struct Source {
  explicit Source(std::string text) : data(std::move(text)) {}
  // Advances `at` by what was copied and returns 0 once the text is used up. The 13 bytes of
  // "streamed post" with a capacity of 5 go out as 5, 5, 3 and then 0. Nothing rewinds `at`, so
  // one Source serves one upload.
  unsigned long send(char* buffer, unsigned long capacity) {
    unsigned long n = std::min<unsigned long>(capacity, data.size() - at);
    std::copy(data.data() + at, data.data() + at + n, buffer);
    at += n;
    return n;
  }
  // The delegate is bound to this object's address, so the Source has to stay alive and in place
  // until the exchange ends.
  net::HttpRequest::SendFunction delegate() { return net::HttpRequest::SendFunction(this, &Source::send); }
  std::string data;
  size_t at = 0;
};

// Takes at most `limit` bytes per call.
struct Sink {
  // Returning less than `length` is how a receiver refuses data; libcurl then ends the transfer
  // with a write error.
  unsigned long receive(char const* data, unsigned long length) {
    unsigned long n = std::min(length, limit);
    text.append(data, n);
    return n;
  }
  unsigned long header(char const* data, unsigned long length) {
    lines.emplace_back(data, length);
    // The line is stored before the count is compared, so abortAtLine is 1-based: 2 accepts the
    // first line and refuses the second. The default 0 never matches, because at least one line is
    // stored by then.
    return lines.size() == abortAtLine ? 0 : length;
  }
  // All bits set is the largest unsigned long, so by default every piece is taken whole.
  unsigned long limit = ~0ul;
  size_t abortAtLine = 0;
  std::string text;
  std::vector<std::string> lines;
};

// Compares names exactly as spelled, so callers pass the spelling that went over the wire; npos
// means the header was not sent.
size_t indexOf(Request const& request, std::string const& name) {
  for (size_t i = 0; i < request.headers.size(); ++i) {
    if (request.headers[i].first == name) return i;
  }
  return std::string::npos;
}

// GoogleTest builds a new fixture for each test, so routes and request counts start afresh every
// time.
class HttpRequestTest : public ::testing::Test {
 protected:
  HttpServer server;
};

TEST_F(HttpRequestTest, EachMethodReachesTheServerWithItsBody) {
  // Echoing method, path and body lets the response show what the server understood, independently
  // of the recorded request.
  server.setFallback([](Request const& r) { return Reply::text(200, r.method + " " + r.path + " " + r.body); });
  net::HttpRequest request;  // one object for all: a custom method must not leak into later calls
  // The lengths given to the streaming calls below must match these texts: 13 bytes for "streamed
  // post" and 12 for "streamed put".
  Source postSource("streamed post"), putSource("streamed put");
  struct Case {
    std::string method, path, body;
    // The calls are stored and run later in table order, which is what puts a GET right after a
    // PUT and a streamed POST right after a DELETE on the same object.
    std::function<net::HttpResponse()> call;
  } cases[] = {
      {"PUT", "/p", "put body", [&] { return request.put(server.url("/p"), std::string("put body")); }},
      {"GET", "/g", "", [&] { return request.get(server.url("/g")); }},
      {"DELETE", "/d", "", [&] { return request.del(server.url("/d")); }},
      {"POST", "/s", "streamed post", [&] { return request.post(server.url("/s"), 13, postSource.delegate()); }},
      {"POST", "/b", "body=1", [&] { return request.post(server.url("/b"), std::string("body=1")); }},
      {"PUT", "/t", "streamed put", [&] { return request.put(server.url("/t"), 12, putSource.delegate()); }},
      {"GET", "/g2", "", [&] { return request.get(server.url("/g2")); }},
      {"POST", "/e", "", [&] { return request.post(server.url("/e"), std::string()); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    net::HttpResponse response = c.call();
    EXPECT_EQ(200, response.status);
    EXPECT_EQ(c.method + " " + c.path + " " + c.body, response.body);
    Request seen = server.lastRequest();
    EXPECT_EQ(c.method, seen.method);
    EXPECT_EQ(c.body, seen.body);
    if (c.method == "POST" || c.method == "PUT") {
      // The empty POST is covered too: it must announce a length of "0" rather than leave the
      // header out.
      EXPECT_EQ(std::to_string(c.body.size()), seen.header("Content-Length"));
    }
  }
}

TEST_F(HttpRequestTest, HeadersAreReplacedByNameInAnyCaseAndSentSortedByName) {
  server.route("GET", "/h", Reply::text(200, "ok"));
  net::HttpRequest request;
  request.setHeader("X-Zeta: last");
  request.setHeader("Accept: a");
  request.setHeader("b-header: 1");
  // Same name as "Accept: a" apart from case, so it replaces that line, and the server must see
  // one Accept header with the value "b".
  request.setHeader("accept: b");
  request.setHeader("User-Agent:");  // a bare name removes libcurl's own header
  request.get(server.url("/h"));
  Request seen = server.lastRequest();
  EXPECT_EQ(1, seen.headerCount("Accept"));
  EXPECT_EQ("b", seen.header("Accept"));
  EXPECT_FALSE(seen.hasHeader("User-Agent"));
  // "accept" is the spelling of the replacing line. The expected order ignores case: by byte value
  // "X-Zeta" would come first, since 'X' is 88 and 'a' is 97. X-Zeta was also set first, so
  // insertion order would fail as well.
  size_t accept = indexOf(seen, "accept"), b = indexOf(seen, "b-header"), zeta = indexOf(seen, "X-Zeta");
  ASSERT_NE(std::string::npos, accept);
  ASSERT_NE(std::string::npos, b);
  ASSERT_NE(std::string::npos, zeta);
  EXPECT_LT(accept, b);
  EXPECT_LT(b, zeta);

  // Headers stay for later exchanges until reset.
  request.get(server.url("/h"));
  EXPECT_EQ("last", server.lastRequest().header("X-Zeta"));
  request.resetHeaders();
  request.get(server.url("/h"));
  EXPECT_FALSE(server.lastRequest().hasHeader("X-Zeta"));
}

TEST_F(HttpRequestTest, HeaderWithoutColonThrowsAndChangesNothing) {
  server.route("GET", "/h", Reply::text(200, "ok"));
  net::HttpRequest request;
  request.setHeader("X-Kept: 1");
  EXPECT_EQ("Malformed header X-Broken 2", failureOf([&] { request.setHeader("X-Broken 2"); }));
  // Sending after the failed call shows that the earlier header survived and that nothing of the
  // malformed line was stored.
  request.get(server.url("/h"));
  Request seen = server.lastRequest();
  EXPECT_EQ("1", seen.header("X-Kept"));
  EXPECT_FALSE(seen.hasHeader("X-Broken 2"));
}

TEST_F(HttpRequestTest, HeaderLinesWithLineBreaksOrNulAreRefused) {
  server.route("GET", "/h", Reply::text(200, "ok"));
  // The explicit length 16 keeps the text behind the NUL (6 + 1 + 9 bytes); built from the literal
  // alone, the string would end at "X-A: b". The last entry has its line break in the name, so
  // checking only the value would not be enough.
  std::string const lines[] = {"X-A: b\r\nX-Evil: 1", "X-A: b\nX-Evil: 1", "X-A: b\rX-Evil: 1",
                               std::string("X-A: b\0X-Evil: 1", 16), "X-Evil\r\n: 1"};
  net::HttpRequest request;
  for (std::string const& line : lines) {
    EXPECT_EQ("Refused header line with a line break or NUL", failureOf([&] { request.setHeader(line); }));
  }
  request.get(server.url("/h"));
  Request const seen = server.lastRequest();
  EXPECT_FALSE(seen.hasHeader("X-A"));
  EXPECT_FALSE(seen.hasHeader("X-Evil"));
}

TEST_F(HttpRequestTest, UrlWithANulByteIsRefusedBeforeAnythingIsSent) {
  server.route("GET", "/g", Reply::text(200, "g"));
  // Read as a C string this URL ends at "/g", which is a served route. Without the check the
  // request would succeed for a different URL than the one given.
  std::string const url = server.url("/g") + std::string(1, '\0') + "h";
  net::HttpRequest request;
  EXPECT_EQ("Refused URL with a NUL byte", failureOf([&] { request.get(url); }));
  EXPECT_EQ("Refused URL with a NUL byte", failureOf([&] { request.post(url, "body"); }));
  EXPECT_EQ(0u, server.requestCount());
  EXPECT_EQ("g", request.get(server.url("/g")).body);  // the object stays usable
}

TEST_F(HttpRequestTest, OnlyWebUrlsAreFetchedFirstOrAfterARedirect) {
  server.route("GET", "/to-file", Reply::redirect(302, "file:///etc/hostname"));
  server.route("GET", "/to-dict", Reply::redirect(302, "dict://127.0.0.1:" + std::to_string(server.port()) + "/x"));
  // The first URL is refused directly, the other two only once a redirect leads there. The dict
  // target points at the test server's own port, so a refusal can't be put down to an unreachable
  // address.
  for (std::string const& url : {std::string("file:///etc/hostname"), server.url("/to-file"), server.url("/to-dict")}) {
    SCOPED_TRACE(url);
    std::string body;
    // Only the presence of a message is checked, not its wording. The assignment to `body` is
    // never reached when the call throws, so a non-empty body would mean content was delivered.
    EXPECT_FALSE(failureOf([&] { body = net::HttpRequest().get(url).body; }).empty());
    EXPECT_EQ("", body);
  }
}

TEST_F(HttpRequestTest, ErrorStatusesAreReturnedNotThrown) {
  for (int status : {400, 401, 404, 412, 500, 503}) {
    // The route for "/e" is registered again in each round, so every request gets the status of
    // its own round.
    server.route("GET", "/e", Reply::text(status, "error " + std::to_string(status)));
    net::HttpResponse response = net::HttpRequest().get(server.url("/e"));
    EXPECT_EQ(status, response.status);
    EXPECT_EQ("error " + std::to_string(status), response.body);
  }
}

TEST_F(HttpRequestTest, RedirectChainKeepsOnlyTheFinalResponse) {
  // The chain mixes a relative target with an absolute one; both have to resolve to the same
  // server.
  server.route("GET", "/a", Reply::redirect(302, "/b").header("X-From", "a"));
  server.route("GET", "/b", Reply::redirect(301, server.url("/c?x=1")));
  server.route("GET", "/c", Reply::text(200, "final").header("X-Final", "yes"));
  net::HttpResponse response = net::HttpRequest().get(server.url("/a"));
  EXPECT_EQ(200, response.status);
  EXPECT_EQ("final", response.body);
  EXPECT_EQ(server.url("/c?x=1"), response.effectiveUrl);
  ASSERT_FALSE(response.headers.empty());
  EXPECT_EQ("HTTP/1.1 200 OK", response.headers.front());
  // The blank line that ends a header block is not kept, so the last entry is a real header.
  EXPECT_FALSE(response.headers.back().empty());
  EXPECT_NE(response.headers.end(), std::find(response.headers.begin(), response.headers.end(), "X-Final: yes"));
  // Only redirect answers carry Location, and only "/a" sends X-From, so either one here would
  // mean that header lines of an earlier response were kept.
  for (auto const& line : response.headers) {
    EXPECT_EQ(std::string::npos, line.find("Location")) << line;
    EXPECT_EQ(std::string::npos, line.find("X-From")) << line;
  }
  EXPECT_EQ(3u, server.requestCount());
}

TEST_F(HttpRequestTest, InterimContinueBlockIsDropped) {
  // Large bodies make libcurl ask "Expect: 100-continue"; the server's interim
  // answer must not show in the final headers.
  server.route("POST", "/big", Reply::text(201, "stored"));
  // 1,100,000 bytes is above 1 MiB (1,048,576), large enough for libcurl to add the Expect header
  // on its own.
  Source source(std::string(1100 * 1000, 'x'));
  net::HttpResponse response = net::HttpRequest().post(server.url("/big"), source.data.size(), source.delegate());
  EXPECT_EQ(201, response.status);
  // Shows that the client really asked for the interim answer; otherwise the header check below
  // could pass without testing anything.
  EXPECT_EQ("100-continue", server.lastRequest().header("Expect"));
  EXPECT_EQ(source.data.size(), server.lastRequest().body.size());
  ASSERT_FALSE(response.headers.empty());
  EXPECT_EQ("HTTP/1.1 201 Created", response.headers.front());
}

TEST_F(HttpRequestTest, RedirectsStopAfterTen) {
  server.route("GET", "/loop", Reply::redirect(302, "/loop"));
  EXPECT_EQ(curlText(CURLE_TOO_MANY_REDIRECTS), failureOf([&] { net::HttpRequest().get(server.url("/loop")); }));
  // The first request plus ten followed redirects make 11; the redirect in the eleventh answer is
  // no longer followed.
  EXPECT_EQ(11u, server.requestCount());
}

TEST_F(HttpRequestTest, AccessTokenIsNotSentToAnotherHostAfterRedirect) {
  // "localhost" and "127.0.0.1" reach the same server under two host names.
  std::string otherHost = "http://localhost:" + std::to_string(server.port());
  server.route("GET", "/same", Reply::redirect(302, "/end"));
  server.route("GET", "/away", Reply::redirect(302, otherHost + "/end"));
  server.route("GET", "/back", Reply::redirect(302, otherHost + "/same"));
  server.route("GET", "/end", Reply::text(200, "end"));
  struct Case {
    char const* start;
    // Whether the request for "/end" may still carry the token: yes after a redirect within the
    // host, no once the host name changes.
    bool tokenAtEnd;
  } cases[] = {{"/same", true}, {"/away", false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.start);
    // Drops the requests of the previous round, so that seen[0] is the start and seen[1] the
    // redirect target.
    server.clearRequests();
    net::HttpRequest request;
    request.setHeader("X-Access-Token: secret");
    request.setHeader("X-Other: kept");
    EXPECT_EQ(200, request.get(server.url(c.start)).status);
    std::vector<Request> seen = server.requests();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("secret", seen[0].header("X-Access-Token"));
    EXPECT_EQ(c.tokenAtEnd, seen[1].hasHeader("X-Access-Token"));
    // Only the token is withheld; other headers set by the caller follow the redirect to the other
    // host.
    EXPECT_EQ("kept", seen[1].header("X-Other"));
  }
}

TEST_F(HttpRequestTest, CredentialHeadersInAnySpellingStayWithTheFirstOrigin) {
  std::string otherHost = "http://localhost:" + std::to_string(server.port());
  server.route("GET", "/same", Reply::redirect(302, "/end"));
  server.route("GET", "/away", Reply::redirect(302, otherHost + "/end"));
  server.route("GET", "/end", Reply::text(200, "end"));
  // The spellings cover a space before the colon, all lower case, the proxy variant, and upper
  // case with no space after the colon. A match on one exact spelling would let some of them
  // through.
  char const* const lines[] = {"X-Access-Token : secret", "authorization: Bearer secret",
                               "Proxy-Authorization: Basic secret", "AUTHORIZATION:secret"};
  // Searches header values instead of names, so the answer does not depend on how the server
  // parses an odd spelling such as "X-Access-Token :".
  auto const carriesSecret = [](Request const& request) {
    for (auto const& header : request.headers) {
      if (header.second.find("secret") != std::string::npos) return true;
    }
    return false;
  };
  for (char const* line : lines) {
    for (bool const away : {false, true}) {
      SCOPED_TRACE(std::string(line) + (away ? " to another origin" : " to the same origin"));
      server.clearRequests();
      net::HttpRequest request;
      request.setHeader(line);
      request.setHeader("X-Other: kept");
      EXPECT_EQ(200, request.get(server.url(away ? "/away" : "/same")).status);
      std::vector<Request> seen = server.requests();
      ASSERT_EQ(2u, seen.size());
      EXPECT_TRUE(carriesSecret(seen[0]));
      // The redirect within the origin is the counter-check: dropping the header on every redirect
      // would fail there.
      EXPECT_EQ(!away, carriesSecret(seen[1]));
      EXPECT_EQ("kept", seen[1].header("X-Other"));
    }
  }
}

TEST_F(HttpRequestTest, CookiesRoundTripWithinOneObjectOnly) {
  server.route("GET", "/set", Reply::text(200, "set").header("Set-Cookie", "session=abc; Path=/"));
  server.route("GET", "/check", Reply::text(200, "check"));
  net::HttpRequest request;
  net::HttpResponse first = request.get(server.url("/set"));
  ASSERT_EQ(1u, first.cookies.size());
  // Cookies are reported as tab-separated lines in the Netscape cookie file layout, with the
  // domain first and the name and value last.
  EXPECT_NE(std::string::npos, first.cookies[0].find("127.0.0.1\t"));
  EXPECT_NE(std::string::npos, first.cookies[0].find("\tsession\tabc"));

  request.addCookie("extra=1; Domain=127.0.0.1; Path=/");
  net::HttpResponse second = request.get(server.url("/check"));
  // "/check" sets no cookie of its own, so both entries come from the object's store: one from the
  // earlier response, one from addCookie.
  EXPECT_EQ(2u, second.cookies.size());
  std::string sent = server.lastRequest().header("Cookie");
  EXPECT_NE(std::string::npos, sent.find("session=abc"));
  EXPECT_NE(std::string::npos, sent.find("extra=1"));

  // A second object starts with an empty store, even while the first one still holds two cookies
  // for the same host.
  net::HttpRequest fresh;
  EXPECT_TRUE(fresh.get(server.url("/check")).cookies.empty());
  EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));

  request.resetCookies();
  EXPECT_TRUE(request.get(server.url("/check")).cookies.empty());
  EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));
}

TEST_F(HttpRequestTest, ReceiveDelegateTakesTheBodyAndAbortsWhenItTakesLess) {
  server.route("GET", "/data", Reply::text(200, "0123456789").inChunks(3));
  Sink all;
  net::HttpRequest request;
  request.setReceiveFunction(net::HttpRequest::ReceiveFunction(&all, &Sink::receive));
  net::HttpResponse response = request.get(server.url("/data"));
  EXPECT_EQ("0123456789", all.text);
  // With a delegate installed the bytes go there only, so the response body stays empty.
  EXPECT_TRUE(response.body.empty());

  Sink shortTaker;
  // The server sends chunks of 3 bytes, so taking only 2 of such a piece is a short count and
  // aborts the transfer.
  shortTaker.limit = 2;
  request.setReceiveFunction(net::HttpRequest::ReceiveFunction(&shortTaker, &Sink::receive));
  EXPECT_EQ(curlText(CURLE_WRITE_ERROR), failureOf([&] { request.get(server.url("/data")); }));

  // An empty delegate restores the collection into the body.
  request.setReceiveFunction(net::HttpRequest::ReceiveFunction());
  EXPECT_EQ("0123456789", request.get(server.url("/data")).body);
}

// A delegate that throws (a file writer on a full disk): its exception ends the
// exchange as it is, libcurl's own frames are left normally, and the object
// performs the next exchange.
TEST_F(HttpRequestTest, DelegateExceptionEndsTheExchangeAndLeavesTheObjectUsable) {
  server.route("GET", "/d", Reply::text(200, "data"));
  server.route("POST", "/u", Reply::text(200, "taken"));
  // One member for each kind of delegate, each with its own text, so a message shows which
  // callback it came from.
  struct Throwing {
    unsigned long receive(char const*, unsigned long) { throw std::runtime_error("receive failed"); }
    unsigned long header(char const*, unsigned long) { throw std::runtime_error("header failed"); }
    unsigned long send(char*, unsigned long) { throw std::runtime_error("send failed"); }
    bool progress(double, double, double, double) { throw std::runtime_error("progress failed"); }
  } throwing;
  struct Case {
    char const* expected;
    std::function<void(net::HttpRequest&)> exchange;
  } const cases[] = {
      {"receive failed",
       [&](net::HttpRequest& r) {
         r.setReceiveFunction(net::HttpRequest::ReceiveFunction(&throwing, &Throwing::receive));
         r.get(server.url("/d"));
       }},
      {"header failed",
       [&](net::HttpRequest& r) {
         r.setWriteHeaderFunction(net::HttpRequest::WriteHeaderFunction(&throwing, &Throwing::header));
         r.get(server.url("/d"));
       }},
      {"send failed",
       [&](net::HttpRequest& r) { r.post(server.url("/u"), 4, net::HttpRequest::SendFunction(&throwing, &Throwing::send)); }},
      {"progress failed",
       [&](net::HttpRequest& r) {
         r.setProgressFunction(net::HttpRequest::ProgressFunction(&throwing, &Throwing::progress));
         r.get(server.url("/d"));
       }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new object per case keeps a delegate installed by one case from throwing in the next.
    net::HttpRequest request;
    std::string message;
    try {
      c.exchange(request);
    } catch (std::runtime_error const& e) {
      message = e.what();
    }
    // The message must arrive unchanged, not replaced by libcurl's text for an aborted transfer.
    EXPECT_EQ(c.expected, message);
    // Clears all three because the loop does not know which one the case installed. The send
    // delegate needs no clearing, as it was passed to that one post only.
    request.setReceiveFunction(net::HttpRequest::ReceiveFunction());
    request.setWriteHeaderFunction(net::HttpRequest::WriteHeaderFunction());
    request.setProgressFunction(net::HttpRequest::ProgressFunction());
    net::HttpResponse const next = request.get(server.url("/d"));
    EXPECT_EQ(200, next.status);
    EXPECT_EQ("data", next.body);
  }
}

TEST_F(HttpRequestTest, HeaderDelegateGetsLinesWithoutLineEnds) {
  server.route("GET", "/h", Reply::text(200, "x").header("X-One", "1"));
  Sink sink;
  net::HttpRequest request;
  request.setWriteHeaderFunction(net::HttpRequest::WriteHeaderFunction(&sink, &Sink::header));
  net::HttpResponse response = request.get(server.url("/h"));
  EXPECT_TRUE(response.headers.empty());
  // At least the status line, X-One and the blank end line.
  ASSERT_GE(sink.lines.size(), 3u);
  EXPECT_EQ("HTTP/1.1 200 OK", sink.lines.front());
  // Unlike response.headers, the delegate also sees the blank line that ends the block.
  // Sink::header returns 0 for it, which equals the line's length, so this 0 means accepted and
  // not abort.
  EXPECT_EQ("", sink.lines.back());
  EXPECT_NE(sink.lines.end(), std::find(sink.lines.begin(), sink.lines.end(), "X-One: 1"));

  Sink aborting;
  aborting.abortAtLine = 2;
  request.setWriteHeaderFunction(net::HttpRequest::WriteHeaderFunction(&aborting, &Sink::header));
  EXPECT_EQ(curlText(CURLE_WRITE_ERROR), failureOf([&] { request.get(server.url("/h")); }));
}

TEST_F(HttpRequestTest, HeaderLinesEndingInBareLineFeedAreKeptWhole) {
  // These lines have no carriage return. Cutting two characters from each line end regardless
  // would turn "X-A: b" into "X-A: " here.
  server.route("GET", "/lf", Reply::rawBytes("HTTP/1.1 200 OK\nX-A: b\nContent-Length: 2\n\nok"));
  net::HttpResponse response = net::HttpRequest().get(server.url("/lf"));
  EXPECT_EQ(200, response.status);
  EXPECT_EQ("ok", response.body);
  std::vector<std::string> expected = {"HTTP/1.1 200 OK", "X-A: b", "Content-Length: 2"};
  EXPECT_EQ(expected, response.headers);
}

TEST_F(HttpRequestTest, ProgressDelegateSeesTheTransferAndCanAbortIt) {
  server.route("GET", "/p", Reply::text(200, std::string(5000, 'p')));
  struct Progress {
    bool report(double dlTotal, double dlNow, double, double) {
      // The callback runs repeatedly, and the total may still be 0 before the length is known, so
      // only the largest values are compared.
      maxNow = std::max(maxNow, dlNow);
      maxTotal = std::max(maxTotal, dlTotal);
      return goOn;
    }
    bool goOn = true;
    double maxNow = 0, maxTotal = 0;
  } progress;
  net::HttpRequest request;
  request.setProgressFunction(net::HttpRequest::ProgressFunction(&progress, &Progress::report));
  EXPECT_EQ(5000u, request.get(server.url("/p")).body.size());
  EXPECT_EQ(5000.0, progress.maxNow);
  EXPECT_EQ(5000.0, progress.maxTotal);

  // The installed delegate points at this same object, so changing the flag is enough to make the
  // next exchange abort.
  progress.goOn = false;
  EXPECT_EQ(curlText(CURLE_ABORTED_BY_CALLBACK), failureOf([&] { request.get(server.url("/p")); }));
}

TEST_F(HttpRequestTest, ChunkedAndEmptyBodiesAreRead) {
  server.route("GET", "/chunked", Reply::text(200, "a body sent in pieces").inChunks(4));
  // A 204 has no body at all, while "/empty" has one of zero length. Both follow a response with
  // content on the same object, so leftover bytes would show.
  server.route("GET", "/nothing", Reply(204, ""));
  server.route("GET", "/empty", Reply::text(200, ""));
  net::HttpRequest request;
  EXPECT_EQ("a body sent in pieces", request.get(server.url("/chunked")).body);
  net::HttpResponse none = request.get(server.url("/nothing"));
  EXPECT_EQ(204, none.status);
  EXPECT_TRUE(none.body.empty());
  EXPECT_TRUE(request.get(server.url("/empty")).body.empty());
}

TEST_F(HttpRequestTest, TrailerLinesOfAChunkedBodyKeepTheResponsesHeaders) {
  // One chunk of 2 bytes ("ok"), the closing chunk of size 0, then the trailer line X-Sum. The
  // trailer arrives after the body and must be added to the kept headers, not start a new block
  // that replaces them.
  server.route("GET", "/trailer",
               Reply::rawBytes("HTTP/1.1 200 OK\r\nX-A: b\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
                               "2\r\nok\r\n0\r\nX-Sum: 7\r\n\r\n"));
  net::HttpResponse response = net::HttpRequest().get(server.url("/trailer"));
  EXPECT_EQ(200, response.status);
  EXPECT_EQ("ok", response.body);
  std::vector<std::string> expected = {"HTTP/1.1 200 OK", "X-A: b", "Transfer-Encoding: chunked", "Trailer: X-Sum",
                                       "X-Sum: 7"};
  EXPECT_EQ(expected, response.headers);
}

TEST_F(HttpRequestTest, TransferFailuresThrowLibcurlsText) {
  testsupport::ClosedPort closed;
  server.route("GET", "/garbage", Reply::rawBytes("this is not HTTP\r\n\r\n"));
  // Announces 100 bytes but sends 5 before the connection ends, which libcurl reports as a partial
  // file.
  server.route("GET", "/cut", Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"));
  struct Case {
    std::string url;
    CURLcode expected;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed.port()) + "/", CURLE_COULDNT_CONNECT},
      {server.url("/garbage"), CURLE_UNSUPPORTED_PROTOCOL},  // read as HTTP/0.9, which is refused
      {server.url("/cut"), CURLE_PARTIAL_FILE},
  };
  for (auto const& c : cases) {
    net::HttpRequest request;
    EXPECT_EQ(curlText(c.expected), failureOf([&] { request.get(c.url); })) << c.url;
    // The object stays usable after a failure.
    server.route("GET", "/ok", Reply::text(200, "ok"));
    EXPECT_EQ("ok", request.get(server.url("/ok")).body);
  }
}

TEST_F(HttpRequestTest, ConnectionTimeoutEndsAConnectThatHangs) {
  testsupport::BlackholeListener blackhole;
  net::HttpRequest request;
  request.setConnectionTimeout(300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(curlText(CURLE_OPERATION_TIMEDOUT),
            failureOf([&] { request.get("http://127.0.0.1:" + std::to_string(blackhole.port()) + "/"); }));
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the connect really waited and was not refused at once; 250 instead
  // of 300 leaves room for coarse timers. The upper bound is generous for slow machines.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

class HttpsTest : public ::testing::Test {
 protected:
  // The authority file is a static setting that outlives the request objects. Left in place, it
  // would make a later test that expects refusal depend on the order of tests.
  ~HttpsTest() override { net::HttpRequest::setCertificateAuthorityFile(""); }
  HttpServer tls{testsupport::Transport::Tls};
};

TEST_F(HttpsTest, ServerOfTheTestCaIsRefusedUntilTheCaIsGiven) {
  tls.route("GET", "/s", Reply::text(200, "secure"));
  EXPECT_EQ(curlText(CURLE_PEER_FAILED_VERIFICATION), failureOf([&] { net::HttpRequest().get(tls.url("/s")); }));
  // Verification fails during the TLS handshake, before any HTTP request is sent, so the server
  // counts none.
  EXPECT_EQ(0u, tls.requestCount());

  net::HttpRequest::setCertificateAuthorityFile(testsupport::testCaFile());
  EXPECT_EQ(testsupport::testCaFile(), net::HttpRequest::getCertificateAuthorityFile());
  net::HttpResponse response = net::HttpRequest().get(tls.url("/s"));
  EXPECT_EQ(200, response.status);
  EXPECT_EQ("secure", response.body);

  // Trusting the CA does not waive the host name check: the certificate names 127.0.0.1 only.
  std::string byName = "https://localhost:" + std::to_string(tls.port()) + "/s";
  EXPECT_EQ(curlText(CURLE_PEER_FAILED_VERIFICATION), failureOf([&] { net::HttpRequest().get(byName); }));
  // Still only the one successful request: the attempt by host name ended in the handshake.
  EXPECT_EQ(1u, tls.requestCount());
}

TEST_F(HttpsTest, RedirectFromHttpsToHttpIsRefused) {
  HttpServer plain;
  plain.route("GET", "/target", Reply::text(200, "plain"));
  tls.route("GET", "/down", Reply::redirect(302, plain.url("/target")));
  tls.route("GET", "/up", Reply::text(200, "up"));
  plain.route("GET", "/start", Reply::redirect(302, tls.url("/up")));
  net::HttpRequest::setCertificateAuthorityFile(testsupport::testCaFile());

  EXPECT_EQ("Refused redirect from https to http", failureOf([&] { net::HttpRequest().get(tls.url("/down")); }));
  // The refusal has to come before the plain server is asked; an error raised after fetching the
  // target would be too late.
  EXPECT_EQ(0u, plain.requestCount());

  // Upgrading is fine.
  net::HttpResponse response = net::HttpRequest().get(plain.url("/start"));
  EXPECT_EQ("up", response.body);
  EXPECT_EQ(tls.url("/up"), response.effectiveUrl);
}

}  // namespace
