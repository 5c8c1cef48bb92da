/*
 * Checks generated UUIDs for form and repetition, and the step that turns sixteen raw bytes into
 * text with fixed inputs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pf/UUID.h"
#include "source/pf/UUIDImpl.h"
#include "UUIDPattern.h"

namespace {

TEST(UUID, GeneratesDistinctUpperCaseVersionFourTexts) {
  EXPECT_TRUE(pf::UUID::isSupported());
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string const id = pf::UUID().generateUUID();
    ASSERT_TRUE(testsupport::isUUIDText(id)) << id;
    // The text is grouped 8-4-4-4-12, so index 14 opens the third group and holds the version, and
    // index 19 opens the fourth and holds the variant: two fixed bits leave 8, 9, A or B.
    EXPECT_EQ('4', id[14]) << id;
    EXPECT_NE(std::string::npos, std::string("89AB").find(id[19])) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

TEST(UUID, RandomBytesAreMarkedAsVersionFourVariantOne) {
  unsigned char zeros[16] = {};
  unsigned char ones[16];
  for (unsigned char& b : ones) b = 0xFF;
  unsigned char const counting[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ("00000000-0000-4000-8000-000000000000", pf::detail::randomUUIDText(zeros));
  EXPECT_EQ("FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF", pf::detail::randomUUIDText(ones));
  // Byte 6 keeps its low four bits, so CD becomes 4D; byte 8 keeps its low six, so FE becomes BE.
  // The other bytes pass unchanged.
  EXPECT_EQ("01234567-89AB-4DEF-BEDC-BA9876543210", pf::detail::randomUUIDText(counting));
}

}  // namespace
