// Runs the fuzz target's checks over its seed corpus in the normal test build.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/json_roundtrip.h"

namespace {

TEST(JsonFuzzCorpus, EverySeedParsesOrFailsCleanlyAndRoundTrips) {
  int seeds = 0;
  for (auto const& entry : std::filesystem::directory_iterator(JSON_FUZZ_CORPUS)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ("", jsonfuzz::checkJsonText(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()))
        << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 20);
}

}  // namespace
