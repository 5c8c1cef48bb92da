#include "util/RegistryAccessor.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "io/AppDataFileLock.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "source/util/HexKey.h"
#include "lang/Log.h"
#include "lang/WorkerThreads.h"
#include "util/AES.h"
#include "vnt/BuildSettings.h"

namespace util {

namespace {

// Created at load in this order and never destroyed: a service's worker that is
// still running at exit may open an accessor. s_data and s_refs change only under
// s_mutex.
lang::Mutex& s_mutex = *new lang::Mutex;
JSON& s_data = *new JSON;
int s_refs = 0;
char const* const s_filename = "tarvix.registry";

// The 32 key bytes from the build setting.
std::vector<unsigned char> getKey() {
  static_assert(sizeof(VNT_REGISTRY_KEY) == 65, "VNT_REGISTRY_KEY must be 64 hexadecimal digits");
  return util::keyFromHex(VNT_REGISTRY_KEY);
}

// Set when the file exists but cannot be read: writing over it would lose what it
// holds, so this process leaves it alone.
bool s_unreadable = false;

// The outermost accessor holds the file's lock, when it could be had, from its
// load to its last write, so an accessor's read, change and write are one step
// for every process on the folder. Without it the document is read but never
// written: it may be older than what another process is writing.
io::FileLockAttempt& s_fileLock = *new io::FileLockAttempt;

// The compact text of the document as the file holds it (loaded or last
// written); a document that still reads the same is not written. Empty when the
// file must be replaced (it is corrupt).
std::string& s_stored = *new std::string;

// One change of a value not written yet: the member path from the document's
// top, and what becomes of the value there.
struct Change {
  enum Kind { SET, REMOVE, MAKE_OBJECT };  // MAKE_OBJECT: an object, whatever it holds
  std::vector<std::string> path;
  Kind kind;
  JSON value;  // SET only
};

// This process's changes that no write has stored yet, oldest first: laid over
// every load, and written by the first accessor that holds the file's lock.
std::vector<Change>& s_pending = *new std::vector<Change>;
// The document as the outermost accessor's load (with the changes above) or its
// last save left it: what the accessors changed since is what differs from it.
JSON& s_base = *new JSON;
bool s_exitFlushRegistered = false;  // guarded by s_mutex
bool s_changed = false;  // a change was kept since save() began; guarded by s_mutex

// This thread's accessors alive: 0 before an outermost one.
thread_local int t_depth = 0;
// Set while the process ends normally: the last write waits as a worker's does.
std::atomic<bool> s_exiting(false);

// Sections that the library's components own, each an object ("ads" is left to
// its owner, which reports and replaces it itself).
char const* const s_sections[] = {"tarvix", "id", "cloud", "CirrantAvatarCreationTime", "com.velko.payment",
                                  "com.velko.wallet"};

// A game's log listener may throw: that must neither leave the registry locked
// nor end the process from a destructor.
void logRecord(char const* function, int line, int priority, std::string const& message) noexcept {
  try {
    lang::log::log("", __FILE__, function, line, priority, "%s", message.c_str());
  } catch (...) {
    // The record is lost; the registry goes on.
  }
}

void logError(std::string const& message) { logRecord("RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR, message); }

// A document that is no object, or a known section that is none, would make every
// later access throw: it is logged and replaced by an empty one. Null, which a
// lookup leaves behind and a member access turns into an object, stays.
void repair(JSON& document) {
  if (document.isNull()) return;  // an empty file; the first member access makes an object
  if (!document.isObject()) {
    logError("Registry load failed because the file seems to be corrupted: the document is no object");
    document = JSON(std::map<std::string, JSON>());
    return;
  }
  for (char const* section : s_sections) {
    if (document.has(section) && !document.get(section).isObject() && !document.get(section).isNull()) {
      logError(std::string("Registry section \"") + section + "\" is no object, replaced by an empty one");
      document[section] = JSON(std::map<std::string, JSON>());
    }
  }
}

void load() {
  s_data = JSON(std::map<std::string, JSON>());
  s_stored = s_data.toString(false);  // a missing file is the empty object until changed
  std::vector<unsigned char> cipher;
  for (int attempt = 1;; ++attempt) {
    try {
      io::AppDataInputStream in(s_filename);
      cipher = io::toVector(in);
      break;
    } catch (std::exception const& e) {
      // Only a missing file means an empty registry.
      bool present = true;
      try {
        present = io::AppDataFileSystem::exists(s_filename);
      } catch (std::exception const&) {
        // Keep `present`: an answer that cannot be had is no proof of absence.
      }
      // A file larger than a read can hold is damaged, not unreadable: no document
      // this writes comes near that size. Left in place it would refuse every write
      // for good; it is replaced like a corrupt one.
      if (present && io::AppDataFileSystem::isTooLargeToRead(s_filename)) {
        s_unreadable = false;
        s_stored.clear();
        logError("Registry load failed because the file seems to be corrupted: it is too large to read");
        return;
      }
      // Read without the file's lock, it may have come in by another process's
      // write since the open failed: read once more before calling it unreadable.
      if (present && attempt < 2) continue;
      s_unreadable = present;
      if (present)
        logError(std::string("Registry load failed, the file cannot be read and is left as it is: ") + e.what());
      return;
    }
  }
  s_unreadable = false;
  s_stored.clear();  // until it reads: a corrupt file is replaced by the first accessor
  try {
    std::vector<unsigned char> plain;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    if (!aes.decrypt(cipher, plain)) {
      logError("Registry load failed because the file seems to be corrupted");
      return;
    }
    JSON document;
    document.parse(std::string(plain.begin(), plain.end()));
    s_stored = document.toString(false);
    repair(document);
    s_data = document;
  } catch (JSON::JSONException const& e) {
    logError(std::string("Registry load failed because the file seems to be corrupted: ") + e.what());
  } catch (std::exception const& e) {
    logError(std::string("Registry load failed: ") + e.what());
  }
}

bool startsWith(std::vector<std::string> const& path, std::vector<std::string> const& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Keeps a change, which replaces the kept changes at or below its value (an
// object made there keeps them: they lie inside it).
void keep(std::vector<std::string> const& path, Change::Kind kind, JSON const& value) {
  s_pending.erase(std::remove_if(s_pending.begin(), s_pending.end(),
                                 [&path, kind](Change const& kept) {
                                   return kind == Change::MAKE_OBJECT
                                              ? kept.kind == Change::MAKE_OBJECT && kept.path == path
                                              : startsWith(kept.path, path);
                                 }),
                  s_pending.end());
  s_pending.push_back(Change{path, kind, value});
  s_changed = true;
}

// Keeps the changes that turn `before` into `after`, member by member down to the
// values that differ, so that laying them over another process's document
// changes only what this process changed.
void keepDifferences(JSON const* before, JSON const& after, std::vector<std::string>& path) {
  // `before` null: the value was missing (a null value is a value of its own).
  if (after.isObject() && !(before && before->isObject())) {
    // A new object: its members one by one, into whatever the file holds there.
    keep(path, Change::MAKE_OBJECT, JSON());
    for (auto const& member : after.getObject()) {
      path.push_back(member.first);
      keepDifferences(nullptr, member.second, path);
      path.pop_back();
    }
    return;
  }
  if (!after.isObject()) {
    if (!before || !(*before == after)) keep(path, Change::SET, after);
    return;
  }
  for (auto const& member : before->getObject()) {
    if (after.has(member.first)) continue;
    path.push_back(member.first);
    keep(path, Change::REMOVE, JSON());
    path.pop_back();
  }
  for (auto const& member : after.getObject()) {
    path.push_back(member.first);
    keepDifferences(before->has(member.first) ? &before->get(member.first) : nullptr, member.second, path);
    path.pop_back();
  }
}

// Lays a kept change over `document`; a member on its path that is no object
// becomes one (this process's change wins at its own value).
void apply(Change const& change, JSON& document) {
  JSON* node = &document;
  for (std::string const& key : change.path) {
    if (!node->isObject()) {
      if (change.kind == Change::REMOVE) return;
      *node = JSON(std::map<std::string, JSON>());
    }
    if (&key == &change.path.back() && change.kind == Change::REMOVE) {
      node->remove(key);
      return;
    }
    if (change.kind == Change::REMOVE && !node->has(key)) return;
    node = &(*node)[key];
  }
  if (change.kind == Change::SET) {
    *node = change.value;
  } else if (change.kind == Change::MAKE_OBJECT && !node->isObject()) {
    *node = JSON(std::map<std::string, JSON>());
  }
}

// Adds what the accessors changed since the last load or save to the kept changes.
// Whether it found any.
bool collect() {
  if (s_base.isNull() && s_data.isNull()) return false;
  std::vector<std::string> path;
  // An empty file loads as null: its first member is a change of that member only.
  JSON const empty = JSON(std::map<std::string, JSON>());
  keepDifferences(s_base.isNull() ? &empty : &s_base, s_data, path);
  s_base = s_data;
  return s_changed;
}

void flushAtExit();

// Whether the file holds the document afterwards; never throws.
bool save() {
  try {
    std::string const text = s_data.toString(false);
    // Nothing kept and nothing changed since the load or the last write.
    if (s_pending.empty() && text == s_stored) return true;
    s_changed = false;
    bool const changed = collect();
    if (text == s_stored) {
      if (s_fileLock.locked()) s_pending.clear();  // what was kept is in the file now
      return true;
    }
    if (!s_exitFlushRegistered) {
      // Leaked like the state above, which the exit step reads.
      s_exitFlushRegistered = std::atexit(flushAtExit) == 0;
    }
    if (s_unreadable) return false;  // reported when loading; kept until it reads
    if (!s_fileLock.locked()) {
      // Once per change, not at every read while the lock stays away.
      if (changed) {
        logRecord("~RegistryAccessor", __LINE__, lang::log::PRIORITY_WARNING,
                  "Registry change kept in memory, to be written when the file's lock can be had: " +
                      s_fileLock.reason());
      }
      return false;
    }
    std::vector<unsigned char> const plain(text.begin(), text.end());
    std::vector<unsigned char> cipher;
    AES aes(getKey(), AES::KEY_LENGTH_AUTO, AES::PAD_MODE_RANDOM);
    aes.encrypt(plain, cipher);
    io::AppDataOutputStream out(s_filename);
    if (!cipher.empty()) out.write(cipher.data(), static_cast<int>(cipher.size()));
    out.commit();
    s_stored = text;
    s_pending.clear();
    return true;
  } catch (std::exception const& e) {
    logRecord("~RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR, std::string("Registry flush failed: ") + e.what());
  } catch (...) {
    logRecord("~RegistryAccessor", __LINE__, lang::log::PRIORITY_ERROR, "Registry flush failed");
  }
  return false;
}

// The file's lock, or why not, for an outermost accessor of a worker (or of the
// process's end), waited for before the registry's own lock; nothing for other
// accessors.
std::optional<io::FileLockAttempt> waitForFileLock() {
  if (t_depth > 0 || !(lang::workers::onWorkerThread() || s_exiting)) return std::nullopt;
  return io::FileLockAttempt::within(s_filename, VNT_FILE_LOCK_WAIT_MS);
}

// Writes the kept changes when the process ends normally.
void flushAtExit() {
  {
    lang::Mutex::Lock lock(s_mutex);
    if (s_pending.empty()) return;
  }
  try {
    s_exiting = true;
    RegistryAccessor accessor;
    if (accessor.write()) return;
  } catch (...) {
    // Reported below.
  }
  logError("Registry changes lost at exit: the file could not be written");
}

}  // namespace

RegistryAccessor::RegistryAccessor() : m_fileLock(waitForFileLock()), m_lock(s_mutex) {
  ++t_depth;
  if (s_refs++ > 0) return;  // nested on this thread: the document is current
  try {
    // Why there is no lock is reported by the first write, if any: reading needs none.
    s_fileLock = m_fileLock ? std::move(*m_fileLock)
                            : io::FileLockAttempt::within(s_filename, VNT_FILE_LOCK_HOST_WAIT_MS);
    load();
    for (Change const& change : s_pending) apply(change, s_data);
    s_base = s_data;
  } catch (...) {
    // Nothing of this accessor stays: the next one starts afresh.
    s_fileLock.release();
    --s_refs;
    --t_depth;
    throw;
  }
}

RegistryAccessor::~RegistryAccessor() {
  save();
  --t_depth;
  if (--s_refs == 0) s_fileLock.release();
}

JSON& RegistryAccessor::registry() { return s_data; }

bool RegistryAccessor::write() { return save(); }

bool RegistryAccessor::holdsFileLock() const { return s_fileLock.locked(); }

}  // namespace util
