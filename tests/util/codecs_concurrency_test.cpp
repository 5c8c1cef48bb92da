/*
 * Starts six threads that wait for each other, then each build a cipher object and encrypt,
 * decrypt, hash and encode the same input. After the join, their results are compared with those
 * computed on the main thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Hex.h"
#include "util/AES.h"
#include "util/BaseN.h"
#include "util/SHA1.h"

using Bytes = std::vector<unsigned char>;

// The first cipher objects of the process are built on several threads at once:
// the shared tables must be complete before any of them runs.
TEST(CodecsConcurrency, FirstCiphersBuiltOnManyThreadsAgree) {
  int const threads = 6;
  Bytes const key = codecs_test::patternBytes(32, 1);
  Bytes const plain = codecs_test::patternBytes(1000, 2);
  // Sized before the threads start; each worker writes only its own index, so no lock is needed.
  std::vector<Bytes> ciphers(threads);
  std::vector<std::string> digests(threads), texts(threads);
  std::atomic<int> ready{0};

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Counts this worker in and holds it until the last one has started, so that the
      // constructors overlap.
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      util::AES aes(key, util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_PKCS7);
      aes.encrypt(plain, ciphers[size_t(t)]);
      Bytes back;
      // A failed round trip empties the ciphertext, which then differs from the expected one
      // below.
      if (!aes.decrypt(ciphers[size_t(t)], back) || back != plain) ciphers[size_t(t)].clear();
      digests[size_t(t)] = util::SHA1::hash(plain);
      texts[size_t(t)] = util::Base64::encode(std::string(plain.begin(), plain.end()));
    });
  }
  for (auto& w : workers) w.join();

  util::AES aes(key, util::AES::KEY_LENGTH_AUTO, util::AES::PAD_MODE_PKCS7);
  Bytes expected;
  aes.encrypt(plain, expected);
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(ciphers[size_t(t)], expected) << t;
    EXPECT_EQ(digests[size_t(t)], util::SHA1::hash(plain)) << t;
    EXPECT_EQ(texts[size_t(t)], util::Base64::encode(std::string(plain.begin(), plain.end()))) << t;
  }
}
