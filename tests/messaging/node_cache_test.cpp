// Names and keys of the messaging node cache.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/NodeCache.h"
#include "util/SHA1.h"

namespace {

TEST(NodeCacheTest, FileNamesTakeOnlySafeAccountIds) {
  struct Case {
    std::string accountId;
    // True when the id appears unchanged in the file name; false when its SHA-1 replaces the whole
    // id.
    bool kept;
  };
  std::vector<Case> const cases = {
      {"account-1", true}, {"A.b_c-9", true}, {"", true},       {".", false},
      {"..", false},       {"a/b", false},    {"..\\x", false}, {"id with space", false},
  };
  for (Case const& c : cases) {
    // The empty id counts as kept, so its expected name is the bare prefix.
    std::string const expected = "cirrant_messaging_" + (c.kept ? c.accountId : util::SHA1::hash(c.accountId));
    EXPECT_EQ(expected, vnt::nodecache::fileName(c.accountId)) << c.accountId;
  }
  // 40 hex digits of SHA-1 plus the 18-character prefix, however short the id.
  EXPECT_EQ(40u + 18u, vnt::nodecache::fileName("a/b").size());
}

TEST(NodeCacheTest, NodeKeysArePrintableTextUpTo256Characters) {
  EXPECT_TRUE(vnt::nodecache::isValidNodeKey("west"));
  // Space (0x20) and tilde (0x7E) are the two ends of printable ASCII.
  EXPECT_TRUE(vnt::nodecache::isValidNodeKey(" ~"));
  EXPECT_TRUE(vnt::nodecache::isValidNodeKey(std::string(256, 'n')));
  EXPECT_FALSE(vnt::nodecache::isValidNodeKey(""));
  EXPECT_FALSE(vnt::nodecache::isValidNodeKey(std::string(257, 'n')));
  EXPECT_FALSE(vnt::nodecache::isValidNodeKey("a\r\nX-Injected: 1"));
  EXPECT_FALSE(vnt::nodecache::isValidNodeKey("tab\there"));
  // The UTF-8 bytes of an accented letter lie above 0x7E, so printable means ASCII only.
  EXPECT_FALSE(vnt::nodecache::isValidNodeKey("caf\xC3\xA9"));
}

}  // namespace
