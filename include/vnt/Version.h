#pragma once

#include <string>

namespace vnt {

// A version number and its dotted text. Nothing keeps the text in step with the
// numbers: whoever changes one changes the other.
struct Version {
  Version() : major(0), minor(0), revision(0), hotfix(0) {}

  // The text; valid while the version lives unchanged.
  char const* toString() const { return string.c_str(); }

  int major;
  int minor;
  int revision;
  int hotfix;
  std::string string;
};

// This SDK (2.0.0.0) and the engine it was built for (1.4.35.0).
extern Version const sdkVersion;
extern Version const engineVersion;

}  // namespace vnt
