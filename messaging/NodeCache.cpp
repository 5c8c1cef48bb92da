#include "messaging/NodeCache.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/storage/LocalStorage.h"

namespace vnt {
namespace nodecache {

namespace {

char const* const FILE_PREFIX = "cirrant_messaging_";
size_t const MAX_NODE_KEY = 256;

// One lock per cache file, for the life of the process.
std::mutex& fileLock(std::string const& fileName) {
  static std::mutex s_tableLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> s_locks;
  std::lock_guard<std::mutex> lock(s_tableLock);
  std::unique_ptr<std::mutex>& slot = s_locks[fileName];
  if (!slot) slot.reset(new std::mutex);
  return *slot;
}

bool isSafeFileNamePart(std::string const& text) {
  if (text == "." || text == "..") return false;
  for (char c : text) {
    bool const ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string fileName(std::string const& accountId) {
  return FILE_PREFIX + (isSafeFileNamePart(accountId) ? accountId : util::SHA1::hash(accountId));
}

bool isValidNodeKey(std::string const& key) {
  if (key.empty() || key.size() > MAX_NODE_KEY) return false;
  for (char c : key) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string load(std::string const& fileName, std::string const& member) {
  std::lock_guard<std::mutex> lock(fileLock(fileName));
  try {
    storage::LocalStorage store(fileName);
    util::JSON document;
    document.parse(store.content());
    std::string const& key = document.get("nodes").getString(member);
    return isValidNodeKey(key) ? key : std::string();
  } catch (std::exception const&) {
    // No file, unreadable or foreign content, no entry: the index node is asked.
    return std::string();
  }
}

void save(std::string const& fileName, std::string const& member, std::string const& nodeKey) {
  std::lock_guard<std::mutex> lock(fileLock(fileName));
  try {
    storage::LocalStorage store(fileName);
    util::JSON document;
    document.parse(store.content());
    if (!document.isNull() && !document.isObject()) return;
    if (document.hasObject("nodes")) {
      document["nodes"][member] = nodeKey;
    } else {
      util::JSON nodes;
      nodes[member] = nodeKey;
      document["nodes"] = nodes;
    }
    // Written when the store goes, still under the file's lock.
    store.setContent(document.toString(false));
  } catch (std::exception const&) {
    // A file that cannot be read or written keeps no node; requests go on through
    // the index node.
  }
}

}  // namespace nodecache
}  // namespace vnt
