#include "vnt/ContentCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "io/BasicFileSystem.h"
#include "io/CacheFileSystem.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/EventQueue.h"
#include "lang/FastDelegate.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "lang/StopToken.h"
#include "lang/String.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "util/SHA1.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/HttpDataWriter.h"
#include "vnt/TaskDispatcher.h"

namespace vnt {

namespace {

char const* const TAG = "Ads/ContentCache";

int const DEFAULT_STALL_TIMEOUT_MS = 60000;

// One file of the folder, for eviction.
struct FileStat {
  std::string path;  // relative to the cache root
  int64_t modified;  // seconds since 1970
  uint64_t size;
  bool operator<(FileStat const& other) const { return modified < other.modified; }
};

// Extensions become part of a file name: any byte but the path separator, NUL and
// control characters, so nothing taken from a URL can reach another folder.
bool isSafeExtension(std::string const& extension) {
  for (char c : extension) {
    unsigned char const u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Only web addresses are fetched: a URL from a server reply must not copy a local
// file (file://) or reach another protocol into the cache.
bool isWebUrl(std::string const& url) {
  std::string const lower = lang::string::tolower(url.substr(0, 8));
  return lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0;
}

// Sets the times of an existing file to now; a missing one stays missing.
void freshen(std::string const& path) {
  if (!io::BasicFileSystem::touchExisting(path)) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Touch %s failed with errno %d", path.c_str(), errno);
  }
}

}  // namespace

class ContentCache::Impl {
 public:
  struct CacheItem {
    std::string relativePath;  // empty until a download of the URL has completed
    std::string localPath;     // the full path handed to callers
    std::vector<unsigned char> data;
    int refCount = 0;
  };

  Impl(ContentCache* owner, std::string const& folder, unsigned long maxBytes)
      : m_finished(owner->downloadFinished), m_maxBytes(maxBytes), m_folder(folder),
        m_stallTimeout(DEFAULT_STALL_TIMEOUT_MS) {}

  // Drops the queued tasks and aborts the download under way; the dispatcher,
  // destroyed first of the members, then waits for its worker to end.
  ~Impl() {
    m_stop.requestStop();
    m_dispatcher.clear();
  }

  void doRequest(std::string const& url, std::string const& extension, bool inMemory);
  std::string get(std::string const& url);
  std::vector<unsigned char> getData(std::string const& url);
  void discard(std::string const& url);

  void setHeaders(std::vector<std::string> const& lines) { m_headers = lines; }
  void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }

 private:
  std::string urlToFilePath(std::string const& url, std::string const& extension) const;
  void download(std::string const& url, std::string const& extension, bool inMemory);
  void fetch(std::string const& url, io::CacheFileSystem::Temporary const& tmp);
  void clean();
  void unref(std::string const& url);
  // Queues `task` to run under the cache's stop token, unless stopping.
  void enqueue(std::function<void()> const& task);
  // Announces a finished download, unless the cache is going away.
  void announce(std::string const& url, bool ok);

  // A copy of the owner's event (events are values naming one event).
  lang::event::Event<void(std::string const&, bool)> const m_finished;
  lang::Mutex m_mutex;  // guards m_entries
  uint64_t const m_maxBytes;
  std::string const m_folder;
  std::map<std::string, CacheItem> m_entries;
  // Set before the first request; read by the worker without the lock.
  std::vector<std::string> m_headers;
  int m_stallTimeout;
  // Raised by the destructor; the download under way observes it.
  lang::StopSource const m_stop;
  // Last: destroyed first, so the running task ends while everything above lives.
  TaskDispatcher m_dispatcher;
};

std::string ContentCache::Impl::urlToFilePath(std::string const& url, std::string const& extension) const {
  std::string ext = extension.empty() ? extensionFromUrl(url) : extension;
  if (!isSafeExtension(ext)) ext.clear();
  std::string name = util::SHA1::hash(url);
  if (!ext.empty()) name += "." + ext;
  return io::PathName(m_folder, name).toString();
}

void ContentCache::Impl::doRequest(std::string const& url, std::string const& extension, bool inMemory) {
  lang::Mutex::Lock lock(m_mutex);
  ++m_entries[url].refCount;
  // Every request queues its own task and gets its own announcement; a second
  // task for the same URL finds the file and makes no request.
  enqueue([this, url, extension, inMemory]() { download(url, extension, inMemory); });
}

void ContentCache::Impl::enqueue(std::function<void()> const& task) {
  lang::StopToken const stop = m_stop.token();
  m_dispatcher.enqueue([stop, task]() {
    if (stop.stopRequested()) return;
    lang::StopScope scope(stop);
    task();
  });
}

void ContentCache::Impl::announce(std::string const& url, bool ok) {
  if (!m_stop.stopRequested()) lang::event::post(m_finished, url, ok);
}

void ContentCache::Impl::download(std::string const& url, std::string const& extension, bool inMemory) {
  std::string path;
  // The temporary file of this download: a name of its own, so that a download
  // of the same URL by another cache on the folder, in this process or another,
  // never truncates or writes into it; locked until it is renamed or removed.
  std::unique_ptr<io::CacheFileSystem::Temporary> tmp;
  // While this download is under way the file at `path`, if any, is another
  // cache's (another process on the folder): its failure must leave it alone.
  bool downloading = false;
  try {
    path = urlToFilePath(url, extension);
    if (!isWebUrl(url)) throw Exception("Unsupported URL");
    if (!io::CacheFileSystem::isDirectory(m_folder)) io::CacheFileSystem::createDirectory(m_folder, false);
    // Left by downloads of the entry cut by a kill; a live one's stays locked.
    io::CacheFileSystem::removeTemporaries(path);
    if (!io::CacheFileSystem::isFile(path)) {
      clean();
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Download %s", url.c_str());
      tmp.reset(new io::CacheFileSystem::Temporary(path));
      downloading = true;
      fetch(url, *tmp);
      io::CacheFileSystem::rename(tmp->name(), path);
      tmp.reset();
      downloading = false;
    }

    lang::Ptr<io::FileInputStream> input = io::CacheFileSystem::createInputStream(path);
    std::string const localPath = input->toString();
    std::vector<unsigned char> bytes;
    if (inMemory) {
      int const available = input->available();
      if (available > 0) {
        bytes.resize(static_cast<size_t>(available));
        bytes.resize(static_cast<size_t>(input->read(bytes.data(), available)));
      }
    }
    input = nullptr;

    {
      lang::Mutex::Lock lock(m_mutex);
      // An entry released meanwhile stays released: its file is free for eviction.
      auto it = m_entries.find(url);
      if (it != m_entries.end()) {
        it->second.relativePath = path;
        it->second.localPath = localPath;
        if (!bytes.empty()) it->second.data.swap(bytes);
      }
    }
    announce(url, true);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, m_stop.stopRequested() ? lang::log::PRIORITY_DEBUG : lang::log::PRIORITY_ERROR,
             "Download failed: %s", e.what());
    std::vector<std::string> names;
    if (!path.empty() && !downloading) names.push_back(path);
    if (tmp) names.push_back(tmp->name());
    for (std::string const& name : names) {
      try {
        if (io::CacheFileSystem::exists(name)) io::CacheFileSystem::remove(name);
      } catch (io::IOException const&) {
        // Nothing more to do: the next download of the URL replaces the file and
        // removes the temporary.
      }
    }
    tmp.reset();
    announce(url, false);
  }
}

// Streams the body into `tmp`; throws for a transfer failure, a status other than
// 200, an empty body and a file that did not take the whole body. The file is
// closed when this returns.
void ContentCache::Impl::fetch(std::string const& url, io::CacheFileSystem::Temporary const& tmp) {
  unsigned long received = 0;
  {
    lang::Ptr<io::FileOutputStream> stream = tmp.createOutputStream();
    HttpDataWriter writer(stream);
    stream = nullptr;
    net::HttpRequest request;
    request.setReceiveFunction(lang::MakeDelegate2(&writer, &HttpDataWriter::writeFunc));
    request.setTransferLimits(m_stallTimeout, VNT_HTTP_DOWNLOAD_TIME_LIMIT_MS);
    request.setConnectionTimeout(Cloud::requestTimeoutOrDefault());
    for (std::string const& line : m_headers) request.setHeader(line);

    net::HttpResponse const response = request.get(url);
    if (response.status != net::HTTP_OK)
      throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
    received = writer.getDataSize();
    if (received == 0) throw Exception("Empty response");
  }
  // Closing the file writes its buffered tail without reporting a failure (a full
  // disk): a shorter file would be kept and handed out as the download.
  if (static_cast<uint64_t>(io::CacheFileSystem::getSize(tmp.name())) != received) throw Exception("Incomplete file");
}

void ContentCache::Impl::clean() {
  std::vector<FileStat> stats;
  uint64_t total = 0;
  for (io::DirEntry const& entry : io::CacheFileSystem::enumerate(m_folder, "", io::BasicFileSystem::LIST_FILES, false)) {
    if (entry.type != io::DirEntry::TYPE_FILE) continue;
    if (io::CacheFileSystem::isTemporary(entry.name)) {
      // A download's temporary is no eviction's: a live one is its writer's,
      // one left by a kill goes now.
      io::CacheFileSystem::removeTemporary(io::PathName(m_folder, entry.name).toString());
      continue;
    }
    FileStat stat;
    stat.path = io::PathName(m_folder, entry.name).toString();
    stat.modified = io::CacheFileSystem::getLastModifiedTime(stat.path);
    stat.size = static_cast<uint64_t>(io::CacheFileSystem::getSize(stat.path));
    total += stat.size;
    stats.push_back(stat);
  }
  if (total <= m_maxBytes) return;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Clean cache, size %zd", static_cast<ssize_t>(total));

  std::set<std::string> inUse;
  {
    lang::Mutex::Lock lock(m_mutex);
    for (auto const& e : m_entries) inUse.insert(e.second.relativePath);
  }
  std::sort(stats.begin(), stats.end());
  for (FileStat const& stat : stats) {
    if (total <= m_maxBytes) break;
    if (inUse.count(stat.path)) continue;
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Delete %s", stat.path.c_str());
    io::CacheFileSystem::remove(stat.path);
    total -= stat.size;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Cache new size %zd", static_cast<ssize_t>(total));
}

std::string ContentCache::Impl::get(std::string const& url) {
  lang::Mutex::Lock lock(m_mutex);
  auto it = m_entries.find(url);
  if (it == m_entries.end()) return std::string();
  CacheItem const& item = it->second;
  if (!item.relativePath.empty() && io::CacheFileSystem::isFile(item.relativePath)) {
    std::string const local = item.localPath;
    // On the worker, after anything that might have removed the file meanwhile.
    // One call that never creates: a check before a touch could see the file,
    // lose it to an eviction or the host, and then leave an empty file that a
    // later get would hand out as the download.
    enqueue([local]() { freshen(local); });
    return item.localPath;
  }
  unref(url);
  return std::string();
}

std::vector<unsigned char> ContentCache::Impl::getData(std::string const& url) {
  std::vector<unsigned char> data;
  lang::Mutex::Lock lock(m_mutex);
  auto it = m_entries.find(url);
  if (it == m_entries.end()) return data;
  // Another request of the URL takes the bytes too: they stay for it.
  if (it->second.refCount > 1) {
    data = it->second.data;
  } else {
    data.swap(it->second.data);
  }
  unref(url);
  return data;
}

void ContentCache::Impl::discard(std::string const& url) {
  lang::Mutex::Lock lock(m_mutex);
  unref(url);
}

// Under m_mutex. An entry lives while it has references; its file stays on disk.
void ContentCache::Impl::unref(std::string const& url) {
  auto it = m_entries.find(url);
  if (it == m_entries.end()) return;
  if (--it->second.refCount <= 0) m_entries.erase(it);
}

// ---------------------------------------------------------------- ContentCache

ContentCache::ContentCache(std::string const& folder, unsigned long maxBytes)
    : m_impl(new Impl(this, folder, maxBytes)) {}

ContentCache::~ContentCache() { delete m_impl; }

void ContentCache::setHttpHeaders(std::vector<std::string> const& lines) { m_impl->setHeaders(lines); }

void ContentCache::setStallTimeout(int milliseconds) { m_impl->setStallTimeout(milliseconds); }

void ContentCache::request(std::string const& url, std::string const& extension) {
  m_impl->doRequest(url, extension, false);
}

void ContentCache::requestData(std::string const& url) { m_impl->doRequest(url, std::string(), true); }

std::string ContentCache::get(std::string const& url) { return m_impl->get(url); }

std::vector<unsigned char> ContentCache::getData(std::string const& url) { return m_impl->getData(url); }

void ContentCache::discard(std::string const& url) { m_impl->discard(url); }

std::string ContentCache::extensionFromUrl(std::string const& url) {
  std::string::size_type const dot = url.rfind('.');
  if (dot == std::string::npos || url.size() - dot >= 6) return std::string();
  std::string extension = url.substr(dot + 1);
  return isSafeExtension(extension) ? extension : std::string();
}

bool ContentCache::isDirectoryCreated(std::string const& name) { return io::CacheFileSystem::isDirectory(name); }

void ContentCache::createDirectoryOnCache(std::string const& name) {
  io::CacheFileSystem::createDirectory(name, false);
}

void ContentCache::removeFromCache(std::string const& name) { io::CacheFileSystem::remove(name); }

}  // namespace vnt
