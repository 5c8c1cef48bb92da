/*
 * Drives the HTTP client and the raw socket from several threads at once against servers running
 * in the same process. In the first test the workers spin on one atomic flag, start together and
 * count the replies that match their own request. In the second, one thread sends to an echoing
 * server while another sits in the receive loop and adds up the bytes under a mutex. The sender is
 * joined before the total is awaited, and the receiver only after the stop flag is raised, because
 * nothing else ends its loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/Atomic.h"
#include "net/HttpRequest.h"
#include "net/InetSocket.h"
#include "support/HttpServer.h"
#include "support/TcpServer.h"

using testsupport::Connection;
using testsupport::Reply;
using testsupport::Request;

namespace {

TEST(NetConcurrency, RequestsOnManyWorkersAtOnceEachGetTheirOwnAnswer) {
  testsupport::HttpServer server;
  // The answer repeats both the path and the header, so a mix-up between threads shows in either
  // half: worker 2's fourth request must get "/w2/3|2".
  server.setFallback([](Request const& r) { return Reply::text(200, r.path + "|" + r.header("X-Worker")); });
  int const workers = 6, perWorker = 8;
  std::atomic<bool> go{false};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < perWorker; ++i) {
        // The first handles of the process are made here, on several threads at once.
        net::HttpRequest request;
        request.setHeader("X-Worker: " + std::to_string(w));
        std::string path = "/w" + std::to_string(w) + "/" + std::to_string(i);
        net::HttpResponse response = request.get(server.url(path));
        if (response.status == 200 && response.body == path + "|" + std::to_string(w)) ++good;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(workers * perWorker, good.load());
  EXPECT_EQ(static_cast<size_t>(workers * perWorker), server.requestCount());
}

TEST(NetConcurrency, ReceiveLoopRunsWhileAnotherThreadSendsAndStopsOnRequest) {
  testsupport::TcpServer server([](Connection& c) {
    char buffer[512];
    int n;
    while ((n = c.read(buffer, sizeof buffer)) > 0) {
      if (!c.write(std::string(buffer, static_cast<size_t>(n)))) return;
    }
  });
  net::InetSocket socket;
  socket.setTimeout(2000);
  socket.connect("127.0.0.1", server.port());

  int const messages = 200;
  lang::atomic<bool> stop(false);
  std::mutex mutex;
  std::condition_variable arrived;
  int received = 0;
  std::thread receiver([&] {
    socket.recv(128, 50, stop, [&](char const*, int length) {
      std::lock_guard<std::mutex> lock(mutex);
      received += length;
      arrived.notify_all();
    });
  });
  std::thread sender([&] {
    for (int i = 0; i < messages; ++i) socket.send("0123456789", 10);
  });
  sender.join();
  {
    std::unique_lock<std::mutex> lock(mutex);
    // TCP may join or split the 10-byte sends, so the wait is for 200 * 10 = 2000 bytes and not
    // for 200 callbacks.
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received == messages * 10; }));
  }

  // The peer stays silent now: only the flag can end the loop, within one 50 ms pass.
  auto raised = std::chrono::steady_clock::now();
  stop = true;
  receiver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::seconds(5));
}

}  // namespace
