#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "lang/StopToken.h"
#include "net/HttpRequest.h"
#include "support/HttpServer.h"
#include "support/TcpServer.h"

using testsupport::Connection;
using testsupport::HttpServer;
using testsupport::Reply;
using testsupport::TcpServer;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string const HEAD = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";

void readRequestHead(Connection& c) {
  std::string line;
  while (c.readLine(line) && line != "\r\n" && line != "\n") line.clear();
}

// A peer that misbehaves after reading the request, and the bound that must end
// the exchange.
struct Fault {
  char const* name;
  std::function<void(Connection&)> peer;
  int stallMs;
  int totalMs;
  char const* failure;
};

TEST(HttpBounds, EveryMisbehavingPeerFailsTheExchangeWithinItsBound) {
  Fault const faults[] = {
      {"silent after the request", [](Connection& c) { readRequestHead(c); c.stall(); }, 300, 0,
       "Transfer stalled: no data for 300 ms"},
      {"stalls in the middle of the body",
       [](Connection& c) {
         readRequestHead(c);
         c.write(HEAD + "0123456789");
         c.stall();
       },
       300, 0, "Transfer stalled: no data for 300 ms"},
      // One byte every 50 ms never stalls: only the overall limit ends it.
      {"trickles the body",
       [](Connection& c) {
         readRequestHead(c);
         c.write(HEAD);
         while (c.write("x") && c.pause(milliseconds(50))) {
         }
       },
       600, 1200, "Transfer took longer than 1200 ms"},
      // Every byte counts, not each complete header line: the status line alone
      // takes longer than the stall limit to arrive.
      {"trickles the header",
       [](Connection& c) {
         readRequestHead(c);
         for (char const byte : HEAD + std::string(100, 'x'))
           if (!c.write(std::string(1, byte)) || !c.pause(milliseconds(50))) return;
       },
       600, 1200, "Transfer took longer than 1200 ms"},
  };
  for (Fault const& fault : faults) {
    SCOPED_TRACE(fault.name);
    TcpServer server(fault.peer);
    net::HttpRequest request;
    request.setTransferLimits(fault.stallMs, fault.totalMs);
    auto const start = Clock::now();
    std::string failure;
    try {
      request.get("http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    } catch (net::HttpRequestException const& e) {
      failure = e.what();
    }
    auto const took = Clock::now() - start;
    EXPECT_EQ(fault.failure, failure);
    int const bound = fault.totalMs > 0 ? fault.totalMs : fault.stallMs;
    EXPECT_GE(took, milliseconds(bound));
    EXPECT_LT(took, milliseconds(bound + 1500));
  }
}

TEST(HttpBounds, NewRequestsTakeTheProcessDefaults) {
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  EXPECT_GT(saved.stallMilliseconds, 0);
  EXPECT_GT(saved.totalMilliseconds, saved.stallMilliseconds);
  EXPECT_GT(saved.bodyBytes, 0u);

  HttpServer server;
  server.route("GET", "/silent", Reply::stalled());
  server.route("GET", "/big", Reply::text(200, std::string(3000, 'b')));
  net::HttpRequest::setDefaultTransferLimits(200, 0);
  net::HttpRequest silent;
  net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, saved.totalMilliseconds);
  net::HttpRequest::setDefaultBodyLimit(2000);
  net::HttpRequest big;
  net::HttpRequest::setDefaultBodyLimit(saved.bodyBytes);

  auto const start = Clock::now();
  EXPECT_THROW(silent.get(server.url("/silent")), net::HttpRequestException);
  EXPECT_LT(Clock::now() - start, milliseconds(1700));
  try {
    big.get(server.url("/big"));
    ADD_FAILURE() << "an oversized body was kept";
  } catch (net::HttpRequestException const& e) {
    EXPECT_STREQ("Reply body larger than 2000 bytes", e.what());
  }
}

TEST(HttpBounds, BodyLimitAppliesToTheCollectedBodyOnly) {
  HttpServer server;
  server.route("GET", "/big", Reply::text(200, std::string(5000, 'b')).inChunks(1000));
  net::HttpRequest request;
  request.setBodyLimit(5000);
  EXPECT_EQ(5000u, request.get(server.url("/big")).body.size());  // exactly at the limit

  request.setBodyLimit(4999);
  try {
    request.get(server.url("/big"));
    ADD_FAILURE() << "an oversized body was kept";
  } catch (net::HttpRequestException const& e) {
    EXPECT_STREQ("Reply body larger than 4999 bytes", e.what());
  }

  // A receive delegate streams the body elsewhere: no limit.
  struct Counter {
    unsigned long take(char const*, unsigned long length) {
      bytes += length;
      return length;
    }
    unsigned long bytes = 0;
  } counter;
  request.setReceiveFunction(net::HttpRequest::ReceiveFunction(&counter, &Counter::take));
  request.get(server.url("/big"));
  EXPECT_EQ(5000u, counter.bytes);
}

// The clock behind the limits counts whole units: an exchange that started just
// before a tick must not read as having run a unit longer. Tiny limits make a
// limit that fires early show in almost every run.
TEST(HttpBounds, LimitsNeverFireBeforeTheirTimeHasPassed) {
  HttpServer server;
  // Late, not stalled: each connection's server thread ends soon after.
  server.route("GET", "/silent", Reply::text(200, "late").after(milliseconds(300)));
  struct Case {
    int stallMs;
    int totalMs;
    char const* failure;
  } const cases[] = {
      {1, 0, "Transfer stalled: no data for 1 ms"},
      {0, 1, "Transfer took longer than 1 ms"},
      {0, 2, "Transfer took longer than 2 ms"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.failure);
    for (int i = 0; i < 20; ++i) {
      net::HttpRequest request;
      request.setTransferLimits(c.stallMs, c.totalMs);
      auto const start = Clock::now();
      std::string failure;
      try {
        request.get(server.url("/silent"));
      } catch (net::HttpRequestException const& e) {
        failure = e.what();
      }
      auto const took = Clock::now() - start;
      ASSERT_EQ(c.failure, failure);
      ASSERT_GE(took, milliseconds(c.stallMs + c.totalMs)) << "run " << i;
    }
  }
}

TEST(HttpBounds, StopRequestOfTheRunningWorkerAbortsTheExchange) {
  HttpServer server;
  server.route("GET", "/silent", Reply::stalled());
  server.route("GET", "/fine", Reply::text(200, "ok"));
  lang::StopSource stop;

  // Raised before the exchange: nothing is sent.
  stop.requestStop();
  {
    lang::StopScope scope(stop.token());
    EXPECT_THROW(net::HttpRequest().get(server.url("/fine")), net::HttpRequestException);
  }
  EXPECT_EQ(0u, server.requestCount());

  // Raised from another thread while the peer is silent.
  lang::StopSource running;
  std::string failure;
  Clock::time_point raised;
  std::thread worker([&] {
    lang::StopScope scope(running.token());
    net::HttpRequest request;
    request.setTransferLimits(0, 0);  // only the stop request can end it
    try {
      request.get(server.url("/silent"));
    } catch (net::HttpRequestException const& e) {
      failure = e.what();
    }
  });
  ASSERT_TRUE(server.waitForRequests(1));
  raised = Clock::now();
  running.requestStop();
  worker.join();
  // Only the stop request ends this exchange: without it the worker would wait
  // for good. The bound leaves room for a loaded machine to hold the worker back.
  EXPECT_LT(Clock::now() - raised, std::chrono::seconds(10));
  EXPECT_EQ("Transfer aborted: the request was stopped", failure);

  // Outside the scope the thread's token is the default one again.
  EXPECT_EQ("ok", net::HttpRequest().get(server.url("/fine")).body);
}

}  // namespace

// A held reply (a long poll) moves no byte while the server waits: inside a held
// scope the stall limit gives way to the scope's time limit, which still ends it.
TEST(HttpBounds, AHeldReplyScopeWaitsPastTheStallLimitUpToItsTimeLimit) {
  HttpServer server;
  server.route("GET", "/held", Reply::text(200, "late").after(milliseconds(700)));
  server.route("GET", "/silent", Reply::stalled());
  struct Case {
    char const* path;
    int scopeMs;
    bool held;
    char const* failure;  // "" for success
    int atLeastMs;
  };
  Case const cases[] = {
      {"/held", 0, false, "Transfer stalled: no data for 300 ms", 300},
      {"/held", 1500, false, "Transfer stalled: no data for 300 ms", 300},
      {"/held", 1500, true, "", 700},
      {"/silent", 1000, true, "Transfer took longer than 1000 ms", 1000},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.scopeMs) + (c.held ? " held" : ""));
    net::HttpRequest request;
    request.setTransferLimits(300, 0);
    net::HttpRequest::TimeLimitScope const scope(c.scopeMs, c.held);
    auto const start = Clock::now();
    std::string failure;
    try {
      EXPECT_EQ("late", request.get(server.url(c.path)).body);
    } catch (net::HttpRequestException const& e) {
      failure = e.what();
    }
    EXPECT_EQ(c.failure, failure);
    EXPECT_GE(Clock::now() - start, milliseconds(c.atLeastMs));
    EXPECT_LT(Clock::now() - start, milliseconds(c.atLeastMs + 1500));
  }
  // The scope ended: the stall limit holds again.
  net::HttpRequest request;
  request.setTransferLimits(300, 0);
  EXPECT_THROW(request.get(server.url("/silent")), net::HttpRequestException);
}
