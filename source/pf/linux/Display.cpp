/*
 * Finds the main display's resolution and physical width from the text and binary files that the
 * kernel keeps for each connector. readMainDisplay sorts the connector folders, takes the first
 * connected one with a usable mode, and passes its EDID bytes to edidWidthMillimetres. Files that
 * cannot be read count as empty text, which the parsers reject, so failures end as -1 rather than
 * as errors.
 */
#include "source/pf/linux/Display.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace pf {
namespace detail {

namespace {

std::string readFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "1920x1080" (possibly followed by more, such as "i") to its two numbers.
bool parseMode(std::string const& line, int& width, int& height) {
  char* end = nullptr;
  long const w = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str() || *end != 'x') return false;
  char const* rest = end + 1;
  long const h = std::strtol(rest, &end, 10);
  // strtol returns LONG_MAX or LONG_MIN on overflow, so the range test also catches that and keeps
  // both casts to int exact. On failure the outputs are left untouched, and the caller's -1 values
  // survive.
  if (end == rest || w <= 0 || h <= 0 || w > 1000000 || h > 1000000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

int edidWidthMillimetres(std::string const& edid) {
  static unsigned char const header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // The length of 128 also covers each fixed offset read below, the highest being 68.
  if (edid.size() < 128 || !std::equal(header, header + 8, reinterpret_cast<unsigned char const*>(edid.data()))) {
    return -1;
  }
  auto byte = [&edid](size_t i) { return static_cast<unsigned char>(edid[i]); };
  // Detailed timing descriptor 1 at 54: a zero pixel clock marks another kind of block.
  if (byte(54) != 0 || byte(55) != 0) {
    // The low eight bits are in byte 66 and the upper four in the high half of byte 68: 0x0F and
    // 0x21 give 0x0F | 0x200, or 527 mm.
    int const millimetres = byte(54 + 12) | (byte(54 + 14) & 0xF0) << 4;
    if (millimetres > 0) return millimetres;
  }
  int const centimetres = byte(21);
  return centimetres > 0 ? centimetres * 10 : -1;
}

DisplayFacts readMainDisplay(std::string const& drmFolder) {
  DisplayFacts facts;
  std::error_code error;
  std::vector<std::filesystem::path> connectors;
  for (std::filesystem::directory_iterator it(drmFolder, error), end; !error && it != end; it.increment(error)) {
    // Connectors are named after their card, such as "card0-HDMI-A-1".
    std::string const name = it->path().filename().string();
    if (name.compare(0, 4, "card") == 0 && name.find('-') != std::string::npos) connectors.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the same connector win on each call.
  std::sort(connectors.begin(), connectors.end());
  for (std::filesystem::path const& connector : connectors) {
    std::string status = readFile(connector / "status");
    // Only the start is compared because the file's text ends in a line feed; "disconnected" does
    // not match.
    if (status.compare(0, 9, "connected") != 0) continue;
    std::istringstream modes(readFile(connector / "modes"));
    std::string first;
    std::getline(modes, first);
    if (!parseMode(first, facts.widthPixels, facts.heightPixels)) continue;
    // A missing or unusable EDID leaves only the width in millimetres at -1; the pixel size is
    // still returned.
    facts.widthMillimetres = edidWidthMillimetres(readFile(connector / "edid"));
    return facts;
  }
  return facts;
}

}  // namespace detail
}  // namespace pf
