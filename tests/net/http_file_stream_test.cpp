/*
 * Exercises HttpFileInputStream against a local HttpServer. Constructing the stream performs the
 * whole exchange, so wrong statuses and transfer failures surface as exceptions from the
 * constructor, which is why failureOf wraps constructions. Later reads, skips and seeks work on
 * bytes already fetched; the first test shows this by counting requests after them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/InputStream.h"
#include "net/HttpFileInputStream.h"
#include "net/HttpRequest.h"
#include "support/HttpServer.h"

using net::HttpFileInputStream;
using testsupport::HttpServer;
using testsupport::Reply;

namespace {

// The marker returned when nothing is thrown equals none of the expected messages, so a missing
// exception shows up as a failed comparison. Exceptions of other types pass through to the test
// framework.
template <class F>
std::string failureOf(F&& call) {
  try {
    call();
  } catch (net::HttpRequestException const& e) {
    return e.what();
  }
  return "<no HttpRequestException>";
}

TEST(HttpFileInputStreamTest, StreamsTheBodyOfA200) {
  HttpServer server;
  std::string body(5000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, NUL included, and the
  // 997-byte chunks do not line up with that period, so a lost chunk or text handling would show.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.route("GET", "/file.bin", Reply(200, body).inChunks(997));

  HttpFileInputStream stream(server.url("/file.bin"));
  EXPECT_EQ(5000, stream.available());
  EXPECT_EQ(server.url("/file.bin"), stream.toString());
  char head[10];
  ASSERT_EQ(10, stream.read(head, 10));
  EXPECT_EQ(body.substr(0, 10), std::string(head, 10));
  EXPECT_EQ(90, stream.skip(90));
  EXPECT_EQ(body.substr(100), io::toString(stream));
  // Seeking back works after the stream was read to its end: 5000 - 3 gives offset 4997.
  EXPECT_TRUE(stream.seek(-3, io::InputStream::SEEK_FROM_END));
  EXPECT_EQ(body.substr(4997), io::toString(stream));
  EXPECT_EQ(1u, server.requestCount()) << "reads never touch the network";
}

TEST(HttpFileInputStreamTest, EmptyBodyAndRedirects) {
  HttpServer server;
  server.route("GET", "/empty", Reply::text(200, ""));
  server.route("GET", "/final", Reply::text(200, "landed"));
  server.route("GET", "/moved", Reply::redirect(302, server.url("/final")));

  HttpFileInputStream empty(server.url("/empty"));
  char byte;
  EXPECT_EQ(0, empty.available());
  EXPECT_EQ(0, empty.read(&byte, 1));

  HttpFileInputStream moved(server.url("/moved"));
  EXPECT_EQ("landed", io::toString(moved));
  EXPECT_EQ(server.url("/moved"), moved.toString()) << "the URL given, not the one reached";
}

TEST(HttpFileInputStreamTest, AnyStatusButOkThrowsNamingStatusAndUrl) {
  HttpServer server;
  server.route("GET", "/no-content", Reply::text(204, ""));
  server.route("GET", "/error", Reply::text(500, "boom"));
  for (std::string const path : {"/missing", "/no-content", "/error"}) {
    std::string const url = server.url(path);
    std::string const status = path == "/missing" ? "404" : path == "/no-content" ? "204" : "500";
    EXPECT_EQ("Creating HttpFileInputStream failed with status: " + status + " URL: " + url,
              failureOf([&] { HttpFileInputStream stream(url); }));
  }
}

TEST(HttpFileInputStreamTest, UsesTheCallersRequestAndReportsTransferFailures) {
  HttpServer server;
  server.route("GET", "/private", [](testsupport::Request const& r) {
    return r.header("X-Key") == "k1" ? Reply::text(200, "secret") : Reply::text(403, "");
  });
  net::HttpRequest request;
  request.setHeader("X-Key: k1");
  HttpFileInputStream stream(server.url("/private"), request);
  EXPECT_EQ("secret", io::toString(stream));

  testsupport::ClosedPort closed;
  std::string const refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/private";
  std::string const message = failureOf([&] { HttpFileInputStream again(refused, request); });
  // A refused connection yields no status, so the message must come from the transfer and not
  // carry the status prefix.
  EXPECT_EQ(std::string::npos, message.find("Creating HttpFileInputStream failed")) << message;
  EXPECT_NE("<no HttpRequestException>", message);
}

}  // namespace
