/*
 * Reads the machine-id file and turns its hexadecimal text into raw bytes for DeviceID.
 * getDeviceID reads a bounded amount and leaves the strict checking to decodeMachineID, whose
 * empty result makes it substitute the bytes of DeviceID::emptyID().
 */
#include "source/pf/linux/MachineID.h"

#include <fstream>
#include <iterator>

namespace pf {
namespace detail {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<char> decodeMachineID(std::string const& text) {
  std::string digits = text;
  if (!digits.empty() && digits.back() == '\n') digits.pop_back();
  if (digits.size() != 32) return {};
  std::vector<char> bytes;
  for (size_t i = 0; i < 32; i += 2) {
    int const high = hexValue(digits[i]);
    int const low = hexValue(digits[i + 1]);
    if (high < 0 || low < 0) return {};
    // Two digits make one byte: 'a' and '5' give 10 << 4 | 5, or 165, which is negative where char
    // is signed.
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

MachineID::MachineID(std::string const& path) : m_path(path) {}

std::vector<char> MachineID::getDeviceID() {
  std::ifstream in(m_path, std::ios::binary);
  // Read at most a little more than a valid file holds.
  std::string text(34, '\0');
  // A valid file has 32 or 33 bytes, so this read normally hits the end and fails; gcount() then
  // tells the true length. A full 34 bytes means the file is too long, and decodeMachineID rejects
  // it. A file that did not open gives a count of 0.
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(in ? text.size() : static_cast<size_t>(in.gcount()));
  std::vector<char> bytes = decodeMachineID(text);
  if (bytes.empty()) {
    std::string const empty = DeviceID::emptyID();
    bytes.assign(empty.begin(), empty.end());
  }
  return bytes;
}

std::map<std::string, std::string> MachineID::getPlatformIDs() const { return {}; }

}  // namespace detail

bool DeviceID::Impl::isSupported() { return true; }
DeviceID::Impl* DeviceID::Impl::create() { return new detail::MachineID(); }

}  // namespace pf
