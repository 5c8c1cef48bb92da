/*
 * Checks the device description that is read from Linux system files. Most tests build a small
 * imitation of /etc, /proc and /sys under a temporary root, hand that root to SystemDeviceInfo and
 * compare what DeviceInfo reports. Helper functions for os-release text, pixel density and EDID
 * blocks are also called directly with tables of edge cases. Values that come from the host even
 * then, such as the processor count and the uname fields, are queried by the tests rather than
 * written as constants. The last test reads the real system and so checks only what should hold on
 * any Linux host.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "pf/DeviceInfo.h"
#include "source/pf/DeviceInfoImpl.h"
#include "source/pf/linux/Display.h"
#include "source/pf/linux/SystemDeviceInfo.h"

namespace {

using testsupport::TempFolder;

// An EDID block whose first detailed timing descriptor gives the image width.
std::string edidWithWidth(int millimetres, int screenCentimetres = 0, bool timing = true) {
  // Starts as 128 zero bytes, the size of one EDID block. The checksum byte stays zero, so a
  // parser that verified it would reject these blocks.
  std::string edid(128, '\0');
  unsigned char const header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) edid[i] = static_cast<char>(header[i]);
  // The screen width here is in whole centimetres, so 34 must come back as 340 millimetres.
  edid[21] = static_cast<char>(screenCentimetres);
  // Without a pixel clock the descriptor does not count as a timing, although the width bytes
  // below are still written. That lets a test prove that they are ignored.
  if (timing) {
    edid[54] = 0x12;  // pixel clock, not zero
    edid[55] = 0x34;
  }
  // The 12-bit width is split: the low eight bits go into byte 66 and the high four into the upper
  // nibble of byte 68. For 1210, which is 0x4BA, these are 0xBA and 0x40.
  edid[54 + 12] = static_cast<char>(millimetres & 0xFF);
  edid[54 + 14] = static_cast<char>((millimetres >> 8 & 0x0F) << 4);
  return edid;
}

// A system tree under a temporary root, file by file.
class SystemTree {
 public:
  void write(std::string const& path, std::string const& content) {
    // Joined as strings because the paths start with a slash; the filesystem path operator / would
    // treat such a path as absolute and drop the temporary root.
    std::filesystem::path const full = m_folder.path() + path;
    std::filesystem::create_directories(full.parent_path());
    testsupport::writeFile(full.string(), content);
  }
  std::string const& root() const { return m_folder.path(); }

 private:
  TempFolder m_folder;
};

// Returns the running kernel's machine name or its release, the values expected for Device_ABI
// and, when there is no os-release file, for OS_Version.
std::string unameField(bool machine) {
  struct utsname name;
  EXPECT_EQ(0, ::uname(&name));
  return machine ? name.machine : name.release;
}

// The two processors differ in "cpu MHz", so a test can tell which entry, or which other source, a
// speed was taken from.
char const* const X86_CPUINFO =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu MHz\t\t: 2894.560\n"
    "flags\t\t: fpu vme sse2\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: GenuineIntel\n"
    "cpu MHz\t\t: 1200.000\n"
    "flags\t\t: fpu vme sse2\n"
    "\n";

// Fills the tree with a laptop-like system that also holds decoys, entries which would change the
// expected record if the reader picked them up.
void writeDesktop(SystemTree& tree) {
  tree.write("/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                "VERSION_ID=\"12\"\nID=debian\n");
  tree.write("/sys/devices/virtual/dmi/id/product_name", "ThinkPad X1 Carbon\n");
  tree.write("/sys/devices/virtual/dmi/id/sys_vendor", "LENOVO\n");
  // 16318412 kB divided by 1024 is 15935.9, which is truncated to the 15935 megabytes expected
  // below.
  tree.write("/proc/meminfo", "MemTotal:       16318412 kB\nMemFree:         1000000 kB\n");
  tree.write("/proc/cpuinfo", X86_CPUINFO);
  tree.write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4200000\n");
  tree.write("/sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3600000\n");
  // Only cpu1 gets a current frequency, so cpu0 has to fall back to the processor table.
  tree.write("/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1800000\n");
  tree.write("/sys/devices/system/cpu/cpufreq/policy0/cpuinfo_max_freq", "9900000\n");  // not a processor
  // A disconnected connector sorts first and is passed over.
  tree.write("/sys/class/drm/card0-HDMI-A-1/status", "disconnected\n");
  tree.write("/sys/class/drm/card0-HDMI-A-1/modes", "3840x2160\n");
  tree.write("/sys/class/drm/card0-eDP-1/status", "connected\n");
  // The first line is the mode that counts: 1440x900 gives the width and height, and the second
  // mode is ignored.
  tree.write("/sys/class/drm/card0-eDP-1/modes", "1440x900\n1280x800\n");
  tree.write("/sys/class/drm/card0-eDP-1/edid", edidWithWidth(286));
  tree.write("/sys/class/drm/card0/dev", "226:0\n");
}

TEST(DeviceInfo, AggregatedRecordHoldsSeventeenEntriesFromTheSystemFiles) {
  SystemTree tree;
  writeDesktop(tree);
  pf::DeviceInfo info(new pf::detail::SystemDeviceInfo(tree.root()));
  // The processor count is taken from the host and not from the tree, so it need not match the two
  // processors written above.
  std::string const cores = std::to_string(::sysconf(_SC_NPROCESSORS_CONF));
  std::map<std::string, std::string> const expected = {
      {"Version", "2"},
      {"OS_Name", "Linux"},
      {"OS_Version", "12"},
      {"Device_Manufacturer", "LENOVO"},
      {"Device_Model", "ThinkPad X1 Carbon"},
      {"Device_Product", "Unknown"},
      {"Device_Platform", "Unknown"},
      {"Device_Hardware", "Unknown"},
      {"Device_ABI", unameField(true)},
      {"Device_PPI", "127"},            // 1440 / 286 x 25.4 = 127.88
      {"Memory_Total", "15935"},        // megabytes
      {"CPU_CoreCount", cores},
      {"CPU_Speed", "4200"},            // the fastest processor
      {"CPU_Implementer", "Unknown"},
      {"CPU_Part", "Unknown"},
      {"Display_Width", "1440"},
      {"Display_Height", "900"},
  };
  EXPECT_EQ(expected, info.getAggregatedDeviceInfo());
  EXPECT_EQ(std::vector<std::string>({"fpu", "vme", "sse2"}), info.getCPUFeatures());
  EXPECT_TRUE(info.getHardwareComponents().empty());
}

// Frequency files hold kHz, so 1800000 becomes 1800 and overrides the table's 1200. Processor 0
// has just the table entry, and 2894.560 is truncated to 2894. An index past the last processor or
// below zero gives -1.
TEST(DeviceInfo, CurrentSpeedPrefersTheFrequencyFileThenTheProcessorTable) {
  SystemTree tree;
  writeDesktop(tree);
  pf::DeviceInfo info(new pf::detail::SystemDeviceInfo(tree.root()));
  EXPECT_EQ(2894, info.getCPUCurrentSpeed(0));  // "cpu MHz" only
  EXPECT_EQ(1800, info.getCPUCurrentSpeed(1));  // scaling_cur_freq wins
  EXPECT_EQ(-1, info.getCPUCurrentSpeed(2));
  EXPECT_EQ(-1, info.getCPUCurrentSpeed(-1));
}

TEST(DeviceInfo, EmptySystemGivesTheFallbacks) {
  SystemTree tree;
  pf::DeviceInfo info(new pf::detail::SystemDeviceInfo(tree.root()));
  std::map<std::string, std::string> record = info.getAggregatedDeviceInfo();
  // Counted before the lookups below, because operator[] would add a missing key and hide its
  // absence.
  EXPECT_EQ(17u, record.size());
  // Without os-release the kernel release stands for the version.
  EXPECT_EQ(unameField(false), record["OS_Version"]);
  for (char const* key : {"Device_Manufacturer", "Device_Model", "Device_Product", "Device_Platform",
                          "Device_Hardware", "CPU_Implementer", "CPU_Part"}) {
    EXPECT_EQ("Unknown", record[key]) << key;
  }
  // Numeric entries report -1 instead of "Unknown". CPU_CoreCount is left out because it comes
  // from the host.
  for (char const* key : {"Device_PPI", "Memory_Total", "CPU_Speed", "Display_Width", "Display_Height"}) {
    EXPECT_EQ("-1", record[key]) << key;
  }
  EXPECT_EQ(-1, info.getCPUCurrentSpeed(0));
  EXPECT_TRUE(info.getCPUFeatures().empty());
}

// The Hardware line stands in a block of its own after the processors, so the search must not stop
// at the first blank line.
TEST(DeviceInfo, ArmProcessorTableGivesImplementerPartHardwareAndFeatures) {
  SystemTree tree;
  tree.write("/proc/cpuinfo",
             "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32\n"
             "CPU implementer\t: 0x41\nCPU architecture: 8\nCPU part\t: 0xd08\n\n"
             "processor\t: 1\nFeatures\t: fp asimd evtstrm crc32\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n\n"
             "Hardware\t: BCM2835\nRevision\t: c03111\n");
  pf::DeviceInfo info(new pf::detail::SystemDeviceInfo(tree.root()));
  EXPECT_EQ("0x41", info.getCPUImplementer());
  EXPECT_EQ("0xd08", info.getCPUPart());
  EXPECT_EQ("BCM2835", info.getHardware());
  EXPECT_EQ(std::vector<std::string>({"fp", "asimd", "evtstrm", "crc32"}), info.getCPUFeatures());
}

// Covers bare, double-quoted and single-quoted values, and backslash escapes inside double quotes.
// The last case shows that the key must match a whole name: neither a shared prefix nor a longer
// name ending in VERSION_ID counts, and no match gives an empty string.
TEST(DeviceInfo, OsReleaseValuesAreUnquoted) {
  struct {
    char const* text;
    char const* expected;
  } const cases[] = {
      {"VERSION_ID=12\n", "12"},
      {"NAME=x\nVERSION_ID=\"22.04\"\n", "22.04"},
      {"VERSION_ID='1.0'\n", "1.0"},
      {"VERSION_ID=\"a\\\"b\\\\c\"\n", "a\"b\\c"},
      {"VERSION_CODENAME=sid\nXVERSION_ID=9\n", ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.expected, pf::detail::osReleaseValue(c.text, "VERSION_ID")) << c.text;
  }
  // The vendor's copy stands in for a missing /etc/os-release.
  SystemTree tree;
  tree.write("/usr/lib/os-release", "VERSION_ID=\"3.19\"\n");
  EXPECT_EQ("3.19", pf::DeviceInfo(new pf::detail::SystemDeviceInfo(tree.root())).getOSVersion());
}

// Density is pixels / millimetres x 25.4 with the fraction dropped, never rounded up. A zero or
// negative size gives -1, which also keeps a zero width from being used as a divisor.
TEST(DeviceInfo, PixelsPerInchUsesTheSinglePrecisionInchAndTruncates) {
  struct {
    double pixels;
    double millimetres;
    int expected;
  } const cases[] = {
      {1440, 286, 127},  // 127.88...
      {2560, 597, 108},  // 108.91...
      {1000, 254, 99},   // 25.4f is 25.3999996..., so 99.9999985
      {0, 286, -1},
      {1440, 0, -1},
      {1440, -3, -1},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.expected, pf::detail::pixelsPerInch(c.pixels, c.millimetres)) << c.pixels << "/" << c.millimetres;
  }
}

TEST(DeviceInfo, EdidWidthComesFromTheTimingDescriptorElseTheScreenSize) {
  EXPECT_EQ(286, pf::detail::edidWidthMillimetres(edidWithWidth(286)));
  EXPECT_EQ(1210, pf::detail::edidWidthMillimetres(edidWithWidth(1210)));  // upper nibble used
  EXPECT_EQ(340, pf::detail::edidWidthMillimetres(edidWithWidth(999, 34, false)));  // no timing block
  // The timing descriptor is present here but has a zero width, so the screen size is used
  // instead.
  EXPECT_EQ(340, pf::detail::edidWidthMillimetres(edidWithWidth(0, 34)));
  EXPECT_EQ(-1, pf::detail::edidWidthMillimetres(edidWithWidth(0, 0)));
  // One byte short of a full block is rejected, even though the width bytes are still there.
  EXPECT_EQ(-1, pf::detail::edidWidthMillimetres(edidWithWidth(286).substr(0, 127)));
  std::string corrupt = edidWithWidth(286);
  // Damages the fixed header; the width bytes stay intact, so only the header check can cause the
  // -1.
  corrupt[1] = 0;
  EXPECT_EQ(-1, pf::detail::edidWidthMillimetres(corrupt));
}

// Width and height come from the modes file, while density needs the physical width from the EDID,
// so the missing file affects getPPI() alone.
TEST(DeviceInfo, ConnectedDisplayWithoutEdidHasASizeButNoDensity) {
  SystemTree tree;
  tree.write("/sys/class/drm/card1-Virtual-1/status", "connected\n");
  tree.write("/sys/class/drm/card1-Virtual-1/modes", "1024x768\n");
  pf::DeviceInfo info(new pf::detail::SystemDeviceInfo(tree.root()));
  EXPECT_EQ(1024, info.getDisplayWidth());
  EXPECT_EQ(768, info.getDisplayHeight());
  EXPECT_EQ(-1, info.getPPI());
}

TEST(DeviceInfo, RunningSystemIsDescribedAsLinux) {
  EXPECT_TRUE(pf::DeviceInfo::isSupported());
  pf::DeviceInfo info;
  std::map<std::string, std::string> record = info.getAggregatedDeviceInfo();
  EXPECT_EQ(17u, record.size());
  EXPECT_EQ("Linux", record["OS_Name"]);
  EXPECT_EQ("2", record["Version"]);
  EXPECT_FALSE(record["OS_Version"].empty());
  EXPECT_GT(info.getCPUCoreCount(), 0);
  EXPECT_GT(info.getTotalMemory(), 0);
}

}  // namespace
