/*
 * Checks how a device identifier and its hash are derived from a machine-id file. Two tests point
 * the source at a file in a temporary folder, so raw bytes and hash can be compared exactly. The
 * last test uses the default source on the running host, so it can check only the form and
 * stability of the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "pf/DeviceID.h"
#include "source/pf/linux/MachineID.h"

namespace {

using testsupport::TempFolder;
using testsupport::writeFile;

// The hash expected whenever the identifier falls back to the characters of emptyID().
std::string const UNAVAILABLE_HASH = "1D5EE313D50A7F8AEDF787B5A6C029EF09906C69";

TEST(DeviceID, MachineIDDigitsGiveSixteenRawBytesHashedAsBytes) {
  TempFolder folder;
  std::string const path = folder.path() + "/machine-id";
  // The second half repeats the digits in upper case, so both cases must decode to the same eight
  // bytes.
  writeFile(path, "0123456789abcdef0123456789ABCDEF\n");
  pf::DeviceID device(new pf::detail::MachineID(path));
  std::vector<char> const expected = {'\x01', '\x23', '\x45', '\x67', '\x89', '\xAB', '\xCD', '\xEF',
                                      '\x01', '\x23', '\x45', '\x67', '\x89', '\xAB', '\xCD', '\xEF'};
  EXPECT_EQ(expected, device.getDeviceID());
  // SHA-1 of the 16 bytes, not of the 32-digit text (07192741...).
  EXPECT_EQ("2DF9E5A437011D8DDD554BB874936F1FD94E7CF1", device.getDeviceIDHash());
}

TEST(DeviceID, MissingOrMalformedMachineIDIsUnavailable) {
  TempFolder folder;
  std::string const path = folder.path() + "/machine-id";
  struct {
    char const* name;
    char const* content;  // null: no file
  } const cases[] = {
      {"missing file", nullptr},
      {"empty", ""},
      {"not yet initialised", "uninitialized\n"},
      {"31 digits", "0123456789abcdef0123456789abcde\n"},
      {"33 digits", "0123456789abcdef0123456789abcdef0\n"},
      {"non-hexadecimal digit", "0123456789abcdef0123456789abcdeg\n"},
      {"second line", "0123456789abcdef0123456789abcdef\nx"},
  };
  std::string const unavailable = pf::DeviceID::emptyID();
  EXPECT_EQ("unavailable", unavailable);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, so null content means no file wherever that case stands in
    // the table.
    std::remove(path.c_str());
    if (c.content) writeFile(path, c.content);
    pf::DeviceID device(new pf::detail::MachineID(path));
    EXPECT_EQ(std::vector<char>(unavailable.begin(), unavailable.end()), device.getDeviceID());
    EXPECT_EQ(UNAVAILABLE_HASH, device.getDeviceIDHash());
  }
}

TEST(DeviceID, RunningSystemGivesAFortyDigitHashAndNoPlatformIDs) {
  EXPECT_TRUE(pf::DeviceID::isSupported());
  pf::DeviceID device;
  std::string const hash = device.getDeviceIDHash();
  EXPECT_TRUE(std::regex_match(hash, std::regex("^[0-9A-F]{40}$"))) << hash;
  EXPECT_EQ(hash, device.getDeviceIDHash());
  std::vector<char> const raw = device.getDeviceID();
  // A valid machine-id gives 16 bytes; 11 is the length of "unavailable", so a host without one
  // passes too.
  EXPECT_TRUE(raw.size() == 16 || raw.size() == 11);
  EXPECT_TRUE(device.getPlatformIDs().empty());
}

}  // namespace
