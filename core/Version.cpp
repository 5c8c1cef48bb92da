#include "vnt/Version.h"

#include "lang/String.h"

namespace vnt {

namespace {

Version makeVersion(int major, int minor, int revision, int hotfix) {
  Version v;
  v.major = major;
  v.minor = minor;
  v.revision = revision;
  v.hotfix = hotfix;
  v.string = lang::string::to_string(major) + "." + lang::string::to_string(minor) + "." +
             lang::string::to_string(revision) + "." + lang::string::to_string(hotfix);
  return v;
}

}  // namespace

Version const sdkVersion = makeVersion(2, 0, 0, 0);
Version const engineVersion = makeVersion(1, 4, 35, 0);

}  // namespace vnt
