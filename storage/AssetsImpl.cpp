#include "storage/AssetsImpl.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "core/ServiceStatusException.h"
#include "io/AppDataFileLock.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Exception.h"
#include "lang/FastDelegate.h"
#include "lang/Log.h"
#include "lang/ScopeExit.h"
#include "lang/System.h"
#include "storage/AssetRequest.h"
#include "identity/IdentityHold.h"
#include "util/JSON.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/HttpClient.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/Request.h"
#include "vnt/storage/SecureStorage.h"

namespace vnt {
namespace storage {

namespace {

char const* const FOLDER = "assets_service/";
// The lock of the asset folder shared by the processes on the data folder
// ("assets_service.lock", beside the folder: no asset name can take it).
char const* const FOLDER_LOCK = "assets_service";
char const* const HASH_KEY_PREFIX = "assets#";
char const* const NOT_FOUND_MESSAGE = "Assets not found";

std::atomic<int> s_stallTimeoutMs(60000);

std::string relativePath(std::string const& name) { return FOLDER + name; }
std::string absolutePath(std::string const& name) { return io::AppDataOutputStream::path() + "/" + relativePath(name); }

// The name for messages: bytes outside printable ASCII as \xNN.
std::string printable(std::string const& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return "\"" + out + "\"";
}

// One lock per asset name, shared by every load of the process: two loads of a
// name never write its file at once, and the later one sees the earlier's hash.
class NameLock {
 public:
  explicit NameLock(std::string const& name) : m_name(name) {
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      Entry& entry = s_entries[name];
      if (!entry.mutex) entry.mutex = std::make_shared<std::mutex>();
      ++entry.users;
      m_mutex = entry.mutex;
    }
    m_mutex->lock();
  }
  ~NameLock() {
    m_mutex->unlock();
    std::lock_guard<std::mutex> lock(s_mutex);
    auto const found = s_entries.find(m_name);
    if (--found->second.users == 0) s_entries.erase(found);
  }
  NameLock(NameLock const&) = delete;
  NameLock& operator=(NameLock const&) = delete;

 private:
  struct Entry {
    std::shared_ptr<std::mutex> mutex;
    int users = 0;
  };
  static std::mutex s_mutex;
  static std::map<std::string, Entry> s_entries;  // guarded by s_mutex

  std::string const m_name;
  std::shared_ptr<std::mutex> m_mutex;
};

std::mutex NameLock::s_mutex;
std::map<std::string, NameLock::Entry> NameLock::s_entries;

// The receive sink of one download: the writer, refusing any byte beyond the
// listed size, so that a longer body ends the transfer instead of filling the disk.
class SizedSink {
 public:
  SizedSink(HttpDataWriter& writer, int64_t size) : m_writer(writer), m_size(size), m_over(false) {}
  unsigned long write(char const* data, unsigned long size) {
    // The writer never holds more than m_size bytes: no underflow.
    if (m_size < 0 || size > static_cast<uint64_t>(m_size) - m_writer.getDataSize()) {
      m_over = true;
      return 0;
    }
    return m_writer.writeFunc(data, size);
  }
  bool over() const { return m_over; }

 private:
  HttpDataWriter& m_writer;
  int64_t const m_size;
  bool m_over;
};

void checkNames(std::vector<std::string> const& names) {
  for (std::string const& name : names)
    if (!AssetsImpl::isValidName(name)) throw Exception("Refused asset name " + printable(name));
}

}  // namespace

AssetsImpl::AssetsImpl(IdentityBase* identity, bool ownThread)
    : m_workers(ServiceWorkers::RELEASED, "Assets"),
      m_identity(identity),
      m_ownThread(ownThread),
      m_totalBytes(0),
      m_completedBytes(0),
      m_lastReportedBytes(0),
      m_lastByteTime(0),
      m_lastByteCount(0) {}

AssetsImpl::~AssetsImpl() = default;

void AssetsImpl::release() {
  m_workers.release([this] { delete this; });
}

void AssetsImpl::setStallTimeout(int milliseconds) { s_stallTimeoutMs = milliseconds; }

bool AssetsImpl::isValidName(std::string const& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t const end = name.find('/', start);
    std::string const segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string AssetsImpl::get(std::string const& name) {
  if (!isValidName(name)) return std::string();
  try {
    io::AppDataInputStream file(relativePath(name));
    return absolutePath(name);
  } catch (std::exception const&) {
    return std::string();  // not there: not worth a log record
  }
}

std::string AssetsImpl::getChecksum(std::string const& name) {
  if (get(name).empty()) return std::string();
  return SecureStorage().get(HASH_KEY_PREFIX + name);
}

void AssetsImpl::readListing(std::string const& body, std::map<std::string, Assets::Info>& infos,
                             std::vector<std::string>& failed) {
  util::JSON document;
  try {
    document.parse(body);
    for (util::JSON const& element : document.getArray("assets")) {
      Assets::Info info;
      info.name = element.getString("name");
      if (info.name.empty()) throw Exception("Received empty asset id from server");
      info.url = element.hasString("cdnURL") ? element.getString("cdnURL") : element.getString("url");
      if (info.url.empty()) throw Exception("Received empty asset URL from server");
      info.hash = element.getString("hash");
      if (info.hash.empty()) throw Exception("Received empty hash from server");
      info.size = element.getInt64("size");
      // The name becomes a path under the asset folder.
      if (!isValidName(info.name)) throw Exception("Received refused asset name from server " + printable(info.name));
      infos.insert(std::make_pair(info.name, info));
    }
  } catch (util::JSON::JSONException const& e) {
    LANG_LOG("", lang::log::PRIORITY_INFO, "Caught lang exception while retrieving asset information: %s", e.what());
    throw Exception("Could not parse Asset info response from server");
  }
  try {
    for (util::JSON const& name : document.getArray("failedAssets")) failed.push_back(name.getString());
  } catch (util::JSON::JSONException const& e) {
    LANG_LOG("", lang::log::PRIORITY_INFO, "Caught lang exception while retrieving asset information: %s", e.what());
    throw Exception("Could not parse failed Asset info response from server");
  }
}

void AssetsImpl::requestListing(std::vector<std::string> const& names, std::map<std::string, Assets::Info>& infos,
                                std::vector<std::string>& failed) {
  AssetRequest request;
  for (std::string const& name : names) request << std::make_pair(std::string("name"), name);
  std::string body;
  try {
    body = HttpCloudClient().get(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT).body;
  } catch (Exception const& e) {
    // The service answers 404 with a listing of failed names.
    if (e.getStatus() != 404) {
      LANG_LOG("", lang::log::PRIORITY_WARNING, "Caught exception while retrieving hash from assets: %d %s",
               e.getStatus(), e.what());
      throw;
    }
    // The whole reply: the message is cut to a few KB.
    ServiceStatusException const* const reply = dynamic_cast<ServiceStatusException const*>(&e);
    body = reply ? reply->getBody() : e.what();
  }
  readListing(body, infos, failed);
}

void AssetsImpl::finish(std::function<void()> const& callback) {
  if (!m_ownThread) {
    m_workers.post(callback);
    return;
  }
  // Callbacks of one owner run in order: this is the load's last one.
  m_workers.post([this, callback] {
    auto const releaseLater = lang::ScopeHelper() += [this] { release(); };
    callback();
  });
}

void AssetsImpl::startLoad(IdentityBase* identity, std::vector<std::string> const& names,
                           Assets::LoadSuccess const& onSuccess, Assets::Failure const& onError,
                           Assets::Progress const& onProgress) {
  AssetsImpl* const impl = new AssetsImpl(identity, true);
  bool started;
  try {
    started = startWithIdentity(impl->m_workers, identity,
                                [impl, names, onSuccess, onError, onProgress] {
                                  impl->load(names, onSuccess, onError, onProgress);
                                });
  } catch (...) {
    impl->release();
    throw;
  }
  if (!started) {
    impl->finish([names, onError] {
      if (onError) onError(names, std::vector<std::string>(), Assets::ERROR_LOADING_FAILED, "The identity is gone");
    });
  }
}

void AssetsImpl::startMetadata(std::vector<std::string> const& names, Assets::MetadataSuccess const& onSuccess,
                               Assets::Failure const& onError) {
  bool const started = startWithIdentity(m_workers, m_identity, [this, names, onSuccess, onError] {
    loadMetadata(names, onSuccess, onError);
  });
  if (!started && onError) {
    m_workers.post([names, onError] {
      onError(names, std::vector<std::string>(), Assets::ERROR_LOADING_FAILED, "The identity is gone");
    });
  }
}

void AssetsImpl::answerListed(std::vector<std::string> const& names, Assets::Failure const& onError, bool record,
                              std::function<void(std::map<std::string, Assets::Info> const&)> const& step) {
  auto const failed = [this, &names, &onError](std::string const& message) {
    finish([names, onError, message] {
      if (onError) onError(names, std::vector<std::string>(), Assets::ERROR_LOADING_FAILED, message);
    });
  };
  // One of no std type: answered alike (which also lets a load's own object go);
  // the kit logs it.
  answerOnThrow([&failed] { failed("Unknown exception"); }, [&](CallAnswered& answered) {
    try {
      checkNames(names);
      std::map<std::string, Assets::Info> infos;
      std::vector<std::string> missing;
      requestListing(names, infos, missing);
      if (!missing.empty()) {
        finish([names, missing, onError] {
          if (onError) onError(names, missing, Assets::ERROR_ASSETS_NOT_FOUND, NOT_FOUND_MESSAGE);
        });
        return;
      }
      step(infos);
    } catch (std::exception const& e) {
      // Answered first: a game's log listener may throw.
      std::string const message = e.what();
      failed(message);
      answered();
      if (record)
        LANG_LOG("", lang::log::PRIORITY_WARNING, "Caught exception while loading files: %s", message.c_str());
    }
  });
}

void AssetsImpl::load(std::vector<std::string> const& names, Assets::LoadSuccess const& onSuccess,
                      Assets::Failure const& onError, Assets::Progress const& onProgress) {
  if (onProgress) m_progressCallback = onProgress;
  answerListed(names, onError, true, [this, &onSuccess](std::map<std::string, Assets::Info> const& infos) {
    std::map<std::string, std::string> const paths = loadFromAssetInfo(infos);
    finish([paths, onSuccess] {
      if (onSuccess) onSuccess(paths);
    });
  });
}

std::map<std::string, std::string> AssetsImpl::load(std::vector<std::string> const& names) {
  checkNames(names);
  std::map<std::string, Assets::Info> infos;
  std::vector<std::string> failed;
  requestListing(names, infos, failed);
  if (!failed.empty()) throw Exception("One or more of requested assets not found", -1);
  return loadFromAssetInfo(infos);
}

void AssetsImpl::loadMetadata(std::vector<std::string> const& names, Assets::MetadataSuccess const& onSuccess,
                              Assets::Failure const& onError) {
  answerListed(names, onError, false, [this, &onSuccess](std::map<std::string, Assets::Info> const& infos) {
    finish([infos, onSuccess] {
      if (onSuccess) onSuccess(infos);
    });
  });
}

std::map<std::string, std::string> AssetsImpl::loadFromAssetInfo(std::map<std::string, Assets::Info> const& infos) {
  m_loadedFiles.clear();
  m_pendingAssets.clear();
  m_totalBytes = m_completedBytes = m_lastReportedBytes = 0;
  for (auto const& entry : infos) {
    m_pendingAssets.push_back(entry.first);
    m_totalBytes += static_cast<double>(entry.second.size);
  }

  std::map<std::string, std::string> result;
  std::string previous;
  for (auto const& entry : infos) {
    Assets::Info const& info = entry.second;
    std::string const& name = info.name;
    NameLock const lock(name);
    std::string const localHash = SecureStorage().get(HASH_KEY_PREFIX + name);
    result[name] = absolutePath(name);
    if (m_progressCallback && !previous.empty()) {
      m_loadedFiles[previous] = result[previous];
      m_pendingAssets.erase(m_pendingAssets.begin());  // ascending order: the previous one is first
    }
    previous = name;

    if (!localHash.empty() && localHash == info.hash) {
      LANG_LOG("", lang::log::PRIORITY_INFO, "Asset %s: local hash and server hash match -> use local copy",
               name.c_str());
      try {
        io::AppDataInputStream file(relativePath(name));
        // The size from the file system: the stream's int count cannot hold 2 GiB and more.
        std::error_code error;
        std::uintmax_t const bytes = std::filesystem::file_size(absolutePath(name), error);
        if (!error && info.size >= 0 && bytes == static_cast<std::uintmax_t>(info.size)) {
          reportProgress(m_completedBytes + static_cast<double>(info.size));
          m_completedBytes += static_cast<double>(info.size);
          continue;
        }
      } catch (lang::Exception const& e) {
        LANG_LOG("", lang::log::PRIORITY_WARNING, "Unable to open local file while it was supposed to exist: %s : %s ",
                 relativePath(name).c_str(), e.what());
      }
    }
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Asset %s: Local hash: %s, server hash: %s -> load asset from server",
             name.c_str(), localHash.c_str(), info.hash.c_str());
    loadFromServerAndSave(info);
    m_completedBytes += static_cast<double>(info.size);
  }
  return result;
}

void AssetsImpl::loadFromServerAndSave(Assets::Info const& info) {
  std::string const relative = relativePath(info.name);
  // The bytes go to the stream's temporary file; the asset is replaced only by a
  // download of the announced size, so a failed one (an exception, which the
  // stream's end discards on) leaves the old file and hash.
  lang::Ptr<io::AppDataOutputStream> stream;
  try {
    stream = io::AppDataFileSystem::createOutputStream(relative, true);
    unsigned long received;
    {
      HttpDataWriter writer(stream);
      SizedSink sink(writer, info.size);
      try {
        loadFileFromCDN(info.url, lang::MakeDelegate2(&sink, &SizedSink::write));
      } catch (Exception const&) {
        if (sink.over()) throw Exception("Incorrect file size");
        throw;
      }
      received = writer.getDataSize();
    }
    if (static_cast<int64_t>(received) != info.size) throw Exception("Incorrect file size");
    // The stored hash is always the file's own or absent: it goes before the file
    // is replaced and the new one comes after, so a process ending in between
    // leaves no hash and the next load downloads again. Other processes replace
    // the file and its hash under the same lock, so their steps never interleave.
    // The file is replaced only once the drop is on disk; a new hash that fails
    // to be stored only costs a fresh download.
    io::AppDataFileLock const folderLock(FOLDER_LOCK);
    if (!SecureStorage().setStored(HASH_KEY_PREFIX + info.name, ""))
      throw lang::Exception(lang::Format("Could not store the drop of the hash of {0}", info.name));
    stream->commit();
    SecureStorage().set(HASH_KEY_PREFIX + info.name, info.hash);
  } catch (lang::Exception const& e) {
    LANG_LOG("", lang::log::PRIORITY_WARNING, "Unable to save file to device: %s", e.what());
    throw Exception("Unable to save file to device");
  }
  AssetsUtils::addSkipBackupAttributeToFileWithName(relative);
}

void AssetsImpl::loadFileFromCDN(std::string const& url, HttpReceiveDelegate const& receive) {
  m_lastByteTime = lang::System::currentTimeMillis();
  m_lastByteCount = 0;
  Request request(url);
  net::HttpResponse const response = Cloud::getClientInstance()->get(
      request, HttpProgressDelegate(this, &AssetsImpl::httpProgressFunction), receive);
  if (response.status != 200)
    throw Exception("Unable to load resource " + url + " : " + response.body, response.status);
}

bool AssetsImpl::httpProgressFunction(double /*downloadTotal*/, double downloadedNow, double /*uploadTotal*/,
                                      double /*uploadedNow*/) {
  long long const now = lang::System::currentTimeMillis();
  if (downloadedNow != m_lastByteCount) {
    m_lastByteCount = downloadedNow;
    m_lastByteTime = now;
  } else if (now - m_lastByteTime >= s_stallTimeoutMs) {
    return false;  // no byte for the stall limit: abandon the download
  }
  reportProgress(m_completedBytes + downloadedNow);
  return true;
}

void AssetsImpl::reportProgress(double done) {
  if (!m_progressCallback || done == m_lastReportedBytes) return;
  m_lastReportedBytes = done;
  m_workers.post([callback = m_progressCallback, loaded = m_loadedFiles, pending = m_pendingAssets,
                  total = m_totalBytes, done] { callback(loaded, pending, total, done); });
}

}  // namespace storage

bool AssetsUtils::addSkipBackupAttributeToFileWithName(std::string const& /*name*/) { return false; }

}  // namespace vnt
