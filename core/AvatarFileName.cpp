#include "core/AvatarFileName.h"

#include "util/SHA1.h"

namespace vnt {

namespace {

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool isPlainName(std::string const& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!isNameCharacter(c)) return false;
  return true;
}

// The content cache's rule: the text after the URL's last '.', when at most four
// characters follow it; here further limited to letters and digits.
std::string extensionOf(std::string const& url) {
  size_t const dot = url.rfind('.');
  if (dot == std::string::npos || url.size() - dot >= 6) return std::string();
  std::string const extension = url.substr(dot + 1);
  for (char c : extension)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::string();
  return extension;
}

}  // namespace

std::string avatarFileName(std::string const& url) {
  size_t const slash = url.rfind('/');
  std::string const name = slash == std::string::npos ? std::string() : url.substr(slash + 1);
  if (isPlainName(name)) return name;
  std::string const extension = extensionOf(url);
  return util::SHA1::hash(url) + (extension.empty() ? std::string() : "." + extension);
}

}  // namespace vnt
