/*
 * Parses one document per thread, deals the elements out to a second set of threads, and lets
 * those read and destroy them at the same moment. The main thread joins the parsers before it
 * moves elements, and joins the owners before it reads their counts, so the vectors need no lock.
 * Ten rounds repeat this to vary the timing.
 */
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "util/JSON.h"

namespace {

using util::JSON;

std::string board(int thread, int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += "{\"user\":\"user " + std::to_string(thread) + "-" + std::to_string(i) +
            " of the weekly board\",\"scores\":[" + std::to_string(i) + ",2,3],\"flag\":true}";
  }
  return text + "]";
}

// Values are parsed on worker threads and die on others. Neighbouring elements of
// one document share their parse's memory, and here they are destroyed on
// different threads at the same time.
TEST(JsonArenaConcurrency, ContentOfOneParseDiesOnSeveralThreadsAtOnce) {
  int const threads = 4;
  int const count = 120;
  for (int round = 0; round < 10; ++round) {
    // Sized before the threads start: each parser fills its own element and the vector does not
    // grow meanwhile.
    std::vector<JSON> docs(threads);
    std::vector<std::thread> parsers;
    for (int t = 0; t < threads; ++t) {
      parsers.emplace_back([&docs, t] { docs[size_t(t)].parse(board(t, count)); });
    }
    for (auto& p : parsers) p.join();

    // Element i of document d goes to thread (d + i) % threads.
    std::vector<std::vector<JSON>> inbox(threads);
    std::vector<std::vector<std::string>> expected(threads);
    for (int d = 0; d < threads; ++d) {
      std::vector<JSON>& elements = docs[size_t(d)].getArray();
      for (int i = 0; i < count; ++i) {
        size_t const to = size_t((d + i) % threads);
        // Pushed in step with the inbox, so an index means the same element in both.
        expected[to].push_back("user " + std::to_string(d) + "-" + std::to_string(i) + " of the weekly board");
        inbox[to].push_back(std::move(elements[size_t(i)]));
      }
    }
    // With the documents gone, the elements in the inboxes are what is left of each parse.
    docs.clear();

    std::atomic<int> ready{0};
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> owners;
    for (int t = 0; t < threads; ++t) {
      owners.emplace_back([&, t] {
        // Holds the owners back until the last has started, so that reading and freeing overlap.
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();
        std::vector<JSON>& mine = inbox[size_t(t)];
        for (size_t i = 0; i < mine.size(); ++i) {
          if (mine[i].getString("user") != expected[size_t(t)][i] || mine[i].getArray("scores").size() != 3) {
            ++wrong[size_t(t)];
          }
        }
        while (!mine.empty()) mine.pop_back();
      });
    }
    for (auto& o : owners) o.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
  }
}

}  // namespace
