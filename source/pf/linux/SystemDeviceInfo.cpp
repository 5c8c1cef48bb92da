/*
 * Answers questions about the device from files under /proc, /sys and /etc, from uname and
 * sysconf, and from the desktop's display server. The getters keep no results: each call reads its
 * source again. Small parsers turn file text into values, and a missing file is the same as an
 * empty one, so it ends as "Unknown", -1 or an empty list. The display server is asked only while
 * m_root is empty; with another root, display facts come from that root's files alone.
 */
#include "source/pf/linux/SystemDeviceInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lang/String.h"
#include "source/pf/Desktop.h"
#include "source/pf/linux/Display.h"

namespace pf {
namespace detail {

namespace {

std::string const UNKNOWN = "Unknown";

std::string readFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string orUnknown(std::string const& text) { return text.empty() ? UNKNOWN : text; }

// A whole decimal number (surrounding white space allowed) within int; -1 otherwise.
int parseInt(std::string const& text, long divisor = 1) {
  std::string const trimmed = lang::string::trim(text);
  if (trimmed.empty()) return -1;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long const value = std::strtoll(trimmed.c_str(), &end, 10);
  // The end test refuses trailing text such as "12a" and also text without digits, where end stays
  // at the start.
  if (errno != 0 || *end != '\0' || value < 0) return -1;
  // Dividing comes before the range test, so a large value in a small unit still fits if its
  // scaled form does. The division rounds down.
  long long const scaled = value / divisor;
  return scaled <= 2147483647LL ? static_cast<int>(scaled) : -1;
}

// One processor block of /proc/cpuinfo ("name<TAB>: value" lines up to an empty line).
typedef std::map<std::string, std::string> CpuBlock;

std::vector<CpuBlock> parseCpuInfo(std::string const& text) {
  // Starting with one empty block keeps blocks.back() valid from the first line on.
  std::vector<CpuBlock> blocks(1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t const colon = line.find(':');
    if (colon == std::string::npos) {
      // A new block starts only after one with content, so repeated empty lines add nothing.
      if (lang::string::trim(line).empty() && !blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    std::string const name = lang::string::trim(line.substr(0, colon));
    // The first value of a repeated name within a block is kept.
    if (!blocks.back().count(name)) blocks.back()[name] = lang::string::trim(line.substr(colon + 1));
  }
  // An empty line at the end of the file opens a block that is never filled; it is dropped here,
  // and empty text gives no blocks.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// The first value under `name` in any block.
std::string cpuInfoValue(std::string const& text, std::string const& name) {
  for (CpuBlock const& block : parseCpuInfo(text)) {
    auto it = block.find(name);
    if (it != block.end()) return it->second;
  }
  return std::string();
}

}  // namespace

std::string osReleaseValue(std::string const& text, std::string const& key) {
  std::istringstream lines(text);
  std::string line;
  // The equals sign belongs to the prefix so that "VERSION" does not match a "VERSION_ID=" line.
  std::string const prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = lang::string::trim(line.substr(prefix.size()));
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      char const quote = value.front();
      std::string inner = value.substr(1, value.size() - 2);
      if (quote == '\'') return inner;
      std::string unescaped;
      for (size_t i = 0; i < inner.size(); ++i) {
        // Within double quotes a backslash is skipped and the character after it is kept, so \"
        // becomes a plain quote. Single-quoted text above is returned as it stands.
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        unescaped += inner[i];
      }
      return unescaped;
    }
    return value;
  }
  return std::string();
}

SystemDeviceInfo::SystemDeviceInfo(std::string const& root) : m_root(root) {}

std::string SystemDeviceInfo::getOSName() const { return "Linux"; }

std::string SystemDeviceInfo::getOSVersion() const {
  std::string text = readFile(path("/etc/os-release"));
  // The second file is read only when the first is missing or empty, not when it merely lacks
  // VERSION_ID; in that case the kernel release is the answer.
  if (text.empty()) text = readFile(path("/usr/lib/os-release"));
  std::string const version = osReleaseValue(text, "VERSION_ID");
  if (!version.empty()) return version;
  struct utsname name;
  if (::uname(&name) == 0 && name.release[0] != '\0') return name.release;
  return UNKNOWN;
}

std::string SystemDeviceInfo::getModel() const {
  return orUnknown(lang::string::trim(readFile(path("/sys/devices/virtual/dmi/id/product_name"))));
}

std::string SystemDeviceInfo::getManufacturer() const {
  return orUnknown(lang::string::trim(readFile(path("/sys/devices/virtual/dmi/id/sys_vendor"))));
}

std::string SystemDeviceInfo::getProduct() const { return UNKNOWN; }
std::string SystemDeviceInfo::getPlatform() const { return UNKNOWN; }

std::string SystemDeviceInfo::getHardware() const {
  return orUnknown(cpuInfoValue(readFile(path("/proc/cpuinfo")), "Hardware"));
}

std::string SystemDeviceInfo::getCPUImplementer() const {
  return orUnknown(cpuInfoValue(readFile(path("/proc/cpuinfo")), "CPU implementer"));
}

std::string SystemDeviceInfo::getCPUPart() const {
  return orUnknown(cpuInfoValue(readFile(path("/proc/cpuinfo")), "CPU part"));
}

std::string SystemDeviceInfo::getABI() const {
  struct utsname name;
  // The machine name, such as "x86_64", is that of the running kernel, whatever m_root is.
  if (::uname(&name) != 0 || name.machine[0] == '\0') return UNKNOWN;
  return name.machine;
}

int SystemDeviceInfo::getDisplayWidth() const {
  int x = 0, y = 0, width = 0, height = 0;
  // The two sources can differ: screenArea describes the desktop's area, while the fallback is the
  // preferred mode of the first connected connector.
  if (m_root.empty() && desktop::screenArea(x, y, width, height)) return width;
  return readMainDisplay(path("/sys/class/drm")).widthPixels;
}

int SystemDeviceInfo::getDisplayHeight() const {
  int x = 0, y = 0, width = 0, height = 0;
  if (m_root.empty() && desktop::screenArea(x, y, width, height)) return height;
  return readMainDisplay(path("/sys/class/drm")).heightPixels;
}

int SystemDeviceInfo::getPPI() const {
  DisplayFacts const display = readMainDisplay(path("/sys/class/drm"));
  int const ppi = pixelsPerInch(display.widthPixels, display.widthMillimetres);
  // Where the kernel lists no monitor with a size (virtual machines, remote
  // sessions), the display server may know it.
  int desktopPPI = 0;
  // The kernel's figure wins if it is positive. If the desktop does not know the density either,
  // the non-positive value is returned.
  if (ppi <= 0 && m_root.empty() && desktop::screenDensity(desktopPPI)) return desktopPPI;
  return ppi;
}

int SystemDeviceInfo::getTotalMemory() const {
  std::istringstream lines(readFile(path("/proc/meminfo")));
  std::string line;
  while (std::getline(lines, line)) {
    // "MemTotal:       16318412 kB"
    if (line.compare(0, 9, "MemTotal:") != 0) continue;
    std::string value = lang::string::trim(line.substr(9));
    // Another unit, or none, gives -1 rather than a number on the wrong scale.
    if (value.size() < 3 || value.compare(value.size() - 3, 3, " kB") != 0) return -1;
    // Kilobytes become megabytes, rounded down: "16318412" divided by 1024 gives 15935.
    return parseInt(value.substr(0, value.size() - 3), 1024);
  }
  return -1;
}

int SystemDeviceInfo::getCPUCoreCount() const {
  // Configured processors are counted, including those that are offline at the moment.
  long const count = ::sysconf(_SC_NPROCESSORS_CONF);
  return count > 0 && count <= 2147483647L ? static_cast<int>(count) : -1;
}

int SystemDeviceInfo::getCPUSpeed() const {
  int fastest = -1;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path("/sys/devices/system/cpu"), error), end; !error && it != end;
       it.increment(error)) {
    std::string const name = it->path().filename().string();
    // "cpu0" and "cpu12" pass; siblings such as "cpufreq" and "cpuidle" fail the digit test, and a
    // bare "cpu" is too short.
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    // Kilohertz in the file.
    int const megahertz = parseInt(readFile((it->path() / "cpufreq" / "cpuinfo_max_freq").string()), 1000);
    // A file with 3600000 counts as 3600. A processor without the file yields -1, which never
    // exceeds the start value, so -1 is returned only if none has one.
    if (megahertz > fastest) fastest = megahertz;
  }
  return fastest;
}

int SystemDeviceInfo::getCPUCurrentSpeed(int cpu) const {
  if (cpu < 0) return -1;
  std::string const number = lang::string::to_string(cpu);
  int const megahertz =
      parseInt(readFile(path("/sys/devices/system/cpu/cpu") + number + "/cpufreq/scaling_cur_freq"), 1000);
  // The cpufreq value is preferred; /proc/cpuinfo is searched only if that file is missing or
  // unreadable as a number.
  if (megahertz >= 0) return megahertz;
  for (CpuBlock const& block : parseCpuInfo(readFile(path("/proc/cpuinfo")))) {
    auto processor = block.find("processor");
    auto speed = block.find("cpu MHz");
    // The processor number is compared as text, and a block without a speed is passed over.
    if (processor == block.end() || processor->second != number || speed == block.end()) continue;
    // "2894.560": whole megahertz.
    std::string const whole = speed->second.substr(0, speed->second.find('.'));
    return parseInt(whole);
  }
  return -1;
}

std::vector<std::string> SystemDeviceInfo::getCPUFeatures() const {
  std::string const text = readFile(path("/proc/cpuinfo"));
  std::string features = cpuInfoValue(text, "flags");
  // x86 kernels list these under "flags", ARM kernels under "Features".
  if (features.empty()) features = cpuInfoValue(text, "Features");
  std::vector<std::string> list;
  std::istringstream words(features);
  std::string word;
  while (words >> word) list.push_back(word);
  return list;
}

std::vector<std::string> SystemDeviceInfo::getHardwareComponents() const { return {}; }

std::map<std::string, std::string> SystemDeviceInfo::getAggregatedPlatformSpecificDeviceInfo() const { return {}; }

}  // namespace detail

bool DeviceInfo::DeviceInfoImpl::isSupported() { return true; }
DeviceInfo::DeviceInfoImpl* DeviceInfo::DeviceInfoImpl::create() { return new detail::SystemDeviceInfo(); }

}  // namespace pf
